/*
 * Checks how language packs are chosen, fetched, cached and put in use by running PackUpdater
 * against an UpdateRig, whose service double serves manifests and packs and records the requests.
 * A typical test publishes packs, lists them in the manifest, runs a check, then compares the
 * outcome with the pack in use, the cache file under Packs and the log lines. The rig starts from
 * built-in pack 2.0 and app version 1.0.54, so the versions used here lie around those two. Checks
 * set off by start, useGroup or the end of a session send their requests only once the executor
 * runs.
 */
#include "settings/PackUpdater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "UpdateRig.h"
#include "core/Settings.h"
#include "platform/net/ResolvedAddress.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::UpdateRig;
using Kind = PackUpdater::Outcome::Kind;
using Outcome = PackUpdater::Outcome;

// Compares whole lines, so a line that merely holds the text does not count. It serves where
// earlier steps have logged lines too and the position is not fixed.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PackUpdater, WithoutAManifestAddressOnlyTheCacheIsUsed) {
    UpdateRig rig;
    EXPECT_EQ(PackUpdater::configuredManifestURL(AppProperties(std::map<std::string, std::string>{})), std::nullopt);
    // The last value is the address accepted below with one space in front: nothing is trimmed, so
    // the setting counts as not configured.
    for (const char* blank : {"", "   ", "not an address", " https://x.test/m.json"})
        EXPECT_EQ(PackUpdater::configuredManifestURL(
                      AppProperties(std::map<std::string, std::string>{{"CVPackManifestURL", blank}})),
                  std::nullopt)
            << blank;
    EXPECT_EQ(PackUpdater::configuredManifestURL(
                  AppProperties(std::map<std::string, std::string>{{"CVPackManifestURL", "https://x.test/m.json"}})),
              "https://x.test/m.json");

    // A pack cached by an earlier run is restored all the same.
    const std::string pack = testing::toolPack(rig.home.path(), "cantavo", "2.4");
    // The cache file has to exist before start(), which is what restores it. Version 2.4 differs
    // from the built-in 2.0, so finding it in use shows that it came from this file.
    fs::create_directories(rig.home / "Packs");
    files::writeAtomically(rig.home / "Packs/cantavo.cvpack", pack);
    auto updater = rig.updater(false);
    updater->start();
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.packs.current()->version, "2.4");
    const Outcome outcome = rig.check(*updater);
    EXPECT_EQ(outcome, Outcome::of(Kind::notConfigured));
    EXPECT_EQ(PackUpdater::message(outcome, "cantavo@2.4").title, "Language pack updates are off");
    // The count covers start() as well as the explicit check: neither may reach the service
    // without a configured address.
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

// Six entries go in and one pack comes out. 9.0 has another id, 8.0 needs app 1.0.60 while this
// one is 1.0.54, and 7.0 is withdrawn. That leaves 2.9 and two entries for 2.10, and 2.10 wins
// because version parts compare as numbers; compared as text, 2.9 would come out higher.
TEST(PackUpdater, DownloadsTheHighestUsableVersionWithTheDeviceToken) {
    UpdateRig rig;
    const auto other = rig.published("9.0", "other-9.0.cvpack", "other");
    auto tooNew = rig.published("8.0", "cantavo-8.0.cvpack");
    tooNew["minAppVersion"] = "1.0.60";
    const auto withdrawn = rig.published("7.0", "cantavo-7.0.cvpack");
    const auto nine = rig.published("2.9", "cantavo-2.9.cvpack");
    const auto ten = rig.published("2.10", "cantavo-2.10.cvpack");
    auto tenAgain = rig.published("2.10", "cantavo-2.10-second.cvpack");
    rig.manifest({other, tooNew, withdrawn, nine, ten, tenAgain});
    auto updater = rig.updater();
    // Withdrawn packs are named as id@version. The list has to be set before the check, since it
    // takes part in choosing the entry.
    updater->setWithdrawn({"cantavo@7.0"});

    EXPECT_EQ(rig.check(*updater), Outcome::installed("2.10"));
    EXPECT_EQ(rig.packs.current()->version, "2.10");
    EXPECT_EQ(rig.packs.current()->source, LanguagePack::Source::downloaded);
    // Only the first of the two highest entries is fetched; other ids, a too new minimum and the
    // withdrawn entry never are.
    EXPECT_EQ(rig.packRequests(), (std::vector<std::string>{"packs/cantavo-2.10.cvpack"}));
    const auto manifests = rig.requestsTo("v1/packs/manifest");
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0].header("Authorization"), "Bearer device-token-1");
    EXPECT_EQ(manifests[0].header("X-Pack-Seal"), "device");
    // The same scheme, host and port as the service: the pack request carries the token too.
    EXPECT_EQ(rig.requestsTo("packs/cantavo-2.10.cvpack")[0].header("Authorization"), "Bearer device-token-1");
    EXPECT_EQ(rig.lines.back(), "Language pack installed: " + rig.packs.current()->summary());

    // The cache holds the bytes as served, and a later run restores them.
    EXPECT_EQ(files::read(rig.home / "Packs/cantavo.cvpack"), (*rig.served)["packs/cantavo-2.10.cvpack"]);
    // Stands for the next run of the app: a fresh holder that starts at the built-in pack. The
    // environment's active and install are pointed at it, so rig.packs, already at 2.10, cannot
    // make the test pass. Both lambdas capture it by reference, so it has to outlive the updater
    // made from this environment.
    CurrentLanguagePack later(testing::builtInPack());
    auto environment = rig.environment();
    environment.active = [&later] { return later.current(); };
    environment.install = [&later](const LanguagePack& pack, bool realigning) {
        return later.install(pack, "1.0.54", realigning);
    };
    PackUpdater::make(std::move(environment))->loadCache();
    EXPECT_EQ(later.current()->version, "2.10");

    // Nothing newer now.
    EXPECT_EQ(rig.check(*updater), Outcome::of(Kind::upToDate));
    // Still the one download from before: the second check fetched no pack again.
    EXPECT_EQ(rig.packRequests().size(), 1u);
}

