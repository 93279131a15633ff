// The per-model loaders end to end: the model cache, a mirror and the model hub on 127.0.0.1, the
// checksums, and a runtime that records what it loaded.
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "FakeSpeechRuntime.h"
#include "LoopbackHub.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/EnhancedSpeechPreparation.h"
#include "engines/ModelChecksums.h"
#include "log/SessionLog.h"
#include "platform/speech/RepositoryId.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// Drives EngineLoader's load calls through a real cache folder and two loopback servers, with a
// fake runtime that records what it was asked to load. SetUp writes patterned files under
// "served", stores their SHA-256 digests in the table, serves the folders and builds a loader; a
// test then damages a server, fills the cache or cuts the network and runs a load. The outcome is
// read from the returned handle, the status texts, the session log and the servers' request lists.
// Settings are copied into the loader when it is made, so a changed mirror or table needs another
// make(), while the online flag and the runtime's answers can change afterwards.
std::string pattern(std::size_t size, int seed) {
    std::string data(size, '\0');
    // The product with 31 repeats after 256 bytes, so the shift adds one for each further 512:
    // with seed 1, byte 0 is 11 and byte 512 is 12. The seed moves the start by 11, so files made
    // from neighbouring seeds begin differently and get different digests.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed * 11 + (i >> 9)) & 0xff);
    return data;
}

// Member order matters here. The loader holds raw pointers to the runtime, the settings and the
// preparation, and its callback reads the online flag; being declared last, it is destroyed first,
// while these still exist. The executor comes first because the session log's clock reads it.
class ModelFiles : public ::testing::Test {
protected:
    ManualExecutor executor;
    testing::TempFolder temp;
    SessionLog sessionLog{temp.path() / "Logs", [this] { return executor.date(); }};
    testing::FakeSpeechRuntime runtime;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    // Two separate servers, so a test can tell from the request lists which one supplied a file.
    // The mirror stands ready from SetUp on but is used only by a loader made with its address.
    testing::LoopbackHub hub, mirror;
    // Read through a callback at the time of a load, so a test can flip it between two loads of
    // the same loader.
    bool online = true;
    std::string madlad = ModelChecksums::repository(Engine::translation);
    std::string gemma = ModelChecksums::repository(Engine::highPerformanceTranslation);
    std::string whisper = ModelChecksums::repository(Engine::whisperSpeech);
    std::unique_ptr<EnhancedSpeechPreparation> preparation;
    // Maps repository and path to the expected digest. The loader gets a copy, so an edit here has
    // no effect until make() runs again.
    ModelChecksums::Table table;
    // Collects the texts of every load that was given status(), in order. A test that checks
    // several loads one by one has to clear it in between.
    std::vector<std::string> statuses;
    std::unique_ptr<EngineLoader> loader;

