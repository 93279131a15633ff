// The device token in its private file, read once into memory, and a token an older version left
// in the keyring moved into the file.
#include "service/ApiKeychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/Files.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "support/PrivateKeyring.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;
using Read = ApiKeychain::Read;

// The older keyring item as a test scripts it: the answers of its reads in turn, the last one
// staying, and how often it was read and removed.
class ScriptedKeyring final : public ApiKeychain::KeychainStore {
public:
    // Held through a shared pointer because the keeper owns its keyring: the test can still read
    // the counts, and a later launch meets the same keyring. answers must not be empty, since read
    // takes its front.
    struct Counts {
        int reads = 0;
        int removes = 0;
        std::vector<Read> answers{Read::missing()};
    };
    explicit ScriptedKeyring(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    // An answer is dropped only while another follows it, so the last one repeats: with failed 2,
    // failed 3 and found, the third read and the ones after it give found.
    Read read() override {
        auto& c = *counts_;
        const Read answer = c.answers.front();
        if (c.answers.size() > 1) c.answers.erase(c.answers.begin());
        ++c.reads;
        return answer;
    }
    // Later reads find nothing, as after a real removal, so a second launch cannot get the token
    // from here.
    void remove() override {
        ++counts_->removes;
        counts_->answers = {Read::missing()};
    }

private:
    std::shared_ptr<Counts> counts_;
};

// 0 stands for a file that cannot be looked at, so a check for 0600 fails on it. The mask keeps
// the nine permission bits and drops the file type.
unsigned modeOf(const fs::path& file) {
    struct stat s {};
    if (::stat(file.c_str(), &s) != 0) return 0;
    return s.st_mode & 0777;
}

// The keeper is told the time with each load, so tests move the five minutes on by adding to this
// moment, without waiting.
const Date kStart = Date(std::chrono::seconds(1772355600));

// Each launch builds a new keeper with an empty memory over the same token file, log and scripted
// keyring, so two launches in a test act as a restart of the program.
class ApiKeychainTest : public ::testing::Test {
protected:
    // A keeper as a launch makes it.
    std::unique_ptr<ApiKeychain> launch() {
        return std::make_unique<ApiKeychain>(file, std::make_unique<ScriptedKeyring>(keyring), log);
    }
    std::vector<std::string> accountLines() {
        std::vector<std::string> lines;
        for (const auto& line : log.heldLines()) {
            const auto text = line.substr(line.find("] ") + 2);
            if (text.rfind("Account: ", 0) == 0) lines.push_back(text);
        }
        return lines;
    }