TEST(PackUpdater, ASecondCheckWhileOneRunsSendsNothing) {
    UpdateRig rig;
    // published() has to come first, because the entry built below takes its bytes from
    // rig.served.
    rig.manifest({rig.published("2.5", "cantavo-2.5.cvpack")});
    // Replaces the manifest answer with the same list and a 300 ms delay, which keeps the first
    // check waiting for its reply while the second one starts.
    rig.service.answer(
        "GET v1/packs/manifest",
        {200,
         {},
         nlohmann::json{
             {"packs", {UpdateRig::entry("2.5", "cantavo-2.5.cvpack", (*rig.served)["packs/cantavo-2.5.cvpack"])}}}
             .dump(),
         std::chrono::milliseconds(300)});
    auto updater = rig.updater();
    // Both checks are spawned before the executor runs to the end, so they overlap. Awaiting the
    // first before spawning the second would test two separate checks instead.
    auto first = spawn(rig.executor, updater->check());
    auto second = spawn(rig.executor, updater->check());
    rig.executor.runUntilIdle();
    // Here upToDate is simply what a check returns when it finds another one running; it says
    // nothing about versions, as the first check goes on to install 2.5.
    EXPECT_EQ(second.result(), Outcome::of(Kind::upToDate));
    EXPECT_EQ(first.result(), Outcome::installed("2.5"));
    EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), 1u);
    EXPECT_FALSE(updater->checking());
}

// Each row departs from a state that allows a check in one condition only, so the table shows that
// each condition suffices alone. It does not settle which outcome wins when several hold at once.
TEST(PackUpdater, AnswersWithoutARequestWhenItMayNotCheck) {
    struct Case {
        const char* name;
        bool signedIn;
        bool online;
        bool session;
        bool accountAddress;
        Kind outcome;
    };
    const Case cases[] = {
        {"signed out", false, true, false, true, Kind::signedOut},
        {"no service address", true, true, false, false, Kind::signedOut},
        {"offline", true, false, false, true, Kind::offline},
        {"a session runs", true, true, true, true, Kind::waitingForStop},
    };
    for (const auto& c : cases) {
        // A new rig for each row keeps the request count from carrying over.
        UpdateRig rig;
        rig.signedIn = c.signedIn;
        rig.online = c.online;
        auto environment = rig.environment();
        // The address has to go before make(), which takes the environment over by move. Being
        // signed in without an account address gives the same outcome as being signed out.
        if (!c.accountAddress) environment.accountManifestURL.reset();
        auto updater = PackUpdater::make(std::move(environment));
        updater->setSessionActive(c.session);
        EXPECT_EQ(rig.check(*updater), Outcome::of(c.outcome)) << c.name;
        EXPECT_EQ(rig.service.requestCount(), 0u) << c.name;
        // The early answers must leave the running flag cleared too, or later checks would be
        // taken for second ones and send nothing.
        EXPECT_FALSE(updater->checking()) << c.name;
    }
}