    void SetUp() override {
        // The seed runs on across the three models, so no two files share one and a file stored
        // under the wrong path would fail its digest.
        int seed = 0;
        // The weights file is far larger than the rest, so that it can be fetched in several
        // ranges and damaged deep inside: the mirror test flips byte 1,234,567, which must lie
        // below 2,500,000.
        for (const auto& path : ModelChecksums::files(Engine::translation))
            add(madlad, path, path == "int4/model.safetensors" ? pattern(2'500'000, ++seed) : pattern(300, ++seed));
        for (const auto& path : ModelChecksums::files(Engine::highPerformanceTranslation))
            add(gemma, path, pattern(200, ++seed));
        for (const auto& path : ModelChecksums::files(Engine::whisperSpeech)) add(whisper, path, pattern(100, ++seed));
        hub.serve(whisper, temp / "served" / whisper);
        EnhancedSpeechPreparation::Behaviour b;
        b.prewarm = [](SerialQueue&) -> Task<void> { co_return; };
        b.filesPresent = [] { return false; };
        // A fixed value, so the test of two loads at once can store the same fingerprint under the
        // prepared key before it starts.
        b.fingerprint = [] { return std::string("6.1.0-18-amd64 com.cantavo.Cantavo 0123456789ab ane"); };
        b.defaults = defaults.get();
        b.log = [](const std::string&) {};
        preparation = std::make_unique<EnhancedSpeechPreparation>(executor, std::move(b));
        // Written without add(), so it is on the servers but has no row in the table. A download
        // that took the whole listing would fetch seven files for this model instead of the six
        // the test expects.
        testing::writeFile(temp / "served" / madlad / "README.md", "not part of the model");
        hub.serve(madlad, temp / "served" / madlad);
        hub.serve(gemma, temp / "served" / gemma);
        mirror.serve(madlad, temp / "served" / madlad);
        mirror.serve(gemma, temp / "served" / gemma);
        // Comes last because the loader copies the table and takes the hub's address and the
        // preparation's pointer, which have to be ready by now.
        make(std::nullopt);
    }
    // The digest is taken from the file as written to disk, before any server damages it.
    // corruptByte changes what a server sends, so the table keeps describing the right bytes.
    void add(const std::string& repo, const std::string& path, const std::string& data) {
        fs::path file = temp / "served" / repo / path;
        testing::writeFile(file, data);
        table[repo][path] = ModelChecksums::sha256(file);
    }
    // Builds a new loader over the same cache folder, so files fetched by the previous loader are
    // still there for the next. If building throws, as it does for a malformed repository name,
    // the assignment is not reached and the previous loader stays in place.
    void make(std::optional<std::string> mirrorAddress, std::optional<std::string> highPerformance = std::nullopt) {
        EngineLoader::Setup setup;
        setup.highPerformanceRepository = std::move(highPerformance);
        setup.runtime = &runtime;
        setup.cacheRoot = temp / "models";
        setup.log.emplace("engines", sessionLog);
        // Without an address the property is left unset, and the loader goes straight to the hub.
        if (mirrorAddress) setup.properties.set(EngineLoader::kMirrorProperty, *mirrorAddress);
        setup.checksums = table;
        setup.defaults = defaults.get();
        setup.preparation = preparation.get();
        setup.hubAddress = hub.address();
        setup.online = [this] { return online; };
        loader = std::make_unique<EngineLoader>(std::move(setup));
    }
    EngineLoader::Status status() {
        return [this](const std::string& text) { statuses.push_back(text); };
    }
    // Drives the task until the executor has nothing left to do, so the handle can be read at
    // once. A failure of the load stays in the handle and is thrown by result(), not here, which
    // lets a test look at the log and the servers first.
    template <class T>
    TaskHandle<T> run(Task<T> task) {
        auto handle = spawn(executor, std::move(task));
        executor.runUntilIdle();
        return handle;
    }
    void copyToCache(const std::string& repo) {
        // A recursive copy creates the destination folder itself but not the folders above it, so
        // these have to exist beforehand.
        fs::create_directories(loader->cache().folder(repo).parent_path());
        fs::copy(temp / "served" / repo, loader->cache().folder(repo), fs::copy_options::recursive);
    }
    std::vector<std::string> log() { return testing::loggedLines(sessionLog); }
    // The files fetched from a server (a file fetched in several ranges counts once).
    static std::set<std::string> fetched(const testing::LoopbackHub& server) {
        std::set<std::string> paths;
        // The 14 is the length of "/resolve/main/": a target ending in
        // "/resolve/main/int4/config.json" is stored as "int4/config.json". The set folds repeated
        // ranges of a file into one entry.
        for (auto& r : server.fileRequests()) paths.insert(r.target.substr(r.target.find("/resolve/main/") + 14));
        return paths;
    }
    fs::path cached(const std::string& repo, const std::string& path) { return loader->cache().folder(repo) / path; }
};