    // Members are made in this order and destroyed in reverse: the file path and the log need the
    // folder first, and the log is gone before the folder.
    TempFolder folder;
    fs::path file = folder / "Cantavo" / "device-token";
    SessionLog log{folder / "Logs"};
    std::shared_ptr<ScriptedKeyring::Counts> keyring = std::make_shared<ScriptedKeyring::Counts>();
};

TEST_F(ApiKeychainTest, TheFileHoldsTheTokenWithoutItsBlanksAndLineBreaks) {
    writeFile(file, "  device-7\n");
    EXPECT_EQ(launch()->load(kStart), "device-7");
    EXPECT_EQ(keyring->reads, 0);
}

TEST_F(ApiKeychainTest, AnEmptyOrBlankFileIsNoTokenAndTheKeyringIsAsked) {
    for (const std::string& content : {std::string(), std::string(" \n\t\r\n"), std::string("\xff\xfe")}) {
        writeFile(file, content);
        // The counts outlive a launch, so they start from nought for each content. The third
        // content, bytes that are not UTF-8, counts as no token like a blank file.
        keyring->reads = 0;
        EXPECT_EQ(launch()->load(kStart), std::nullopt);
        EXPECT_EQ(keyring->reads, 1);
    }
}

TEST_F(ApiKeychainTest, SignedOutTheDiskAndKeyringAreReadOnce) {
    auto keychain = launch();
    EXPECT_EQ(keychain->load(kStart), std::nullopt);
    fs::create_directories(file.parent_path());
    writeFile(file, "written by someone else");  // not read again this launch
    // An hour is far past the five minutes after which a failing keyring is asked again: finding
    // no item is an answer and is kept for the launch, a failure is not.
    EXPECT_EQ(keychain->load(kStart + std::chrono::hours(1)), std::nullopt);
    EXPECT_EQ(keyring->reads, 1);
    EXPECT_TRUE(accountLines().empty());
}

TEST_F(ApiKeychainTest, AKeyringTokenMovesIntoAPrivateFileOnce) {
    keyring->answers = {Read::found("device-from-keyring")};
    EXPECT_EQ(launch()->load(kStart), "device-from-keyring");
    EXPECT_EQ(readFile(file), "device-from-keyring");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(keyring->removes, 1);
    EXPECT_EQ(accountLines(), (std::vector<std::string>{"Account: the device token moved from the keyring to a "
                                                        "private file; the keyring will not be asked for it again"}));
    // The next launch reads the file.
    EXPECT_EQ(launch()->load(kStart), "device-from-keyring");
    // The count is still 1 from the first launch, so the second found its token in the file.
    EXPECT_EQ(keyring->reads, 1);
}

TEST_F(ApiKeychainTest, AMoveThatCannotWriteTheFileLeavesTheItemForTheNextLaunch) {
    // A plain file stands where the folder has to be, so the token file cannot be written. The
    // token still serves this launch, but the keyring item must stay: with it removed, the only
    // lasting copy would be gone.
    writeFile(folder / "Cantavo", "a file where the folder would be");
    keyring->answers = {Read::found("device-from-keyring")};
    EXPECT_EQ(launch()->load(kStart), "device-from-keyring");
    EXPECT_EQ(keyring->removes, 0);
    EXPECT_TRUE(accountLines().empty());
}

TEST_F(ApiKeychainTest, AFailingKeyringIsAskedAgainAfterFiveMinutesAndToldOncePerStatus) {
    const std::string failed2 = "Account: the keyring could not be read: 2 (unknown); trying again in 5 minutes";
    const std::string failed3 = "Account: the keyring could not be read: 3 (unknown); trying again in 5 minutes";
    // The keyring is asked at 0, 300, 600 and 900 seconds and not at 299, so five loads use up
    // these four answers.
    keyring->answers = {Read::failed(2), Read::failed(2), Read::failed(3), Read::found("device-7")};
    auto keychain = launch();
    using std::chrono::seconds;
    EXPECT_EQ(keychain->load(kStart), std::nullopt);
    EXPECT_EQ(keychain->failure(), (ApiKeychain::Failure{2, kStart}));
    EXPECT_EQ(keychain->load(kStart + seconds(299)), std::nullopt);  // not asked
    EXPECT_EQ(keyring->reads, 1);
    EXPECT_EQ(keychain->load(kStart + seconds(300)), std::nullopt);  // asked: the same status, not told again
    EXPECT_EQ(keyring->reads, 2);
    EXPECT_EQ(keychain->load(kStart + seconds(600)), std::nullopt);  // another status is told
    EXPECT_EQ(keychain->failure(), (ApiKeychain::Failure{3, kStart + seconds(600)}));
    EXPECT_EQ(keychain->load(kStart + seconds(900)), "device-7");
    EXPECT_EQ(keychain->failure(), std::nullopt);
    EXPECT_EQ(keyring->reads, 4);
    // Three failed reads give two lines: the second repeats status 2 and is left out. The last
    // line names 3, the status just before the success.
    EXPECT_EQ(accountLines(),
              (std::vector<std::string>{
                  failed2, failed3,
                  "Account: the device token moved from the keyring to a private file; the keyring will not be asked "
                  "for it again",
                  "Account: signed in; the keyring was read after failing with 3 (unknown)"}));
}

TEST_F(ApiKeychainTest, SaveAndRemove) {
    auto keychain = launch();
    keychain->save("device-7");
    EXPECT_EQ(keychain->load(kStart), "device-7");
    EXPECT_EQ(readFile(file), "device-7");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(keyring->reads, 0);
    // Another token saved meanwhile is not the one a refusal forgets.
    EXPECT_FALSE(keychain->removeIfStill("device-6"));
    EXPECT_EQ(keychain->load(kStart), "device-7");
    EXPECT_TRUE(keychain->removeIfStill("device-7"));
    EXPECT_FALSE(fs::exists(file));
    keychain->save("device-8");
    keychain->remove();
    EXPECT_FALSE(fs::exists(file));
    // The matching removeIfStill and remove each clear the keyring too; the refused one for
    // device-6 does not. Otherwise an old item could sign the computer in again at the next
    // launch.
    EXPECT_EQ(keyring->removes, 2);
    EXPECT_EQ(keychain->load(kStart), std::nullopt);
    EXPECT_EQ(launch()->load(kStart), std::nullopt);
}

TEST_F(ApiKeychainTest, TheTokenIsInNoLogOrSettingsFile) {
    auto settings = Settings::openFile(folder / "settings.json");
    settings->setBool("something", true);
    keyring->answers = {Read::found("secret-device-token-31337")};
    auto keychain = launch();
    EXPECT_EQ(keychain->load(kStart), "secret-device-token-31337");
    keychain->save("secret-device-token-31338");
    log.snapshot(kStart, {});
    // The log may still be writing; searching before it is done could miss a line holding the
    // token. Both tokens share the beginning searched for, so one search covers the moved and the
    // saved one.
    log.waitUntilIdle();
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file() || entry.path() == file) continue;
        const std::string bytes = readFile(entry.path());
        EXPECT_EQ(bytes.find("secret-device-token"), std::string::npos) << entry.path();
    }
}