// Relative addresses resolve against channelManifestURL(), not against v1/packs/manifest, where
// the list was read. On the beta channel the base is packs/beta/manifest.json, so "x.cvpack"
// becomes packs/beta/x.cvpack and "../x.cvpack" becomes packs/x.cvpack.
TEST(PackUpdater, RelativeAddressesFollowTheChannel) {
    struct Case {
        bool beta;
        std::string url;  // "{localhost}" stands for the double under its other name
        std::string fetched;
        // Applies to the Authorization and X-Pack-Seal headers alike: a request carries both or
        // neither.
        bool withToken;
    };
    const std::vector<Case> cases = {
        {false, "x.cvpack", "packs/x.cvpack", true},
        {true, "x.cvpack", "packs/beta/x.cvpack", true},
        {true, "../x.cvpack", "packs/x.cvpack", true},
        // Absolute addresses stand as they are; another host gets no credentials.
        {true, "{localhost}packs/x.cvpack", "packs/x.cvpack", false},
        {false, "{localhost}packs/x.cvpack", "packs/x.cvpack", false},
    };
    for (const auto& c : cases) {
        UpdateRig rig;
        std::string url = c.url;
        // The address of the double belongs to the rig made in this pass, so the table can only
        // hold a placeholder. "{localhost}" is 11 characters long, and substr(11) keeps the path
        // after it.
        if (url.rfind("{localhost}", 0) == 0) url = rig.localhostBase() + url.substr(11);
        const std::string bytes = testing::toolPack(rig.home.path(), "cantavo", "2.5");
        rig.serve(c.fetched, bytes);
        rig.manifest({UpdateRig::entry("2.5", url, bytes)});
        auto updater = rig.updater();
        // Has to precede the check, because the channel decides the base that the entry's address
        // is resolved against.
        updater->setBeta(c.beta);
        EXPECT_EQ(updater->channelManifestURL(),
                  rig.base() + (c.beta ? "packs/beta/manifest.json" : "packs/manifest.json"));
        EXPECT_EQ(rig.check(*updater), Outcome::installed("2.5")) << c.url;
        const auto requests = rig.requestsTo(c.fetched);
        ASSERT_EQ(requests.size(), 1u) << c.url;
        EXPECT_EQ(requests[0].header("Authorization").has_value(), c.withToken) << c.url;
        EXPECT_EQ(requests[0].header("X-Pack-Seal").has_value(), c.withToken) << c.url;
    }
}

// The two host names lead to the same double, so the first request and the one that follows the
// redirect are recorded in one place and their headers can be compared.
TEST(PackUpdater, ARedirectToAnotherHostCarriesNoToken) {
    UpdateRig rig;
    const std::string bytes = testing::toolPack(rig.home.path(), "cantavo", "2.5");
    rig.serve("packs/x.cvpack", bytes);
    // Answers moved.cvpack with the redirect. The target x.cvpack must still get its own bytes,
    // otherwise the redirect would lead back to itself.
    rig.service.answer("GET packs/", {302, {{"Location", rig.localhostBase() + "packs/x.cvpack"}}, "", {}});
    rig.manifest({UpdateRig::entry("2.5", "moved.cvpack", bytes)});
    EXPECT_EQ(rig.check(*rig.updater()), Outcome::installed("2.5"));
    const auto moved = rig.requestsTo("packs/moved.cvpack");
    const auto followed = rig.requestsTo("packs/x.cvpack");
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(moved[0].header("Authorization"), "Bearer device-token-1");
    // The token has to be dropped on the way: the first request, to the service's own address, did
    // carry it. The check still installs 2.5, so the pack arrives without credentials.
    EXPECT_EQ(followed[0].header("Authorization"), std::nullopt);
}

TEST(PackUpdater, TheTokenGoesOnlyToTheServiceItself) {
    // Another server on the service's host at another port: the host alone does not make it the
    // service.
    UpdateRig rig;
    testing::ServiceDouble elsewhere;
    ASSERT_EQ(elsewhere.failure(), "");
    const std::string bytes = testing::toolPack(rig.home.path(), "cantavo", "2.5");
    elsewhere.answer("GET packs/", {200, {}, bytes, {}});
    rig.manifest({UpdateRig::entry("2.5", elsewhere.base() + "packs/x.cvpack", bytes)});
    // Joins the certificate authorities of both doubles in one file, so that a single client
    // accepts both servers. With only one of them the connection to the other would fail before
    // any header could be looked at.
    files::writeAtomically(rig.home / "both.pem",
                           files::read(rig.service.authorities()) + files::read(elsewhere.authorities()));
    auto environment = rig.environment();
    // The client has to be exchanged before make() takes the environment.
    environment.session =
        std::make_shared<net::HttpClient>(net::HttpClient::Options{64 * 1024 * 1024, rig.home / "both.pem"});
    EXPECT_EQ(rig.check(*PackUpdater::make(std::move(environment))), Outcome::installed("2.5"));
    // Exactly one request reached the other server, so the absent headers below belong to the
    // download that was installed, not to a failed attempt.
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(elsewhere.requests()[0].header("X-Pack-Seal"), std::nullopt);
}