TEST_F(ModelFiles, TheTranslatorLoadsFromACompleteCacheWithoutTheNetwork) {
    copyToCache(madlad);
    // With the network off, a load that needed a download could not succeed, so success shows that
    // the cache was enough.
    online = false;
    auto handle = run(loader->translation(status()));
    auto model = std::dynamic_pointer_cast<testing::FakeModel>(handle.result());
    ASSERT_NE(model, nullptr);
    // The translator is loaded from the int4 subfolder of the repository, not from its root.
    EXPECT_EQ(model->folder, loader->cache().folder(madlad) / "int4");
    EXPECT_EQ(runtime.translatorBits(), 4);
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the translation engine\u2026"});
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelFiles, AMissingTranslatorIsDownloadedAndChecked) {
    auto handle = run(loader->translation(status()));
    auto model = std::dynamic_pointer_cast<testing::FakeModel>(handle.result());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->folder, loader->cache().folder(madlad) / "int4");
    EXPECT_EQ(fetched(hub), (std::set<std::string>{"config.json", "int4/config.json", "int4/model.safetensors",
                                                   "int4/special_tokens_map.json", "int4/tokenizer.json",
                                                   "int4/tokenizer_config.json"}));  // not the README
    // Compares what ended up in the cache with the table, so a file that was joined wrongly from
    // its ranges would show up here.
    for (const auto& [path, digest] : table[madlad]) EXPECT_EQ(ModelChecksums::sha256(cached(madlad, path)), digest);
    EXPECT_EQ(statuses.front(), "Loading the translation engine\u2026");
    // The first text announces the load from the cache; the percentages begin only once the cache
    // has turned out not to hold the model.
    EXPECT_EQ(statuses[1], "Downloading the translation engine\u2026 0%");
    EXPECT_EQ(statuses.back(), "Downloading the translation engine\u2026 100%");
    EXPECT_EQ(log(), std::vector<std::string>{"translation not loadable from the cache, downloading: " + madlad +
                                              " is not in the model cache"});
}

TEST_F(ModelFiles, ACorruptedByteOnTheMirrorIsRemovedAndFetchedFromTheHub) {
    make(mirror.address());
    mirror.corruptByte("int4/model.safetensors", 1'234'567);
    auto handle = run(loader->translation(status()));
    EXPECT_NE(handle.result(), nullptr);
    // The mirror is asked for all six files, and the damaged one is found by its digest after it
    // has arrived.
    EXPECT_EQ(fetched(mirror).size(), 6u);
    // The hub has to supply the one file that failed, and none of the five that passed needs
    // fetching again.
    EXPECT_FALSE(hub.fileRequests("int4/model.safetensors").empty());
    EXPECT_TRUE(hub.fileRequests("config.json").empty());  // what the mirror gave right is kept
    EXPECT_EQ(ModelChecksums::sha256(cached(madlad, "int4/model.safetensors")),
              table[madlad]["int4/model.safetensors"]);
    // The hub's attempt starts below the mirror's 100 %: it is logged as started again.
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "translation not loadable from the cache, downloading: " + madlad + " is not in the model cache",
                  "translation not downloaded from the mirror, trying Hugging Face: " + madlad +
                      ": int4/model.safetensors does not match the model this app was built with",
                  "translation download: the attempt was dropped and started again, resuming from the parts it "
                  "has"}));
    EXPECT_EQ(statuses.back(), "Downloading the translation engine\u2026 100%");
}

TEST_F(ModelFiles, AMirrorThatAnswers404IsPassedOver) {
    make(mirror.address());
    mirror.failEverythingWith(404);
    auto handle = run(loader->translation(status()));
    EXPECT_NE(handle.result(), nullptr);
    EXPECT_EQ(fetched(hub).size(), 6u);
    // Entry 0 is the line saying that the model is not in the cache, so the reason for leaving the
    // mirror is entry 1. Here it fails at the file list, before any file is fetched, and the hub
    // therefore supplies all six.
    EXPECT_EQ(log().at(1),
              "translation not downloaded from the mirror, trying Hugging Face: The model hub answered 404 "
              "for the file list of " +
                  madlad + ".");
}