TEST(ApiKeychainFile, TheDefaultFileIsInTheApplicationsFolder) {
    EXPECT_EQ(ApiKeychain::defaultFile().filename(), "device-token");
    EXPECT_EQ(ApiKeychain::defaultFile().parent_path().filename(), "Cantavo");
}

TEST(ApiKeychainKeyring, AnOlderVersionsKeyringTokenMovesOutOfTheDesktopsKeyring) {
    testing::PrivateKeyring keyring;
    ASSERT_EQ(keyring.failure(), "");
    // The item lies under the application's name with ".api" added, while secretService below is
    // given the plain name.
    ASSERT_TRUE(keyring.store("com.cantavo.Cantavo.api", "deviceToken", "device-in-keyring"));
    TempFolder folder;
    SessionLog log(folder / "Logs");
    ApiKeychain keychain(folder / "device-token", ApiKeychain::KeychainStore::secretService("com.cantavo.Cantavo"),
                         log);
    EXPECT_EQ(keychain.load(kStart), "device-in-keyring");
    EXPECT_EQ(readFile(folder / "device-token"), "device-in-keyring");
    EXPECT_EQ(keyring.lookup("com.cantavo.Cantavo.api", "deviceToken"), std::nullopt);
}

TEST(ApiKeychainKeyring, WithoutAKeyringNoTokenIsAFailure) {
    TempFolder folder;
    SessionLog log(folder / "Logs");
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    // No bus answers at this address, so the keyring cannot be reached. That counts as having no
    // item, not as a failure.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cantavo-bus", 1);
    ApiKeychain keychain(folder / "device-token", ApiKeychain::KeychainStore::secretService("com.cantavo.Cantavo"),
                         log);
    EXPECT_EQ(keychain.load(kStart), std::nullopt);
    EXPECT_EQ(keychain.failure(), std::nullopt);
    // The variable belongs to the whole process, so a later test would otherwise look for its bus
    // at the false address; one that was not set is unset again and not left empty.
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(ThisComputer, TheModelAndTheIdentifierOfThisMachine) {
    std::ifstream name("/sys/class/dmi/id/product_name");
    std::string model;
    std::getline(name, model);
    while (!model.empty() && (model.back() == ' ' || model.back() == '\n')) model.pop_back();
    EXPECT_EQ(ApiClient::currentMacModel(), model);  // "" where the firmware does not say
    const std::string id = ApiClient::currentMachineID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ApiClient::currentMachineID(), id);
    // Never the machine id itself.
    if (fs::exists("/etc/machine-id")) EXPECT_NE(id, readFile("/etc/machine-id").substr(0, 32));
}

TEST(ThisComputer, AMachineWithoutAMachineIdKeepsAnIdentifierOfItsOwn) {
    TempFolder folder;
    const fs::path file = folder / "Cantavo" / "machine-id";
    const std::string id = ApiClient::keptMachineID(file);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(ApiClient::keptMachineID(file), id);  // the next launch
    TempFolder other;
    EXPECT_NE(ApiClient::keptMachineID(other / "machine-id"), id);  // another machine
    writeFile(file, "not an identifier");
    // Content that is no identifier is replaced and the new one written back, so the launch after
    // gets the same one.
    const std::string replaced = ApiClient::keptMachineID(file);
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_EQ(readFile(file), replaced);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// A keyring whose read waits until the test lets it answer, as one asking for its password does.
class WaitingKeyring final : public ApiKeychain::KeychainStore {
public:
    explicit WaitingKeyring(std::shared_future<void> answer) : answer_(std::move(answer)) {}
    Read read() override {
        // The wait blocks the thread that loads, so load has to run on a thread other than the one
        // setting the promise.
        answer_.wait();
        return Read::missing();
    }
    void remove() override {}

private:
    std::shared_future<void> answer_;
};

TEST(ApiKeychainHolds, WhetherATokenIsHeldIsAnsweredFromMemoryWithoutWaitingForTheKeyring) {
    TempFolder folder;
    SessionLog log{folder / "Logs"};
    std::promise<void> answer;
    ApiKeychain keychain(folder / "Cantavo" / "device-token",
                         std::make_unique<WaitingKeyring>(answer.get_future().share()), log);
    // No value means not looked yet, which differs from false, known to hold none. Asking does not
    // itself start a read, which would block here.
    EXPECT_EQ(keychain.holdsToken(), std::nullopt);
    std::thread first([&] { keychain.load(kStart); });
    // The first load holds the keeper's lock while the keyring waits: the answer does not.
    EXPECT_EQ(keychain.holdsToken(), std::nullopt);
    // The promise has to be set before join: the thread is waiting for it inside load and would
    // never end.
    answer.set_value();
    first.join();
    EXPECT_EQ(keychain.holdsToken(), false);
    keychain.save("token-1");
    EXPECT_EQ(keychain.holdsToken(), true);
    keychain.remove();
    EXPECT_EQ(keychain.holdsToken(), false);
}

}  // namespace
}  // namespace cantavo