// A relative path replaces the last part of the base: "x.cvpack" takes the place of manifest.json,
// while "../x" also drops packs/. "//other.test/x" keeps only the scheme. Schemes such as ftp give
// nothing, which the updater reports as a bad url.
TEST(PackUpdater, ResolvesReferencesAsTheStandardSays) {
    const std::string base = "https://updates.test/packs/manifest.json";
    // The entry with a zero byte needs its length of 3 spelled out: built from a plain literal,
    // the string would end at that byte and be an ordinary "x".
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"x.cvpack", "https://updates.test/packs/x.cvpack"},
        {"../x", "https://updates.test/x"},
        {"//other.test/x", "https://other.test/x"},
        {"beta/manifest.json", "https://updates.test/packs/beta/manifest.json"},
        {"https://cdn.test/p/x.cvpack", "https://cdn.test/p/x.cvpack"},
        {"ftp://files.test/x", std::nullopt},
        {"", std::nullopt},
        {std::string("x\0y", 3), std::nullopt},
    };
    for (const auto& [reference, expected] : rows)
        EXPECT_EQ(net::resolveAddress(base, reference), expected) << reference;
    EXPECT_EQ(net::resolveAddress("not an address", "x"), std::nullopt);
}

TEST(PackUpdater, SwitchesBackWhenTheChannelListsOnlyOlderPacks) {
    UpdateRig rig;
    rig.manifest({rig.published("3.0", "cantavo-3.0.cvpack")});
    auto updater = rig.updater();
    ASSERT_EQ(rig.check(*updater), Outcome::installed("3.0"));

    // Both packs are older than the 3.0 in use, which was downloaded. The updater therefore goes
    // down to the highest one listed, 2.5, though 2.0 comes first in the list.
    rig.manifest({rig.published("2.0", "cantavo-2.0-dl.cvpack"), rig.published("2.5", "cantavo-2.5.cvpack")});
    EXPECT_EQ(rig.check(*updater), Outcome::installed("2.5"));
    EXPECT_EQ(rig.packs.current()->version, "2.5");
    EXPECT_TRUE(contains(
        rig.lines, "Language pack 3.0 is not this computer's channel's (it lists 2.5 at most): switching to 2.5"));

    // With the built-in pack in use the same manifest has nothing newer.
    UpdateRig builtIn;
    builtIn.manifest(
        {builtIn.published("2.0", "cantavo-2.0-dl.cvpack"), builtIn.published("1.5", "cantavo-1.5.cvpack")});
    EXPECT_EQ(builtIn.check(*builtIn.updater()), Outcome::of(Kind::upToDate));
    // An up to date answer must not cost a download: the versions in the manifest are enough to
    // decide.
    EXPECT_TRUE(builtIn.packRequests().empty());

    // A channel whose highest is the pack in use.
    rig.manifest({rig.published("2.5", "cantavo-2.5.cvpack")});
    EXPECT_EQ(rig.check(*updater), Outcome::of(Kind::upToDate));
}

