/*
 * Exercises the remote settings from a signed file on a local HTTPS double to its effect on the
 * application. A test publishes an edition through the rig, makes the settings object over the
 * rig's environment, calls start() or check(), and runs the manual executor until it is idle. It
 * then looks at what came out: the logged lines, the recorded applications, the cache file, the
 * current edition and the requests the double received. What an edition does to language packs and
 * the application updater is tested apart, by calling applyToApp directly.
 */
#include "settings/RemoteSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "UpdateRig.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Failure = RemoteSettings::Failure;

// A publishing key of the test's own and files signed with it.
struct Publisher {
    // Each Publisher gets a seed of its own, so a second one stands for a stranger: a file signed
    // by the first must fail against the key of the second.
    crypto::Bytes seed = crypto::generateEd25519Seed();
    std::string publicKey() const { return base64::encode(crypto::ed25519PublicKey(seed)); }
    // The signature covers the raw payload bytes, not their Base64 form. The payload may be any
    // text, which lets a test sign something that is not JSON and reach the checks that come after
    // the signature.
    std::string sign(const std::string& payload) const {
        return json{{"payload", base64::encode(payload)},
                    {"signature", base64::encode(crypto::signEd25519(seed, crypto::view(payload)))}}
            .dump();
    }
    std::string edition(json settings) const { return sign(settings.dump()); }
};

// The settings objects made here keep a raw pointer to the executor and to the defaults, and
// callbacks that capture this rig. The rig must therefore outlive them, which holds as long as a
// test declares it first.
struct RemoteRig {
    testing::ServiceDouble service;
    ManualExecutor executor;
    testing::TempFolder home;
    Publisher publisher;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    std::vector<std::string> lines;
    // One entry for each time an edition was put into effect, with the beta flag passed along. Its
    // size shows whether an edition was applied once, again or not at all.
    std::vector<std::pair<RemoteSettings::Settings, bool>> applied;
    bool beta = false;
    // Built from service.authorities(), so this member has to stay below service: members are
    // initialised in the order they are declared.
    std::shared_ptr<const net::HttpClient> session =
        std::make_shared<net::HttpClient>(net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});

    // The rig does not create the "Cantavo" folder. Tests rely on that: one creates it to plant a
    // cache, another puts a plain file in its place.
    fs::path cacheFile() const { return home / "Cantavo/settings.json"; }
    void publish(const std::string& file) { service.answer("GET settings.json", {200, {}, file, {}}); }

    RemoteSettings::Environment environment(bool configured = true, std::string appVersion = "1.0.54") {
        RemoteSettings::Environment e;
        e.executor = &executor;
        // Without an address the settings object can only use its cache. Tests pass false to prove
        // that a result came without a download.
        if (configured) e.url = service.base() + "settings.json";
        e.cacheFile = cacheFile();
        e.publicKey = publisher.publicKey();
        e.appVersion = std::move(appVersion);
        // Reads the member at each call, so a test can change beta after make() and the settings
        // object sees the new value.
        e.isBeta = [this] { return beta; };
        e.session = session;
        e.defaults = defaults.get();
        e.isOnline = [] { return true; };
        // Only records the edition. Nothing reaches a pack updater or an application updater from
        // here.
        e.apply = [this](const RemoteSettings::Settings& settings, bool isBeta) {
            applied.emplace_back(settings, isBeta);
        };
        e.log = [this](const std::string& line) { lines.push_back(line); };
        return e;
    }
    std::shared_ptr<RemoteSettings> make(bool configured = true, std::string appVersion = "1.0.54") {
        return RemoteSettings::make(environment(configured, std::move(appVersion)));
    }
    void check(RemoteSettings& settings) {
        auto handle = spawn(executor, settings.check());
        // The check is a task on the manual executor and gets no further by itself. Running until
        // idle finishes it, so the caller can assert on lines and files right after.
        executor.runUntilIdle();
        handle.result();
    }
    std::size_t fetches() const {
        std::size_t n = 0;
        // The comparison adds 0 or 1, so requests for other paths do not count.
        for (const auto& request : service.requests()) n += request.path() == "settings.json";
        return n;
    }
};