TEST_F(ModelFiles, ABadFileEverywhereFailsTheLoadAndTheNextLoadFetchesItAgain) {
    make(mirror.address());
    mirror.corruptByte("int4/tokenizer.json", 10);
    // Both servers damage the same file, at different bytes within its 300. The fallback has
    // nothing good to offer, and the mismatch found on the hub's copy is what ends the load.
    hub.corruptByte("int4/tokenizer.json", 20);
    auto handle = run(loader->translation(status()));
    try {
        handle.result();
        FAIL() << "a corrupted model loaded";
    } catch (const ModelChecksums::Failure& failure) {
        EXPECT_EQ(failure,
                  ModelChecksums::Failure(ModelChecksums::Failure::Kind::mismatch, madlad, "int4/tokenizer.json"));
    }
    // The rejected file must be gone from the cache. A load from the cache does not compare
    // digests, so a damaged file left here would be accepted next time.
    EXPECT_FALSE(fs::exists(cached(madlad, "int4/tokenizer.json")));
    EXPECT_TRUE(runtime.loads().empty());  // files that failed their check are never handed to the runtime

    // An offset far beyond the end of the file replaces the earlier one, so the hub sends the
    // right bytes again.
    hub.corruptByte("int4/tokenizer.json", std::numeric_limits<std::uint64_t>::max());
    // Leaves out the mirror, which still sends its damaged copy.
    make(std::nullopt);
    auto again = run(loader->translation(status()));
    EXPECT_NE(again.result(), nullptr);
    EXPECT_EQ(ModelChecksums::sha256(cached(madlad, "int4/tokenizer.json")), table[madlad]["int4/tokenizer.json"]);
}

TEST_F(ModelFiles, AModelThisBuildHasNoChecksumsForIsNotDownloaded) {
    table[madlad]["int4/tokenizer.json"] = "";
    // The loader made in SetUp still has the old table; this one takes the changed copy.
    make(std::nullopt);
    auto handle = run(loader->translation(status()));
    try {
        handle.result();
        FAIL() << "a model that could not be checked loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(),
                  madlad + ": int4/tokenizer.json cannot be downloaded: this build carries no checksum for it");
    }
    // The refusal comes before the hub is asked even for its file list, so one file without a
    // checksum stops the whole download.
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelFiles, HighPerformanceFilesInTheCacheAreNotFetchedOrChecked) {
    copyToCache(gemma);
    // Changes a cached file so that its digest no longer matches the table. The load must still
    // succeed, since digests are compared after a download and not when the files are already
    // there.
    testing::writeFile(cached(gemma, "chat_template.jinja"), "changed since the download");
    auto handle = run(loader->highPerformanceFiles(status()));
    EXPECT_NO_THROW(handle.result());
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the high performance translation engine\u2026"});
    EXPECT_TRUE(hub.requests().empty());
    // The altered file is neither removed nor replaced.
    EXPECT_TRUE(fs::exists(cached(gemma, "chat_template.jinja")));
    EXPECT_TRUE(runtime.loads().empty());
}

TEST_F(ModelFiles, MissingHighPerformanceFilesWaitForTheNetwork) {
    online = false;
    auto handle = run(loader->highPerformanceFiles(status()));
    try {
        handle.result();
        FAIL();
    } catch (const EngineLoader::Offline& offline) {
        // The exception carries the engine, so a caller can tell which model is waiting for the
        // network.
        EXPECT_EQ(offline.engine(), Engine::highPerformanceTranslation);
    }
    // The reason for the download is logged before the missing network stops it, so this line
    // appears although nothing was requested.
    EXPECT_EQ(log(), std::vector<std::string>{"highPerformanceTranslation not loadable from the cache, downloading: " +
                                              gemma + " is not in the model cache"});
    EXPECT_TRUE(hub.requests().empty());

    // The same loader succeeds now, so being offline earlier must not be remembered as a lasting
    // failure.
    online = true;
    auto later = run(loader->highPerformanceFiles(status()));
    EXPECT_NO_THROW(later.result());
    EXPECT_EQ(fetched(hub).size(), 10u);
}

TEST_F(ModelFiles, HighPerformanceFilesThatFailTheirCheckOnTheMirrorComeFromTheHub) {
    make(mirror.address());
    mirror.corruptByte("model-00002-of-00003.safetensors", 17);
    auto handle = run(loader->highPerformanceFiles(status()));
    EXPECT_NO_THROW(handle.result());
    // A bad file does not cut the mirror's download short: all ten are fetched from it, and the
    // nine that match stay.
    EXPECT_EQ(fetched(mirror).size(), 10u);
    // Only the file that failed was removed and fetched again.
    EXPECT_EQ(fetched(hub), std::set<std::string>{"model-00002-of-00003.safetensors"});
    for (const auto& [path, digest] : table[gemma])
        EXPECT_EQ(ModelChecksums::sha256(cached(gemma, path)), digest) << path;
    EXPECT_EQ(log().at(1), "highPerformanceTranslation not downloaded from the mirror, trying Hugging Face: " + gemma +
                               ": model-00002-of-00003.safetensors does not match the model this app was built with");
    EXPECT_EQ(statuses.front(), "Loading the high performance translation engine\u2026");
    EXPECT_EQ(statuses.back(), "Downloading the high performance translation engine\u2026 100%");
    EXPECT_TRUE(runtime.loads().empty());  // the files are fetched, the model is not loaded
}