// Each row breaks a different stage: reading the manifest, fetching, the checksum, opening, the
// address, or the install. The same text has to appear as the outcome, as the single log line and
// at the start of the menu message.
TEST(PackUpdater, FailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        // Runs before the updater is made, so a row may change the rig's token as well as the
        // answers of the service.
        std::function<void(UpdateRig&)> setUp;
        std::string text;
        // Whether the failure also goes to the rig's reports. HTTP errors, an unreadable manifest
        // and a pack that cannot be opened do; a wrong checksum, a bad address and a pack that is
        // not newer are only logged.
        bool reported;
    };
    const std::vector<Case> cases = {
        {"manifest 404",
         [](UpdateRig& rig) {
             rig.service.answer("GET v1/packs/manifest", {404, {}, "", {}});
         },
         "Language pack manifest of the account not read (HTTP 404)", true},
        {"manifest with a bad entry",
         [](UpdateRig& rig) {
             // The entry has no sha256 at all. The reader names the missing key in the text, and
             // the whole manifest is refused.
             rig.service.answer(
                 "GET v1/packs/manifest",
                 {200, {}, R"({"packs":[{"id":"cantavo","version":"2.5","minAppVersion":"0.1","url":"x"}]})", {}});
         },
         "Language pack manifest of the account not read (The pack manifest could not be read (an entry's \"sha256\" "
         "is "
         "not a text).)",
         true},
        {"pack 404", [](UpdateRig& rig) { rig.manifest({UpdateRig::entry("2.5", "missing.cvpack", "")}); },
         "Language pack 2.5 not installed (HTTP 404)", true},
        {"checksum",
         [](UpdateRig& rig) {
             auto entry = rig.published("2.5", "cantavo-2.5.cvpack");
             // 64 digits is the length of a SHA-256 in hex, so the entry reads normally and the
             // failure comes from the comparison with the downloaded bytes.
             entry["sha256"] = std::string(64, '0');
             rig.manifest({entry});
         },
         "Language pack 2.5 not installed: sha256 mismatch", false},
        {"sealed without a token",
         [](UpdateRig& rig) {
             const std::string pack = testing::toolPack(rig.home.path(), "cantavo", "2.5");
             const auto sealed = LanguagePackWriter::sealForDevice(LanguagePackFile::Bytes(pack.begin(), pack.end()),
                                                                   testing::kTestToken);
             rig.serve("packs/sealed.cvpack", testing::textOf(sealed));
             rig.manifest({UpdateRig::entry("2.5", "sealed.cvpack", pack)});
             // Without a token the manifest is still read and the pack still fetched; what fails
             // is opening the sealed file.
             rig.token.reset();
         },
         "Language pack 2.5 not installed (" + LanguagePackFile::Failure::otherDevice().description() + ")", true},
        {"bad address",
         [](UpdateRig& rig) { rig.manifest({UpdateRig::entry("2.5", "ftp://files.test/x.cvpack", "")}); },
         "Language pack 2.5 not downloaded: bad url ftp://files.test/x.cvpack", false},
        {"the entry lies about the version",
         [](UpdateRig& rig) {
             // The entry says 2.5 and so gets chosen, but the install goes by the version inside
             // the pack. 1.5 is below the built-in 2.0 and is refused, and the text names 1.5 for
             // that reason.
             const std::string pack = testing::toolPack(rig.home.path(), "cantavo", "1.5");
             rig.serve("packs/x.cvpack", pack);
             rig.manifest({UpdateRig::entry("2.5", "x.cvpack", pack)});
         },
         "Language pack 1.5 not installed: not a newer cantavo for app 1.0.54", false},
    };
    for (const auto& c : cases) {
        UpdateRig rig;
        c.setUp(rig);
        auto updater = rig.updater();
        const Outcome outcome = rig.check(*updater);
        EXPECT_EQ(outcome, Outcome::failed(c.text)) << c.name;
        EXPECT_EQ(rig.lines, std::vector<std::string>{c.text}) << c.name;
        EXPECT_EQ(rig.reported.size(), c.reported ? 1u : 0u) << c.name;
        EXPECT_EQ(rig.packs.current()->version, "2.0") << c.name;
        // Nothing may be cached after a failure, because the next start would try to restore that
        // file.
        EXPECT_FALSE(fs::exists(rig.home / "Packs/cantavo.cvpack")) << c.name;
        EXPECT_EQ(PackUpdater::message(outcome, "cantavo@2.0").text,
                  c.text + ". Captions keep using language pack cantavo@2.0.")
            << c.name;
    }
}

TEST(PackUpdater, AManifestOverItsCapFailsLikeATransfer) {
    UpdateRig rig;
    // The JSON before the padding is 12 characters, so the body is 12 bytes over the cap. Spaces
    // after a JSON value are allowed, which leaves the size as the only ground for refusing it.
    const std::string padding(PackUpdater::kManifestMaximumSize, ' ');
    rig.service.answer("GET v1/packs/manifest", {200, {}, R"({"packs":[]})" + padding, {}});
    const Outcome outcome = rig.check(*rig.updater());
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.text.starts_with("Language pack manifest of the account not read (")) << outcome.text;
    EXPECT_EQ(rig.reported.size(), 1u);
}

TEST(PackUpdater, ChecksumsMatchWhateverTheirCase) {
    UpdateRig rig;
    auto entry = rig.published("2.5", "cantavo-2.5.cvpack");
    // Hex digits mean the same in capitals and small letters, so the digests must not be compared
    // as exact text.
    entry["sha256"] = text::uppercased(entry["sha256"].get<std::string>());
    rig.manifest({entry});
    EXPECT_EQ(rig.check(*rig.updater()), Outcome::installed("2.5"));
}

