// The tokens of each church group: in a keyring of the test's own on a private bus, and on a
// machine with no keyring in a private file that python3's json module reads back.
#include "planningcenter/PlanningCenterKeychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/BuildInfo.h"
#include "core/Dates.h"
#include "core/Process.h"
#include "support/PrivateKeyring.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::PrivateKeyring;
using Tokens = PlanningCenterConnection::Tokens;

// The refresh token is derived from the access token, so an answer that mixes two saves fails the
// comparison: "first" gives "refresh-of-first". The default expiry ends in .5, which a double
// holds exactly, so it can be compared for equality after a trip through JSON.
Tokens tokens(const std::string& access, double expires = 786'000'000.5) {
    return Tokens{access, "refresh-of-" + access, dates::dateFromReferenceSeconds(expires).value()};
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// comparison with 0600 also fails on a stray special bit. A path that can't be read gives 0, which
// no expected mode here equals.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// No session bus to reach, so no keyring, for one test.
class NoKeyring {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may not
    // outlive a change of the variable. The environment belongs to the whole process, so the
    // change holds for every thread until the destructor runs.
    NoKeyring() {
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = before;
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cantavo-bus", 1);
    }
    ~NoKeyring() {
        if (before_) setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    // Empty when the variable was not set at all, which the destructor restores with unsetenv; a
    // variable set to an empty text is put back as such.
    std::optional<std::string> before_;
};

TEST(PlanningCenterKeychain, TheItemIsNamedForThisApplication) {
    EXPECT_EQ(PlanningCenterKeychain::service(), std::string(build::bundleIdentifier()) + ".planningcenter.connection");
}

// The folder listing below expects exactly two names, so this test needs a folder in which no
// other group has a file.
TEST(PlanningCenterKeychain, WithoutAKeyringEachGroupHasAPrivateFile) {
    NoKeyring none;
    const std::string group = "5E2A8C1B-0000-4000-8000-000000000001";
    PlanningCenterKeychain::save(tokens("first"), group);
    PlanningCenterKeychain::save(tokens("second"), group);
    PlanningCenterKeychain::save(tokens("other"), "default");
    EXPECT_EQ(PlanningCenterKeychain::load(group), tokens("second"));
    EXPECT_EQ(PlanningCenterKeychain::load("default"), tokens("other"));
    EXPECT_EQ(PlanningCenterKeychain::load("nobody"), std::nullopt);

    const auto file = PlanningCenterKeychain::fileOf(group);
    EXPECT_EQ(file.parent_path().filename(), "Planning Center");
    EXPECT_EQ(file.filename(), group + ".json");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order; sorted, the group's file comes
    // first because '5' sorts before 'd'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{group + ".json", "default.json"}));  // nothing left beside them

    // A second JSON reader checks the file, so a form that only this program's own code can read
    // would fail. repr shows the kind of the expiry too: a number prints bare, a string would
    // print in quotes.
    const auto read = runProcess({"/usr/bin/python3", "-c",
                                  "import json,sys; d=json.load(open(sys.argv[1])); "
                                  "print(sorted(d), d['accessToken'], d['refreshToken'], repr(d['expires']))",
                                  file.string()});
    ASSERT_EQ(read.exitCode, 0) << read.errorText;
    EXPECT_EQ(read.output, "['accessToken', 'expires', 'refreshToken'] second refresh-of-second 786000000.5\n");

    PlanningCenterKeychain::remove(group);
    EXPECT_EQ(PlanningCenterKeychain::load(group), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(PlanningCenterKeychain::load("default"), tokens("other"));
    PlanningCenterKeychain::remove(group);  // harmless when nothing is stored
}

TEST(PlanningCenterKeychain, AStoredFormWithoutItsExpiryIsNoConnection) {
    NoKeyring none;
    // Both tokens are there and only the expiry is missing. Load must answer with nothing instead
    // of throwing or making up a date, and the connection below, built on the same key, must then
    // count as not connected.
    testing::writeFile(PlanningCenterKeychain::fileOf("g"), R"({"accessToken":"a","refreshToken":"r"})");
    EXPECT_EQ(PlanningCenterKeychain::load("g"), std::nullopt);
    PlanningCenterConnection connection{ApiClient{}, PlanningCenterConnection::Store::keychain("g")};
    EXPECT_FALSE(connection.isConnected());
}

TEST(PlanningCenterKeychain, InTheKeyringKeysAreKeptApartAndASecondSaveReplacesTheFirst) {
    PrivateKeyring keyring;
    // Stops here when the private keyring did not start, since the checks below read the items
    // straight from it.
    ASSERT_EQ(keyring.failure(), "");
    const std::string service = PlanningCenterKeychain::service();
    PlanningCenterKeychain::save(tokens("first"), "group-a");
    PlanningCenterKeychain::save(tokens("second"), "group-a");
    PlanningCenterKeychain::save(tokens("other"), "group-b");
    // One item after two saves shows that the second replaced the first; a load alone could not
    // tell that from two items of which the newer is found.
    EXPECT_EQ(keyring.count(service, "group-a"), 1);
    EXPECT_EQ(keyring.count(service, "group-b"), 1);
    EXPECT_EQ(PlanningCenterKeychain::load("group-a"), tokens("second"));
    EXPECT_EQ(PlanningCenterKeychain::load("group-b"), tokens("other"));
    // Read past load, straight from the keyring, to check the stored form itself: a JSON object
    // whose accessToken is that of the second save.
    const auto stored = keyring.lookup(service, "group-a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(nlohmann::json::parse(*stored)["accessToken"], "second");
    EXPECT_FALSE(std::filesystem::exists(PlanningCenterKeychain::fileOf("group-a")));  // no copy in the clear

    // Put in without save, which has no way to leave out the expiry; the keyring's items follow
    // the same rule as the files.
    ASSERT_TRUE(keyring.store(service, "group-c", R"({"accessToken":"a","refreshToken":"r"})"));
    EXPECT_EQ(PlanningCenterKeychain::load("group-c"), std::nullopt);

    PlanningCenterKeychain::remove("group-a");
    EXPECT_EQ(keyring.count(service, "group-a"), 0);
    EXPECT_EQ(PlanningCenterKeychain::load("group-a"), std::nullopt);
    EXPECT_EQ(PlanningCenterKeychain::load("group-b"), tokens("other"));
}

}  // namespace
}  // namespace cantavo
