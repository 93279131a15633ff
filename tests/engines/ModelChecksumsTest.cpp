/*
 * Tests that a model folder passes only when its files agree with a table of SHA-256 digests, and
 * that files which disagree are deleted. Folders are written to a temporary place and their tables
 * filled from the sha256sum program, so the code under test does not confirm itself; then a test
 * spoils something and looks at the failure and at what is left. The later tests go through the
 * cache by engine or repository, and compare the built-in table with the release data file.
 */
#include "engines/ModelChecksums.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/Process.h"
#include "platform/speech/ModelCache.h"
#include "platform/speech/RepositoryId.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Kind = ModelChecksums::Failure::Kind;

// The program prints the digest ahead of the file name. A SHA-256 digest is 32 bytes, so its
// hexadecimal form is the first 64 characters.
std::string sha256sum(const fs::path& file) {
    auto result = runProcess({"sha256sum", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    return result.output.substr(0, 64);
}

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    // The low byte of i * 131 repeats after 256 bytes; adding i >> 13 makes each 8 KiB block
    // differ from the one before it. Byte 0 is 0, while byte 8192 is 0 + 1 = 1, so swapping
    // neighbouring blocks changes the digest.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + (i >> 13)) & 0xff);
    return data;
}

TEST(ModelChecksums, DigestsAgreeWithSha256sum) {
    testing::TempFolder temp;
    // The last two sizes are 8,388,608 bytes and one more, where a reader working in pieces of
    // that size is left with nothing or with a single byte.
    const std::pair<const char*, std::size_t> files[] = {
        {"empty", 0}, {"small", 3}, {"one chunk", 8 * 1024 * 1024}, {"a chunk and a byte", 8 * 1024 * 1024 + 1}};
    for (auto [name, size] : files) {
        fs::path file = temp / name;
        testing::writeFile(file, pattern(size));
        EXPECT_EQ(ModelChecksums::sha256(file), sha256sum(file)) << name;
    }
    EXPECT_EQ(ModelChecksums::sha256(temp / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(ModelChecksums::sha256(temp / "absent"), FileError);
}

// Holds three files and a table that describes them exactly. Members are initialised in the order
// they are declared, so temp has to stay above folder, whose path is built from it.
class FolderCheck : public ::testing::Test {
protected:
    testing::TempFolder temp;
    fs::path folder = temp / "org" / "model";
    ModelChecksums::Digests digests;

    void SetUp() override {
        put("config.json", "{\"layers\": 2}");
        put("int4/model.safetensors", pattern(70'000));
        put("int4/tokenizer.json", "{}");
        // Has to follow the put() calls, as it digests what they wrote. A later put() leaves the
        // table as it was, which is how tests produce a mismatch.
        for (const auto& path : {"config.json", "int4/model.safetensors", "int4/tokenizer.json"})
            digests[path] = sha256sum(folder / path);
    }
    void put(const std::string& path, const std::string& data) { testing::writeFile(folder / path, data); }
    // symlink_status looks at the link itself. Plain fs::exists on the path would follow it and
    // report a link with a vanished target as absent, although the link is still in the folder.
    bool has(const std::string& path) const { return fs::exists(fs::symlink_status(folder / path)); }

    // Turns the outcome into a value: nullopt for a folder that passes, otherwise the failure
    // thrown. Only Failure is caught, so an exception of another kind still fails the test.
    std::optional<ModelChecksums::Failure> check() {
        try {
            ModelChecksums::verifyFolder(folder, "org/model", digests);
            return std::nullopt;
        } catch (const ModelChecksums::Failure& failure) {
            return failure;
        }
    }
};

TEST_F(FolderCheck, TheListedFilesPass) {
    EXPECT_EQ(check(), std::nullopt);
    for (const auto& [path, digest] : digests) EXPECT_TRUE(has(path)) << path;
}

TEST_F(FolderCheck, FilesTheTableDoesNotListFailAndAreRemoved) {
    for (const std::string extra : {".gitattributes", "int4/.cache", "README.md", "int4/deeper/notes.txt"}) {
        SCOPED_TRACE(extra);
        put(extra, "extra");
        EXPECT_EQ(check(), ModelChecksums::Failure(Kind::unexpected, "org/model", extra));
        EXPECT_FALSE(has(extra));
        // The folder is not repaired in between, so this shows that the listed files were left
        // alone and that int4/deeper causes no failure once its file is gone.
        EXPECT_EQ(check(), std::nullopt);
    }
}

TEST_F(FolderCheck, AChangedByteFailsAsAMismatchAndOnlyThatFileGoes) {
    std::string data = pattern(70'000);
    // Flipping one bit keeps the length at 70,000, so only the content can give the change away.
    // Byte 12,345 is (12,345 * 131 + 1) & 0xff = 44 and becomes 45.
    data[12'345] ^= 1;
    put("int4/model.safetensors", data);
    EXPECT_EQ(check(), ModelChecksums::Failure(Kind::mismatch, "org/model", "int4/model.safetensors"));
    EXPECT_FALSE(has("int4/model.safetensors"));
    EXPECT_TRUE(has("config.json"));
    EXPECT_TRUE(has("int4/tokenizer.json"));
}

TEST_F(FolderCheck, EveryFailingFileIsRemovedAndTheFirstIsReported) {
    put("config.json", "{\"layers\": 3}");
    put("int4/tokenizer.json", "{ }");
    put("zz-extra.bin", "x");
    // Three files fail, two by content and one for not being listed. In path order config.json
    // comes before int4/tokenizer.json and zz-extra.bin, so it is the one reported, yet the check
    // must go on to the end for the other two to be removed.
    EXPECT_EQ(check(), ModelChecksums::Failure(Kind::mismatch, "org/model", "config.json"));
    EXPECT_FALSE(has("config.json"));
    EXPECT_FALSE(has("int4/tokenizer.json"));
    EXPECT_FALSE(has("zz-extra.bin"));
    EXPECT_TRUE(has("int4/model.safetensors"));
}

TEST_F(FolderCheck, AListedFileThatIsMissingFails) {
    fs::remove(folder / "int4/tokenizer.json");
    EXPECT_EQ(check(), ModelChecksums::Failure(Kind::missing, "org/model", "int4/tokenizer.json"));
}

TEST_F(FolderCheck, ALinkFailsAndOnlyTheLinkIsRemoved) {
    // Even a link to a file with the right content: a link can lead anywhere.
    fs::path outside = temp / "elsewhere.json";
    testing::writeFile(outside, "{}");
    // The file has to go first, because create_symlink fails when the path already exists.
    fs::remove(folder / "int4/tokenizer.json");
    fs::create_symlink(outside, folder / "int4/tokenizer.json");
    // This link leads to a folder that contains the one being checked. Following it would come
    // back to the same files, and deleting through it would take everything under temp; the last
    // two expectations guard against that.
    fs::create_directory_symlink(temp.path(), folder / "int4/linked-folder");
    // Both links fail, and int4/linked-folder sorts before int4/tokenizer.json, so it is the one
    // reported.
    EXPECT_EQ(check(), ModelChecksums::Failure(Kind::notAFile, "org/model", "int4/linked-folder"));
    EXPECT_FALSE(has("int4/tokenizer.json"));
    EXPECT_FALSE(has("int4/linked-folder"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(temp / "org"));
}

TEST_F(FolderCheck, AFolderThatCannotBeReadFails) {
    EXPECT_THROW(ModelChecksums::verifyFolder(temp / "org" / "absent", "org/absent", digests), FileError);
    testing::writeFile(temp / "org" / "plain", "not a folder");
    EXPECT_THROW(ModelChecksums::verifyFolder(temp / "org" / "plain", "org/plain", digests), FileError);
}

TEST_F(FolderCheck, NothingPassesUnchecked) {
    // A digest the release data lacks never matches.
    digests["config.json"] = "";
    EXPECT_EQ(check(), ModelChecksums::Failure(Kind::mismatch, "org/model", "config.json"));
    // With no table entry every file is unexpected, and an empty folder does not pass either.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Folder and table agree here, as both are empty, so a plain comparison would find nothing
    // wrong; the call has to throw all the same.
    EXPECT_THROW(ModelChecksums::verifyFolder(folder, "org/model", {}), Error);
}

TEST(ModelChecksums, FailuresDescribeTheRepositoryAndTheFile) {
    const std::string repo = ModelChecksums::repository(Engine::translation);
    // clang-format off
    const std::pair<Kind, std::string> cases[] = {
        {Kind::unexpected, repo + ": int4/config.json is not part of the model this app was built with"},
        {Kind::mismatch, repo + ": int4/config.json does not match the model this app was built with"},
        {Kind::missing, repo + ": int4/config.json is missing from the model"},
        {Kind::notAFile, repo + ": int4/config.json is not a regular file"},
    };
    // clang-format on
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(ModelChecksums::Failure(kind, repo, "int4/config.json").description(), text);
    // The comparisons with check() mean something only if equality looks at the kind as well as at
    // the repository and path.
    EXPECT_NE(ModelChecksums::Failure(Kind::unexpected, repo, "a"), ModelChecksums::Failure(Kind::mismatch, repo, "a"));
}

TEST(ModelChecksums, VerifyChecksTheEnginesRepositoryInTheCache) {
    testing::TempFolder temp;
    ModelCache cache(temp / "models");
    const std::string repo = ModelChecksums::repository(Engine::translation);
    fs::path folder = cache.folder(repo);
    testing::writeFile(folder / "config.json", "{}");
    ModelChecksums::Table table{{repo, {{"config.json", sha256sum(folder / "config.json")}}}};
    EXPECT_NO_THROW(ModelChecksums::verify(Engine::translation, table, cache));
    EXPECT_THROW(ModelChecksums::verify(Engine::advancedTranslation, table, cache), FileError);  // not downloaded

    // A model the replay names is checked against its own entry; one the table does not list is
    // refused without its folder being touched.
    testing::writeFile(cache.folder("someone/their-model") / "weights.bin", "w");
    // Unlike verifyFolder, which deletes files its table does not list, the check of a repository
    // without an entry must leave its files in place: there is nothing to judge them by.
    EXPECT_THROW(ModelChecksums::verifyNamed("someone/their-model", table, cache), ModelChecksums::NotListed);
    EXPECT_TRUE(fs::exists(cache.folder("someone/their-model") / "weights.bin"));
    ModelChecksums::Table listed{
        {"someone/their-model", {{"weights.bin", sha256sum(cache.folder("someone/their-model") / "weights.bin")}}}};
    EXPECT_NO_THROW(ModelChecksums::verifyNamed("someone/their-model", listed, cache));
    testing::writeFile(cache.folder("someone/their-model") / "weights.bin", "changed");
    EXPECT_THROW(ModelChecksums::verifyNamed("someone/their-model", listed, cache), ModelChecksums::Failure);
    EXPECT_THROW(ModelChecksums::verify(Engine::highPerformanceTranslation, table, cache), FileError);
}

TEST(ModelChecksums, TheBuiltInTableListsEveryModelFileOfTheRelease) {
    const auto& table = ModelChecksums::table();
    ASSERT_EQ(table.size(), 7u);
    // The counts add up to 16 + 27 + 6 + 12 + 6 + 6 + 10 = 83, so a change to one of them also
    // changes the total expected below.
    const std::pair<Engine, std::size_t> counts[] = {{Engine::speech, 16},
                                                     {Engine::whisperSpeech, 27},
                                                     {Engine::voiceDetection, 6},
                                                     {Engine::speakerSeparation, 12},
                                                     {Engine::translation, 6},
                                                     {Engine::advancedTranslation, 6},
                                                     {Engine::highPerformanceTranslation, 10}};
    std::size_t total = 0;
    for (auto [engine, count] : counts) {
        auto repos = ModelChecksums::repos(engine);
        ASSERT_EQ(repos.size(), 1u);
        EXPECT_TRUE(RepositoryId::isValid(repos[0])) << repos[0];
        ASSERT_TRUE(table.count(repos[0]));
        EXPECT_EQ(table.at(repos[0]).size(), count) << rawValue(engine);
        total += table.at(repos[0]).size();
        for (const auto& [path, digest] : table.at(repos[0]))
            EXPECT_TRUE(digest.empty() || digest.size() == 64) << path;
    }
    EXPECT_EQ(total, 83u);
    auto madlad = ModelChecksums::files(Engine::translation);
    EXPECT_EQ(madlad, (std::vector<std::string>{"config.json", "int4/config.json", "int4/model.safetensors",
                                                "int4/special_tokens_map.json", "int4/tokenizer.json",
                                                "int4/tokenizer_config.json"}));
    auto sortformer = ModelChecksums::files(Engine::speakerSeparation);
    EXPECT_TRUE(
        std::count(sortformer.begin(), sortformer.end(), "Sortformer_streaming.mlmodelc/model1/weights/1-weight.bin"));

    // The release data names exactly these files.
    auto data = nlohmann::json::parse(files::read(fs::path(CANTAVO_SOURCE_DIR) / "data/model-checksums.json"));
    // The loop runs from the table to the data, so a repository found only in the data would not
    // show here. The next test covers that by expecting 7 repositories in the same file, as many
    // as the table has.
    for (const auto& [repo, digests] : table) {
        ASSERT_TRUE(data.contains(repo)) << repo;
        std::set<std::string> listed;
        for (const auto& [path, digest] : data[repo]["files"].items()) listed.insert(path);
        std::set<std::string> expected;
        for (const auto& [path, digest] : digests) expected.insert(path);
        EXPECT_EQ(listed, expected) << repo;
    }
}

// Release data of the wrong form is refused by the build, naming the entry, and by the reader the
// application uses, never left to fail with a type error at run time.
TEST(ModelChecksums, ReleaseDataOfTheWrongFormIsRefusedNamingTheEntry) {
    struct Case {
        const char* fixture;
        const char* buildText;
        const char* readText;
    };
    const Case cases[] = {
        {"min-revision-number", "the revision of cantavo-models/silero-vad-v6.2.1-coreml is not text",
         "The revision of cantavo-models/silero-vad-v6.2.1-coreml in the model checksums is not text."},
        {"min-digest-null", "the digest of cantavo-models/silero-vad-v6.2.1-coreml: config.json is not text",
         "The digest of cantavo-models/silero-vad-v6.2.1-coreml: config.json in the model checksums is not 64 "
         "hexadecimal digits."},
    };
    testing::TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const fs::path input = testing::fixturePath(std::string("hostile/checksums/") + c.fixture);
        // The -D definitions have to stand before -P, or the CMake script does not see them.
        auto build = runProcess({"cmake", "-DINPUT=" + input.string(), "-DOUTPUT=" + (temp / "out.cpp").string(), "-P",
                                 std::string(CANTAVO_SOURCE_DIR) + "/src/engines/EmbedChecksums.cmake"});
        EXPECT_NE(build.exitCode, 0);
        // CMake wraps its messages: read them as one line.
        std::string said;
        // Each run of spaces and line breaks becomes one space, and a run at the start is dropped,
        // so the expected text is found wherever CMake breaks the line.
        for (char ch : build.errorText) {
            if (ch == '\n' || ch == ' ') {
                if (!said.empty() && said.back() != ' ') said += ' ';
            } else {
                said += ch;
            }
        }
        EXPECT_NE(said.find(c.buildText), std::string::npos) << build.errorText;
        EXPECT_FALSE(fs::exists(temp / "out.cpp"));
        try {
            ModelChecksums::readReleaseData(testing::readFile(input));
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), c.readText);
        }
    }
    // The release's own data reads, with its revisions.
    auto data =
        ModelChecksums::readReleaseData(testing::readFile(fs::path(CANTAVO_SOURCE_DIR) / "data/model-checksums.json"));
    EXPECT_EQ(data.digests.size(), 7u);
    EXPECT_EQ(data.revisions.at("cantavo-models/silero-vad-v6.2.1-coreml"), "main");
}

}  // namespace
}  // namespace cantavo