TEST(PackUpdater, KeepsSealedDownloadsSealedAndDropsOnesForAnotherToken) {
    UpdateRig rig;
    const std::string pack = testing::toolPack(rig.home.path(), "cantavo", "2.5");
    const std::string sealed = testing::textOf(
        LanguagePackWriter::sealForDevice(LanguagePackFile::Bytes(pack.begin(), pack.end()), testing::kTestToken));
    rig.serve("packs/sealed.cvpack", sealed);
    // The entry is built from the unsealed pack while the service hands out the sealed one. The
    // checksum therefore covers the pack after opening, not the bytes that were transferred.
    rig.manifest({UpdateRig::entry("2.5", "sealed.cvpack", pack)});
    EXPECT_EQ(rig.check(*rig.updater()), Outcome::installed("2.5"));
    // The cache keeps the served bytes, so the file still needs the token at the next start.
    EXPECT_EQ(files::read(rig.home / "Packs/cantavo.cvpack"), sealed);

    // Another sign-in finds a file it cannot open: it goes, and the built-in pack stays.
    UpdateRig other;
    fs::create_directories(other.home / "Packs");
    files::writeAtomically(other.home / "Packs/cantavo.cvpack", sealed);
    other.token = "another-token";
    // The results are looked at without running the executor: the cache has been dealt with by the
    // time start() returns.
    other.updater(false)->start();
    EXPECT_EQ(other.packs.current()->version, "2.0");
    EXPECT_FALSE(fs::exists(other.home / "Packs/cantavo.cvpack"));
    EXPECT_EQ(other.lines,
              std::vector<std::string>{"Language pack in cantavo.cvpack was sealed for another sign-in or "
                                       "computer; removed, using " +
                                       other.packs.current()->summary() + " until this computer's own downloads"});

    // A file that does not open for another reason stays.
    UpdateRig broken;
    fs::create_directories(broken.home / "Packs");
    files::writeAtomically(broken.home / "Packs/cantavo.cvpack", "{}");
    broken.updater(false)->start();
    EXPECT_TRUE(fs::exists(broken.home / "Packs/cantavo.cvpack"));
    EXPECT_EQ(broken.lines, std::vector<std::string>{"Language pack in cantavo.cvpack not used (" +
                                                     LanguagePackFile::Failure::unreadable().description() +
                                                     "); using " + broken.packs.current()->summary()});
}

TEST(PackUpdater, APackThatCannotBeCachedIsUsedUntilQuit) {
    UpdateRig rig;
    rig.manifest({rig.published("2.5", "cantavo-2.5.cvpack")});
    // A file where the cache folder should be.
    files::writeAtomically(rig.home / "Packs", "not a folder");
    auto updater = rig.updater();
    EXPECT_EQ(rig.check(*updater), Outcome::installed("2.5"));
    // Caching is tried before the pack is put in use, so its failure is the first of the two
    // lines. It does not stop the install, only the restoring at a later start.
    ASSERT_EQ(rig.lines.size(), 2u);
    EXPECT_TRUE(rig.lines[0].starts_with("Language pack 2.5 not cached (")) << rig.lines[0];
    EXPECT_TRUE(rig.lines[0].ends_with("); used until quit")) << rig.lines[0];
    EXPECT_EQ(rig.packs.current()->version, "2.5");
}

// Runs twice: once the waiting pack is installed after Stop, once it is withdrawn before Stop and
// has to be dropped.
TEST(PackUpdater, APackArrivingDuringASessionWaitsForStop) {
    for (bool withdrawnMeanwhile : {false, true}) {
        UpdateRig rig;
        const std::string bytes = testing::toolPack(rig.home.path(), "cantavo", "2.5");
        rig.manifest({UpdateRig::entry("2.5", "slow.cvpack", bytes)});
        auto updater = rig.updater();
        // The session starts while the pack is on its way: before the double answers.
        rig.service.answerWith("GET packs/", [&rig, &updater, bytes](const testing::ServiceDouble::Request&) {
            // Posted from inside the answer, so the session start is queued before the reply goes
            // out and is in effect when the updater handles the finished download.
            rig.executor.post([&updater] { updater->setSessionActive(true); });
            return testing::ServiceDouble::Reply{200, {}, bytes, {}};
        });
        auto check = spawn(rig.executor, updater->check());
        rig.executor.runUntilIdle();
        ASSERT_TRUE(updater->sessionActive());
        EXPECT_EQ(check.result(), Outcome::deferred("2.5"));
        EXPECT_EQ(rig.lines.back(), "Language pack 2.5 downloaded; installs after Stop");
        // The pack is cached although it is not in use yet, so quitting before Stop does not lose
        // the download.
        EXPECT_EQ(files::read(rig.home / "Packs/cantavo.cvpack"), bytes);
        EXPECT_EQ(rig.packs.current()->version, "2.0");
        EXPECT_EQ(PackUpdater::message(check.result(), "cantavo@2.0").text,
                  "Language pack 2.5 is installed when you press Stop, so the rules never change during a session.");

        if (withdrawnMeanwhile) updater->setWithdrawn({"cantavo@2.5"});
        // Counted just before the session ends, so that the one extra request can only come from
        // the check that follows it.
        const std::size_t before = rig.requestsTo("v1/packs/manifest").size();
        updater->setSessionActive(false);
        rig.executor.runUntilIdle();
        EXPECT_EQ(rig.packs.current()->version, withdrawnMeanwhile ? "2.0" : "2.5") << withdrawnMeanwhile;
        // Holds in both passes: the waiting pack is given up whether it was installed or dropped.
        EXPECT_EQ(updater->pending(), nullptr);
        // A check follows the Stop.
        EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), before + 1) << withdrawnMeanwhile;
    }
}