TEST_F(ModelFiles, AHighPerformanceModelTheReplayNamesLoadsOnlyWhenTheTableListsIt) {
    const std::string other = "someone/their-model";
    testing::writeFile(cached(other, "config.json"), "{}");  // in the cache, never checked
    make(std::nullopt, other);
    EXPECT_EQ(loader->highPerformanceRepository(), other);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first round is offline and the second online, and both must give the same answer.
        // The table is consulted before the network, otherwise the first round would end with
        // Offline instead.
        online = attempt == 1;
        try {
            run(loader->highPerformanceTranslation(status())).result();
            FAIL() << "a model that cannot be checked loaded";
        } catch (const ModelChecksums::NotListed& e) {
            EXPECT_EQ(e.repo(), other);
        }
    }
    // The call that only provides the files is refused as well, although the cache already has a
    // file under that name.
    EXPECT_THROW(run(loader->highPerformanceFiles(status())).result(), ModelChecksums::NotListed);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(runtime.loads().empty());
    // Refusing the model does not delete what somebody put in the cache.
    EXPECT_TRUE(fs::exists(cached(other, "config.json")));

    // A name that is not owner/name is refused before anything uses it; a loader without one
    // takes the built-in model.
    EXPECT_THROW(make(std::nullopt, "../../etc"), InvalidRepositoryId);
    make(std::nullopt);
    EXPECT_EQ(loader->highPerformanceRepository(), gemma);
}