// An empty result means the file was read. An exception of another type is not caught here and
// fails the test, so read() may report bad input only as a Failure.
std::optional<Failure::Kind> failureOf(const std::string& file, const std::string& key) {
    try {
        RemoteSettings::read(file, key);
    } catch (const Failure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

TEST(RemoteSettings, ReadsOnlyVerifiedWellFormedFiles) {
    Publisher publisher;
    const std::string key = publisher.publicKey();
    // Holds every field the reader knows plus the unknown key "other", which must neither stop the
    // reading nor show in the result.
    const std::string good = publisher.edition(
        {{"version", 3},
         {"minAppVersion", "1.0.53"},
         {"withdrawnPacks", {"cantavo@2.5"}},
         {"message", {{"id", "m1"}, {"text", "Update before Sunday"}, {"url", "https://cantavo.test/news"}}},
         {"flags", {{"logUpload", false}}},
         {"other", "ignored"}});
    const RemoteSettings::Settings read = RemoteSettings::read(good, key);
    EXPECT_EQ(read, (RemoteSettings::Settings{
                        3, "1.0.53", std::vector<std::string>{"cantavo@2.5"},
                        RemoteSettings::Settings::Message{"m1", "Update before Sunday", "https://cantavo.test/news"},
                        std::map<std::string, bool>{{"logUpload", false}}}));
    // With a version alone, the other fields must equal those of a default-constructed Settings.
    RemoteSettings::Settings first;
    first.version = 1;
    EXPECT_EQ(RemoteSettings::read(publisher.edition({{"version", 1}}), key), first);

    json signedFile = json::parse(good);
    std::string wrapped = signedFile["payload"].get<std::string>();
    // Position 8 lies between two groups of four Base64 characters, so the line break is the only
    // thing wrong. A decoder that skipped it would get the same payload and a matching signature;
    // the row below demands that the file is refused instead.
    wrapped.insert(8, "\n");
    json withBreak = signedFile;
    withBreak["payload"] = wrapped;
    auto signature = *base64::decode(signedFile["signature"].get<std::string>());
    // Flips one bit and keeps the length, so the signature still decodes and is refused by the
    // verification, not for its form.
    signature[10] ^= 0x01;
    json flipped = signedFile;
    flipped["signature"] = base64::encode(signature);
    // Valid Base64, but one byte short of the 32 bytes of an Ed25519 public key.
    const std::string shortKey = base64::encode(crypto::Bytes(31, 7));

    using Kind = Failure::Kind;
    // Each row holds a name, a file, a key and the expected failure, empty when the file must be
    // read. The rows with a faulty payload are properly signed, so their failure comes from the
    // content. badSignature is kept for well-formed files and keys that do not match; everything
    // malformed is unreadable.
    const std::vector<std::tuple<std::string, std::string, std::string, std::optional<Kind>>> rows = {
        {"good", good, key, std::nullopt},
        {"not JSON", "payload", key, Kind::unreadable},
        {"not an object", "[]", key, Kind::unreadable},
        {"no signature", json{{"payload", signedFile["payload"]}}.dump(), key, Kind::unreadable},
        {"a line break in the Base64", withBreak.dump(), key, Kind::unreadable},
        {"a 31-byte key", good, shortKey, Kind::unreadable},
        {"a key that is not Base64", good, "not*base64", Kind::unreadable},
        {"a flipped signature byte", flipped.dump(), key, Kind::badSignature},
        {"another key", good, Publisher().publicKey(), Kind::badSignature},
        {"payload not JSON", publisher.sign("version 1"), key, Kind::unreadable},
        {"no version", publisher.edition({{"minAppVersion", "1.0"}}), key, Kind::unreadable},
        {"a fractional version", publisher.edition({{"version", 1.5}}), key, Kind::unreadable},
        {"a text version", publisher.edition({{"version", "1"}}), key, Kind::unreadable},
        {"text flags", publisher.edition({{"version", 1}, {"flags", "logUpload"}}), key, Kind::unreadable},
        {"a flag that is not a Boolean", publisher.edition({{"version", 1}, {"flags", {{"logUpload", 0}}}}), key,
         Kind::unreadable},
        {"a message without text", publisher.edition({{"version", 1}, {"message", {{"id", "m"}}}}), key,
         Kind::unreadable},
        {"a withdrawn pack that is a number", publisher.edition({{"version", 1}, {"withdrawnPacks", {1}}}), key,
         Kind::unreadable},
    };
    for (const auto& [name, file, publicKey, expected] : rows) EXPECT_EQ(failureOf(file, publicKey), expected) << name;
    // These words appear in parentheses in the log lines that other tests compare, so changing
    // them changes the log.
    EXPECT_EQ(Failure(Kind::unreadable).description(), "unreadable");
    EXPECT_EQ(Failure(Kind::badSignature).description(), "badSignature");
}

TEST(RemoteSettings, ChecksAdoptOnlyNewerEditions) {
    RemoteRig rig;
    auto settings = rig.make();

    // Nothing published: silent.
    rig.check(*settings);
    EXPECT_TRUE(rig.lines.empty());
    rig.service.answer("GET settings.json", {500, {}, "", {}});
    rig.check(*settings);
    // Comparing the whole list also proves that the first check, with nothing published, added no
    // line.
    EXPECT_EQ(rig.lines, std::vector<std::string>{"Remote settings not read (HTTP 500)"});
    rig.publish("not signed");
    rig.check(*settings);
    EXPECT_EQ(rig.lines.back(), "Remote settings not used (unreadable)");
    // A file that fails to verify must not reach the cache, where the next run would find it.
    EXPECT_FALSE(fs::exists(rig.cacheFile()));

    const std::string second = rig.publisher.edition({{"version", 2}, {"message", {{"id", "m1"}, {"text", "Hello"}}}});
    rig.publish(second);
    rig.check(*settings);
    EXPECT_EQ(rig.lines.back(), "Remote settings 2 in effect");
    EXPECT_EQ(settings->current()->version, 2);
    EXPECT_EQ(settings->message()->text, "Hello");
    // The cache holds the published file byte for byte, signature included, so it can be verified
    // again when a later run loads it.
    EXPECT_EQ(files::read(rig.cacheFile()), second);
    ASSERT_EQ(rig.applied.size(), 1u);

    // The same version with other content, and an older one: nothing changes, nothing is written.
    for (int version : {2, 1}) {
        // Both editions switch logUpload off, so the flag would show it if either were adopted.
        // Version 2 against 2 proves that an equal version is not enough; version 1 proves that
        // there is no way back.
        rig.publish(rig.publisher.edition({{"version", version}, {"flags", {{"logUpload", false}}}}));
        rig.check(*settings);
        EXPECT_EQ(settings->current()->version, 2);
        EXPECT_TRUE(settings->allows("logUpload"));
        EXPECT_EQ(files::read(rig.cacheFile()), second);
    }
    EXPECT_EQ(rig.applied.size(), 1u);
}

TEST(RemoteSettings, FailedTransfersAndCachesAreLogged) {
    RemoteRig rig;
    // Nothing listens on port 1.
    auto environment = rig.environment();
    // The connection fails before there is any HTTP status. The reason in parentheses then comes
    // from the network layer, so only the start of the line is compared.
    environment.url = "https://127.0.0.1:1/settings.json";
    auto unreachable = RemoteSettings::make(std::move(environment));
    rig.check(*unreachable);
    ASSERT_EQ(rig.lines.size(), 1u);
    EXPECT_TRUE(rig.lines[0].starts_with("Remote settings not used (")) << rig.lines[0];

    // A file where the cache's folder should be: the edition is used all the same.
    rig.lines.clear();
    files::writeAtomically(rig.home / "Cantavo", "not a folder");
    auto settings = rig.make();
    rig.publish(rig.publisher.edition({{"version", 2}}));
    rig.check(*settings);
    ASSERT_EQ(rig.lines.size(), 2u);
    // The order of the two lines shows that the cache is written before the edition takes effect,
    // and that a failed write does not stop it.
    EXPECT_TRUE(rig.lines[0].starts_with("Remote settings 2 not cached (")) << rig.lines[0];
    EXPECT_EQ(rig.lines[1], "Remote settings 2 in effect");
    EXPECT_EQ(settings->current()->version, 2);
}

TEST(RemoteSettings, AnEditionDuringASessionWaitsForStop) {
    RemoteRig rig;
    auto settings = rig.make();
    settings->setSessionActive(true);
    const std::string third = rig.publisher.edition({{"version", 3}, {"flags", {{"usageData", false}}}});
    // With a session active, version 2 becomes pending, version 3 replaces it, and version 1 is
    // then dropped because it is older than the pending 3, although no edition is in effect yet.
    rig.publish(rig.publisher.edition({{"version", 2}}));
    rig.check(*settings);
    rig.publish(third);
    rig.check(*settings);
    // An older one during the same session is dropped.
    rig.publish(rig.publisher.edition({{"version", 1}}));
    rig.check(*settings);
    // Cached at once, not in effect.
    EXPECT_EQ(files::read(rig.cacheFile()), third);
    EXPECT_EQ(settings->current(), std::nullopt);
    // The pending edition sets this flag to false, but only an edition in effect counts.
    EXPECT_TRUE(settings->allows("usageData"));
    EXPECT_EQ(settings->pending()->version, 3);

    // Taken before the session ends, so that exactly one further request can be put down to the
    // stop.
    const std::size_t before = rig.fetches();
    settings->setSessionActive(false);
    rig.executor.runUntilIdle();
    EXPECT_EQ(settings->current()->version, 3);
    EXPECT_FALSE(settings->allows("usageData"));
    EXPECT_EQ(settings->pending(), std::nullopt);
    // Adopted first, then checked.
    EXPECT_EQ(rig.lines.back(), "Remote settings 3 in effect");
    // The double still serves version 1 at this point, so the extra check finds nothing newer and
    // leaves the adoption as the last line.
    EXPECT_EQ(rig.fetches(), before + 1);
}

TEST(RemoteSettings, DismissedMessagesStayHiddenInLaterRuns) {
    RemoteRig rig;
    rig.publish(rig.publisher.edition({{"version", 1}, {"message", {{"id", "m1"}, {"text", "One"}}}}));
    auto first = rig.make();
    first->start();
    rig.executor.runUntilIdle();
    ASSERT_TRUE(first->message());
    first->dismissMessage();
    EXPECT_EQ(first->message(), std::nullopt);
    // The id is stored, not the text, and it goes to the defaults, which every settings object of
    // this rig shares. That is how a dismissal outlives the object it was made on.
    EXPECT_EQ(rig.defaults->stringList(RemoteSettings::kShownMessagesKey), std::vector<std::string>{"m1"});

    // A later run, from the cache alone: still hidden; a later edition with the same id too.
    auto later = rig.make(false);
    // The executor is not run here: start() has loaded the cached edition by the time it returns.
    later->start();
    EXPECT_EQ(later->current()->version, 1);
    EXPECT_EQ(later->message(), std::nullopt);
    EXPECT_EQ(rig.fetches(), 1u);

    // Same id with new text: the edition is adopted as version 2, yet its message stays hidden
    // because only the id is compared. A new text needs a new id to be seen, as "m2" shows below.
    rig.publish(rig.publisher.edition({{"version", 2}, {"message", {{"id", "m1"}, {"text", "One again"}}}}));
    auto third = rig.make();
    third->start();
    rig.executor.runUntilIdle();
    EXPECT_EQ(third->current()->version, 2);
    EXPECT_EQ(third->message(), std::nullopt);
    rig.publish(rig.publisher.edition({{"version", 3}, {"message", {{"id", "m2"}, {"text", "Two"}}}}));
    rig.check(*third);
    EXPECT_EQ(third->message()->text, "Two");
}

TEST(RemoteSettings, AFlagSwitchesOffOnlyWhenSetFalse) {
    struct Case {
        const char* name;
        // Empty means that nothing is published, so the flags must come out as allowed without any
        // edition.
        std::optional<json> edition;
        bool logUpload;
        bool usageData;
    };
    const std::vector<Case> cases = {
        {"no edition", std::nullopt, true, true},
        {"no flags", json{{"version", 1}}, true, true},
        {"empty flags", json{{"version", 1}, {"flags", json::object()}}, true, true},
        {"logUpload false", json{{"version", 1}, {"flags", {{"logUpload", false}}}}, false, true},
        {"both true", json{{"version", 1}, {"flags", {{"logUpload", true}, {"usageData", true}}}}, true, true},
        {"usageData false", json{{"version", 1}, {"flags", {{"usageData", false}}}}, true, false},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so no cache or defaults are carried over from the one before.
        RemoteRig rig;
        if (c.edition) rig.publish(rig.publisher.edition(*c.edition));
        auto settings = rig.make();
        settings->start();
        rig.executor.runUntilIdle();
        EXPECT_EQ(settings->allows("logUpload"), c.logUpload) << c.name;
        EXPECT_EQ(settings->allows("usageData"), c.usageData) << c.name;
    }
}

TEST(RemoteSettings, TooOldOnlyBelowTheMinimum) {
    // The equal version is not too old. "1.0.100" proves that the parts are compared as numbers:
    // as text it would sort before "1.0.53", while 100 is above 53.
    for (const auto& [appVersion, tooOld] : {std::pair{"1.0.53", false}, {"1.0.52", true}, {"1.0.100", false}}) {
        RemoteRig rig;
        rig.beta = true;
        rig.publish(rig.publisher.edition({{"version", 4}, {"minAppVersion", "1.0.53"}}));
        auto settings = rig.make(true, appVersion);
        settings->start();
        rig.executor.runUntilIdle();
        EXPECT_EQ(settings->updateRequired(), tooOld) << appVersion;
        EXPECT_EQ(rig.lines.back(),
                  std::string("Remote settings 4 in effect; beta channel") + (tooOld ? "; this app is too old" : ""))
            << appVersion;
        ASSERT_EQ(rig.applied.size(), 1u);
        EXPECT_TRUE(rig.applied[0].second);

        // Put into effect: the application updater is asked for a check only when too old.
        int updateChecks = 0;
        RemoteSettings::Application application;
        application.appVersion = appVersion;
        application.requestUpdateCheck = [&updateChecks] { ++updateChecks; };
        // Passes on by hand the edition that the rig recorded, since the rig's own apply stops at
        // recording it.
        RemoteSettings::applyToApp(rig.applied[0].first, true, application);
        EXPECT_EQ(updateChecks, tooOld ? 1 : 0) << appVersion;
    }
}

TEST(RemoteSettings, ABadCacheIsNotUsed) {
    RemoteRig rig;
    fs::create_directories(rig.cacheFile().parent_path());
    json file = json::parse(rig.publisher.edition({{"version", 9}, {"flags", {{"logUpload", false}}}}));
    // The planted signature has the full 64 bytes of Ed25519, so the cache is refused by the
    // verification and not for its length.
    file["signature"] = base64::encode(crypto::Bytes(64, 1));
    files::writeAtomically(rig.cacheFile(), file.dump());
    auto settings = rig.make(false);
    settings->start();
    EXPECT_EQ(rig.lines, std::vector<std::string>{"Remote settings in the cache not used (badSignature)"});
    EXPECT_EQ(settings->current(), std::nullopt);
    EXPECT_TRUE(settings->allows("logUpload"));
    EXPECT_FALSE(settings->updateRequired());
    EXPECT_EQ(settings->message(), std::nullopt);
    EXPECT_EQ(rig.service.requestCount(), 0u);
    // The next verified download replaces it, whatever its version.
    auto fetching = rig.make();
    // Version 1 is below the 9 in the bad cache. It is adopted all the same, because a refused
    // cache leaves no edition to compare with.
    rig.publish(rig.publisher.edition({{"version", 1}}));
    fetching->start();
    rig.executor.runUntilIdle();
    EXPECT_EQ(fetching->current()->version, 1);
    // Reading the cache file back through read() verifies the signature too, so this proves that
    // the file can be used by the next run.
    EXPECT_EQ(RemoteSettings::read(files::read(rig.cacheFile()), rig.publisher.publicKey()).version, 1);
}

TEST(RemoteSettings, WithdrawingTheActivePackPutsTheBuiltInOneBack) {
    testing::UpdateRig packs;
    // 2.5 is newer than the built-in 2.0, so the check below installs it. The manifest goes on
    // offering it for the rest of the test.
    packs.manifest({packs.published("2.5", "cantavo-2.5.cvpack")});
    auto updater = packs.updater();
    ASSERT_EQ(packs.check(*updater), PackUpdater::Outcome::installed("2.5"));

    std::vector<std::string> sessionLines;
    // Filled by position: adding or moving a field of Application shifts these values.
    RemoteSettings::Application application{&packs.executor,
                                            updater.get(),
                                            &packs.packs,
                                            "1.0.54",
                                            nullptr,
                                            nullptr,
                                            [&sessionLines](const std::string& line) { sessionLines.push_back(line); }};
    // The installation above already asked for the manifest, so later counts are taken relative to
    // this one.
    const std::size_t checks = packs.requestsTo("v1/packs/manifest").size();
    RemoteSettings::Settings edition;
    edition.version = 5;
    edition.withdrawnPacks = std::vector<std::string>{"cantavo@2.5"};
    RemoteSettings::applyToApp(edition, false, application);
    packs.executor.runUntilIdle();
    EXPECT_EQ(packs.packs.current()->version, "2.0");
    EXPECT_EQ(updater->withdrawn(), (std::set<std::string>{"cantavo@2.5"}));
    EXPECT_FALSE(fs::exists(packs.home / "Packs/cantavo.cvpack"));
    EXPECT_EQ(sessionLines,
              std::vector<std::string>{"Language pack 2.5 was withdrawn; using " + packs.packs.current()->summary()});
    // The withdrawn entry starts a pack check, which does not fetch it again.
    EXPECT_EQ(packs.requestsTo("v1/packs/manifest").size(), checks + 1);
    // The manifest still lists 2.5 as newer than the active 2.0. The single pack request is the
    // one from the installation, so only the withdrawal keeps the updater from downloading it
    // again.
    EXPECT_EQ(packs.packRequests().size(), 1u);

    // A change of beta alone starts a check too; the same flag again does not.
    RemoteSettings::Settings empty;
    // The earlier call passed false, so this is the first change of the flag. The edition itself
    // is empty, which leaves the flag as the only reason for a check.
    RemoteSettings::applyToApp(empty, true, application);
    packs.executor.runUntilIdle();
    EXPECT_TRUE(updater->beta());
    EXPECT_EQ(packs.requestsTo("v1/packs/manifest").size(), checks + 2);
    RemoteSettings::applyToApp(empty, true, application);
    packs.executor.runUntilIdle();
    EXPECT_EQ(packs.requestsTo("v1/packs/manifest").size(), checks + 2);
}

TEST(RemoteSettings, ABetaChangeAppliesTheEditionInEffectAgain) {
    RemoteRig rig;
    auto settings = rig.make(false);
    rig.beta = true;
    // No edition is in effect here, so a default-constructed one is applied: a beta change has to
    // reach the application even before anything was ever downloaded.
    settings->applyBeta();
    ASSERT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(rig.applied[0].first, RemoteSettings::Settings{});
    EXPECT_TRUE(rig.applied[0].second);
}

TEST(RemoteSettings, WithoutAnAddressNothingIsFetched) {
    // Empty, blank and malformed values all count as no address, the same as leaving remote
    // settings unconfigured.
    for (const char* value : {"", "  ", "no address"})
        EXPECT_EQ(
            RemoteSettings::configuredURL(AppProperties(std::map<std::string, std::string>{{"CVSettingsURL", value}})),
            std::nullopt)
            << value;
    EXPECT_EQ(RemoteSettings::configuredURL(
                  AppProperties(std::map<std::string, std::string>{{"CVSettingsURL", "https://cantavo.test/s.json"}})),
              "https://cantavo.test/s.json");
    RemoteRig rig;
    auto settings = rig.make(false);
    settings->start();
    // Asks for a check outright on top of start(), so neither way may send a request.
    rig.check(*settings);
    EXPECT_EQ(rig.service.requestCount(), 0u);
}

}  // namespace
}  // namespace cantavo