TEST(PackUpdater, AChangeOfGroupUsesThatGroupsCache) {
    UpdateRig rig;
    fs::create_directories(rig.home / "Packs/g2");
    files::writeAtomically(rig.home / "Packs/g2/cantavo.cvpack", testing::toolPack(rig.home.path(), "cantavo", "2.3"));
    rig.manifest({rig.published("2.5", "cantavo-2.5.cvpack")});
    auto updater = rig.updater();
    ASSERT_EQ(rig.check(*updater), Outcome::installed("2.5"));
    // With an empty manifest, the checks that follow a change of group have nothing to install, so
    // the versions below can only come from the caches or the built-in pack.
    rig.manifest(nlohmann::json::array());

    // The group in use already: nothing.
    updater->useGroup(std::nullopt);
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.packs.current()->version, "2.5");
    const std::size_t checks = rig.requestsTo("v1/packs/manifest").size();

    updater->useGroup("g2");
    rig.executor.runUntilIdle();
    EXPECT_EQ(updater->cacheDirectory(), rig.home / "Packs/g2");
    // 2.3 is lower than the 2.5 in use before. A change of group takes what that group has cached,
    // without asking for a newer version.
    EXPECT_EQ(rig.packs.current()->version, "2.3");
    EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), checks + 1);

    // A group without a cache: the built-in pack.
    updater->useGroup("g3");
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.packs.current()->version, "2.0");
}

// A group name becomes part of a path, so anything but a plain folder name falls back to the base
// folder. "/etc" matters because joining an absolute path with std::filesystem replaces the left
// side: base / "/etc" would be /etc itself.
TEST(PackUpdater, GroupFoldersStayInsideThePacksFolder) {
    const fs::path base = "/data/Packs";
    const std::pair<std::optional<std::string>, fs::path> rows[] = {
        {std::nullopt, base}, {"g1", base / "g1"}, {"", base},
        {".", base},          {"..", base},        {"../x", base},
        {"a/b", base},        {"/etc", base},      {std::string("a\0b", 3), base},
    };
    for (const auto& [group, folder] : rows)
        EXPECT_EQ(PackUpdater::cacheFolder(base, group), folder) << group.value_or("none");
}

// The cached file is removed on two ways with different log lines: dropWithdrawn() clears it while
// the app runs, and loadCache() refuses it while restoring.
TEST(PackUpdater, WithdrawnPacksLeaveTheCacheAndThePending) {
    UpdateRig rig;
    fs::create_directories(rig.home / "Packs");
    files::writeAtomically(rig.home / "Packs/cantavo.cvpack", testing::toolPack(rig.home.path(), "cantavo", "2.4"));
    auto updater = rig.updater(false);
    updater->setWithdrawn({"cantavo@2.4"});
    updater->dropWithdrawn();
    EXPECT_FALSE(fs::exists(rig.home / "Packs/cantavo.cvpack"));
    EXPECT_EQ(rig.lines, std::vector<std::string>{"Language pack 2.4 was withdrawn; removed from the cache"});

    // The first half deleted the file, so it has to be written again, and the lines are cleared to
    // compare only what loadCache() logs.
    files::writeAtomically(rig.home / "Packs/cantavo.cvpack", testing::toolPack(rig.home.path(), "cantavo", "2.4"));
    rig.lines.clear();
    updater->loadCache();
    EXPECT_FALSE(fs::exists(rig.home / "Packs/cantavo.cvpack"));
    EXPECT_EQ(rig.lines, std::vector<std::string>{"Language pack 2.4 in the cache was withdrawn; removed"});
    EXPECT_EQ(rig.packs.current()->version, "2.0");
}