TEST_F(ModelFiles, AnEngineWithoutARuntimeFailsByNameBeforeAnyDownload) {
    // Set after the loader was built, which works because the loader asks the runtime at the time
    // of a load.
    runtime.setSupported(ModelKind::translator, false);
    auto handle = run(loader->translation(status()));
    try {
        handle.result();
        FAIL();
    } catch (const EngineLoader::Unavailable& e) {
        EXPECT_EQ(e.description(),
                  "The translation engine cannot run on this computer: no runtime here can run its model.");
    }
    runtime.setSupported(ModelKind::languageModel, false);
    // Providing the files is pointless without a runtime for the model, so this call fails in the
    // same way even though it loads nothing.
    EXPECT_THROW(run(loader->highPerformanceFiles(status())).result(), EngineLoader::Unavailable);
    // Not even the loading text is sent: the runtime is asked before the first status.
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelFiles, EachModelLoadsFromItsRepositoryInTheCache) {
    using Load = std::function<Task<std::shared_ptr<testing::FakeModel>>()>;
    // The loads return tasks of different model types; this wraps each in a coroutine that awaits
    // it and casts the result to the fake model, so one table can hold them. The task is taken by
    // value because the coroutine's frame must own it until it is awaited. A result that is not a
    // fake model becomes null and fails the assertion below.
    auto erase = [](auto task) -> Task<std::shared_ptr<testing::FakeModel>> {
        co_return std::dynamic_pointer_cast<testing::FakeModel>(co_await std::move(task));
    };
    struct Case {
        Engine engine;
        Load load;
        std::string subfolder;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {Engine::speech, [&] { return erase(loader->speech(status())); }, ""},
        {Engine::whisperSpeech, [&] { return erase(loader->whisperSpeech(status())); }, ""},
        {Engine::translation, [&] { return erase(loader->translation(status())); }, "int4"},
        {Engine::advancedTranslation, [&] { return erase(loader->advancedTranslation(status())); }, ""},
        {Engine::voiceDetection, [&] { return erase(loader->voiceDetection(status())); }, ""},
        {Engine::speakerSeparation, [&] { return erase(loader->speakerSeparation(status())); }, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string repo = ModelChecksums::repository(c.engine);
        for (const auto& path : ModelChecksums::files(c.engine)) {
            // emplace keeps the digests SetUp already stored, and the files written next hold just
            // "weights", which matches neither those nor this text. The loads below can therefore
            // succeed only if nothing is checked.
            table[repo].emplace(path, "not checked on a load from the cache");
            testing::writeFile(cached(repo, path), "weights");
        }
    }
    // Takes the extended table. The load functions above refer to the loader member and not to the
    // object it held, so they use this new one; the cache folder is the same, so the files just
    // written are found.
    make(std::nullopt);
    online = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.engine)));
        std::string repo = ModelChecksums::repository(c.engine);
        // Each engine is expected to report exactly one text, so those of the previous round have
        // to go.
        statuses.clear();
        auto handle = run(c.load());
        auto model = handle.result();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->folder,
                  c.subfolder.empty() ? loader->cache().folder(repo) : loader->cache().folder(repo) / c.subfolder);
        EXPECT_EQ(statuses, std::vector<std::string>{loadingStatus(c.engine)});
    }
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelFiles, TwoEnhancedLoadsAtOnceDownloadAndLoadOnce) {
    // Stored before either load starts, and equal to the fingerprint the preparation reports now.
    defaults->setString(EnhancedSpeechPreparation::kPreparedForKey, preparation->fingerprint());
    std::vector<std::string> first, second;
    // Both loads are spawned before the executor runs, so the second begins while the first is
    // unfinished. The vectors are captured by reference and have to outlive both tasks.
    auto a =
        spawn(executor, loader->enhancedWhisperSpeech([&](const std::string& t) { first.push_back(t); }, "preparing"));
    auto b =
        spawn(executor, loader->enhancedWhisperSpeech([&](const std::string& t) { second.push_back(t); }, "preparing"));
    executor.runUntilIdle();
    ASSERT_NE(a.result(), nullptr);
    // Both callers get the same model object, and the runtime saw one configuration, so the second
    // call joined the first load instead of starting its own.
    EXPECT_EQ(a.result(), b.result());
    EXPECT_EQ(runtime.configurations().size(), 1u);
    std::size_t lists = 0;
    // The comparison adds 1 for a request whose path begins with the listing's prefix and 0 for a
    // file request. One listing means one download attempt.
    for (auto& r : hub.requests()) lists += r.target.find("/api/models/") == 0;
    EXPECT_EQ(lists, 1u);
    EXPECT_EQ(fetched(hub).size(), 27u);
    EXPECT_EQ(first.front(), "Loading the enhanced speech recognition engine\u2026");
    EXPECT_EQ(first.back(), "Downloading the enhanced speech recognition engine\u2026 100%");
    // Progress goes to the caller that started the load; the one that joined it hears nothing.
    EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// An installed folder takes precedence over the cache. The cache is empty here and the network is
// off, so either of the other ways would fail.
TEST_F(ModelFiles, AnInstalledModelLoadsFromItsFolderWithoutTheCacheOrTheNetwork) {
    fs::create_directories(temp / "installed");
    runtime.setInstalled(ModelKind::streamingRecognizer, temp / "installed");
    online = false;
    auto model = std::dynamic_pointer_cast<testing::FakeModel>(run(loader->speech(status())).result());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->folder, temp / "installed");
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the speech recognition engine\u2026"});
    // No line about a model not being in the cache, which shows that the cache was not tried
    // first.
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(ModelFiles, ABrokenInstalledModelFailsWithItsErrorAndNothingIsDownloaded) {
    // This folder is never created, so the runtime has nothing to load from it. The network stays
    // on, so the lack of requests below is the loader's decision and not a result of being
    // offline.
    runtime.setInstalled(ModelKind::voiceActivity, temp / "not installed");
    auto handle = run(loader->voiceDetection(status()));
    try {
        handle.result();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "No model in " + (temp / "not installed").string());
    }
    EXPECT_EQ(statuses, std::vector<std::string>{"Loading the voice detection engine\u2026"});
    // The log names the installed files as the source that failed, and there is no second line
    // about downloading: the loader does not fall back to the cache or the hub.
    EXPECT_EQ(log(), std::vector<std::string>{"voiceDetection not loadable from its installed files: No model in " +
                                              (temp / "not installed").string()});
    EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace cantavo