// One bad entry refuses the whole list: the good entry followed by 1 throws. Unknown keys such as
// "note" are skipped, an empty list is valid, and the version has to be text, so the number 2.5 is
// refused. The reader keeps the sha256 as written; "AB" passes although it is no full digest.
TEST(PackUpdater, ManifestsAreReadStrictly) {
    const std::string good = R"({"id":"cantavo","version":"2.5","minAppVersion":"1.0","url":"x.cvpack","sha256":"AB"})";
    EXPECT_EQ(PackUpdater::Manifest::read(R"({"packs":[)" + good + R"(],"note":"ignored"})").packs,
              (std::vector<PackUpdater::Manifest::Entry>{{"cantavo", "2.5", "1.0", "x.cvpack", "AB"}}));
    EXPECT_TRUE(PackUpdater::Manifest::read(R"({"packs":[]})").packs.empty());
    for (const std::string& bad : std::vector<std::string>{
             std::string(""),
             std::string("[]"),
             std::string("{}"),
             std::string(R"({"packs":{}})"),
             R"({"packs":[)" + good + R"(,1]})",
             std::string(R"({"packs":[{"id":"cantavo","version":2.5,"minAppVersion":"1.0","url":"x","sha256":"a"}]})"),
             std::string(R"({"packs":[{"id":"cantavo","version":"2.5","minAppVersion":"1.0","url":"x"}]})"),
             std::string(R"({"packs":[{"id":null,"version":"2.5","minAppVersion":"1.0","url":"x","sha256":"a"}]})"),
         })
        EXPECT_THROW(PackUpdater::Manifest::read(bad), Error) << bad;
}

TEST(PackUpdater, TheMenuShowsEveryOutcome) {
    const std::pair<Outcome, PackUpdater::Message> rows[] = {
        {Outcome::installed("2.5"), {"Language pack updated", "Cantavo now corrects captions with language pack 2.5."}},
        {Outcome::deferred("2.5"),
         {"Language pack downloaded",
          "Language pack 2.5 is installed when you press Stop, so the rules never change during a session."}},
        {Outcome::failed("Language pack 2.5 not installed: sha256 mismatch"),
         {"The language pack was not updated",
          "Language pack 2.5 not installed: sha256 mismatch. Captions keep using language pack 2.0."}},
        {Outcome::of(Kind::notConfigured),
         {"Language pack updates are off", "This copy of Cantavo does not check for language packs."}},
        {Outcome::of(Kind::offline),
         {"This computer is offline",
          "Connect to the internet and check again. Captions keep using language pack 2.0."}},
        {Outcome::of(Kind::waitingForStop),
         {"Captions are running", "Language packs update between sessions. Check again after Stop."}},
        {Outcome::of(Kind::upToDate),
         {"The language pack is up to date", "This computer has the newest language pack, 2.0."}},
        {Outcome::of(Kind::signedOut),
         {"Sign in for language pack updates",
          "Language packs come with your Cantavo account. Sign in in Settings \u203a Account. Captions keep using "
          "language pack 2.0."}},
    };
    for (const auto& [outcome, message] : rows) EXPECT_EQ(PackUpdater::message(outcome, "2.0"), message);

    UpdateRig rig;
    // An updater without a configured address gives a fixed outcome with no request, which is
    // enough to see that the menu's check ends in one alert.
    auto updater = rig.updater(false);
    updater->checkFromMenu();
    rig.executor.runUntilIdle();
    ASSERT_EQ(rig.alerts.size(), 1u);
    EXPECT_EQ(rig.alerts[0].title, "Language pack updates are off");
}

TEST(PackUpdater, StartChecksAndChecksAgainOnceOnline) {
    UpdateRig rig;
    std::vector<std::function<void()>> actions;
    auto environment = rig.environment();
    // Collects the actions instead of waiting for a network change, so the test can play the
    // moment of coming online by calling them itself.
    environment.addOnlineAction = [&actions](std::function<void()> action) { actions.push_back(std::move(action)); };
    auto updater = PackUpdater::make(std::move(environment));
    updater->start();
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), 1u);
    // start() registers one action, even though the computer is online and the first check has
    // already run.
    ASSERT_EQ(actions.size(), 1u);
    actions[0]();
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), 2u);
    // The action holds the updater weakly.
    updater.reset();
    actions[0]();
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.requestsTo("v1/packs/manifest").size(), 2u);
}

}  // namespace
}  // namespace cantavo
