// The pack the build seals into the executable, and the tool that seals it.
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>

#include "PackFixtures.h"
#include "core/Process.h"
#include "core/Settings.h"
#include "language/BuiltInPack.h"
#include "language/CurrentLanguagePack.h"
#include "language/PackKeys.h"
#include "language/TranscriptCorrector.h"
#include "support/BuiltInPack.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

LanguagePackFile::Contents builtInContents() {
    auto file = builtin::languagePackFile();
    return LanguagePackFile::open(LanguagePackFile::Bytes(file.begin(), file.end()), packkeys::publishingKey(),
                                  std::nullopt);
}

TEST(BuiltInPack, OpensWithTheKeysTheBuildMade) {
    // The build's keys are the defaults of the application properties.
    const auto properties = AppProperties::installed();
    EXPECT_EQ(packkeys::publishingKey(properties).size(), 44u);
    EXPECT_FALSE(packkeys::keyRing(properties).empty());

    // The application's holder opens it as its built-in and current pack.
    const CurrentLanguagePack& packs = CurrentLanguagePack::shared();
    EXPECT_EQ(packs.builtInFailure(), std::nullopt);
    auto pack = packs.builtIn();
    EXPECT_EQ(pack->id, "cantavo");
    EXPECT_EQ(pack->source, LanguagePack::Source::builtIn);
    EXPECT_EQ(pack->layers, (std::vector<std::string>{"core"}));
    EXPECT_EQ(packs.current(), pack);
    EXPECT_EQ(packs.logSummary(), "cantavo 1.0, built in, layers core; core pack for Korean and English sermons");
    EXPECT_FALSE(LanguagePack::isOrdered(LanguagePack::appVersion(), pack->minAppVersion));
}

TEST(BuiltInPack, IsTheSealedFormOfTheReadableSource) {
    EXPECT_EQ(builtInContents(), LanguagePackWriter::readFolder(fs::path(CANTAVO_SOURCE_DIR) / "data/language-pack"));
}

TEST(BuiltInPack, CarriesEveryPromptTheTranslatorUses) {
    // clang-format off
    const std::map<std::string, std::vector<std::string>> placeholders = {
        {"system.base", {"{from}", "{to}"}},
        {"domain.english.interpreted", {}},
        {"domain.english.plain", {}},
        {"domain.sermon", {"{english}"}},
        {"target.japanese", {}},
        {"target.chinese", {}},
        {"target.spanish", {}},
        {"target.portuguese", {}},
        {"notes.hebrew", {}},
        {"notes.sermon.english", {}},
        {"notes.sermon.other", {"{to}"}},
        {"notes.names.english", {}},
        {"notes.names.other", {"{to}"}},
        {"context.intro", {}},
        {"context.continues", {}},
        {"retry.leftKorean", {"{leftKorean}", "{to}"}},
        {"retry.addedBook", {}},
        {"retry.changedNumbers", {}},
        {"retry.incomplete", {"{incompleteAttempt}"}},
    };
    // clang-format on
    auto pack = testing::builtInPack();
    for (const auto& [key, names] : placeholders) {
        const std::string text = pack->prompt(key);
        EXPECT_FALSE(text.empty()) << key;
        for (const auto& name : names) EXPECT_NE(text.find(name), std::string::npos) << key << " lacks " << name;
    }
    EXPECT_EQ(pack->prompt("system.base", {{"from", "Korean"}, {"to", "English"}}).find('{'), std::string::npos);
}

TEST(BuiltInPack, ChapterCountsOfTheSixtySixBooks) {
    auto pack = testing::builtInPack();
    ASSERT_EQ(pack->chapterCounts.size(), 66u);
    int chapters = 0;
    for (const auto& [name, count] : pack->chapterCounts) chapters += count;
    EXPECT_EQ(chapters, 1189);
    const std::map<std::string, int> samples = {{"창세기", 50},   {"사무엘상", 31},    {"시편", 150},
                                                {"아가서", 8},    {"예레미야애가", 5}, {"요엘", 3},
                                                {"요한복음", 21}, {"요한삼서", 1},     {"요한계시록", 22}};
    for (const auto& [name, count] : samples) EXPECT_EQ(pack->chapterCounts.at(name), count) << name;
}

TEST(BuiltInPack, VocabularyLeavesRoomForTheUsersTerms) {
    auto pack = testing::builtInPack();
    EXPECT_FALSE(pack->vocabulary.empty());
    EXPECT_LT(pack->vocabulary.size(), 20u);
    EXPECT_FALSE(pack->hebrewNotes.empty());
    EXPECT_FALSE(pack->sermonNotes.empty());
    EXPECT_FALSE(pack->bibleNameNotes.empty());
}

TEST(BuiltInPack, CorrectsBookNamesTermsAndNumbers) {
    TranscriptCorrector corrector;
    corrector.setPack(testing::builtInPack());
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"요한 복음 삼장 십육정 말씀을 봅시다", "요한복음 3장 16절 말씀을 봅시다"},
        {"고린도 전서 십삼장", "고린도전서 13장"},
        {"갈라디어서 오장 이십이절", "갈라디아서 5장 22절"},
        {"베시록 이십이장", "계시록 22장"},
        {"성염 충만", "성령 충만"},
        {"할래루야 아맨", "할렐루야 아멘"},
        {"open your bible to philippines 4", "open your bible to Philippians 4"},
        {"the holy spirit and jesus christ", "the Holy Spirit and Jesus Christ"},
        {"이 구절에서 천사장이 말합니다", "이 구절에서 천사장이 말합니다"},
        {"사업 회계 보고", "사업 회계 보고"},
    };
    // clang-format on
    for (const auto& [text, expected] : rows) EXPECT_EQ(corrector.correctLine(text, 1).text, expected) << text;
    // A topic: repentance talk turns 회계 into 회개.
    corrector.recent.clear();
    corrector.correctLine("우리의 죄를 고백합시다", 2);
    EXPECT_EQ(corrector.correctLine("진정한 회계가 필요합니다", 3).text, "진정한 회개가 필요합니다");
}

TEST(PackTool, SealsTheSourceWithTheGivenKeys) {
    const std::string tool = CANTAVO_PACK_TOOL;
    ASSERT_TRUE(fs::exists(tool));
    testing::TempFolder folder;
    // The RFC 8032 test 1 key.
    testing::writeFile(folder / "key.pem",
                       "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
                       "-----END PRIVATE KEY-----\n");
    const std::string publicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    const auto key = crypto::randomBytes(32);
    testing::writeFile(folder / "ring", "# keys\nfirst:" + base64::encode(key) +
                                            "\nsecond:" + base64::encode(crypto::randomBytes(32)) + "\n");
    const std::string source = std::string(CANTAVO_SOURCE_DIR) + "/data/language-pack";

    auto printed = runProcess({tool, "public-key", "--signing-key", (folder / "key.pem").string()});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(printed.output, publicKey + "\n");

    auto sealed = runProcess({tool, "seal", source, "--signing-key", (folder / "key.pem").string(), "--key-ring",
                              (folder / "ring").string(), "--out", (folder / "p.cvpack").string()});
    ASSERT_EQ(sealed.exitCode, 0) << sealed.errorText;
    EXPECT_TRUE(sealed.output.empty());
    const std::string file = testing::readFile(folder / "p.cvpack");
    LanguagePackFile::Bytes bytes(file.begin(), file.end());
    // Sealed with the ring's first key.
    EXPECT_EQ(LanguagePackFile::open(bytes, publicKey, key, {}), LanguagePackWriter::readFolder(source));

    auto opened = runProcess({tool, "open", (folder / "p.cvpack").string(), "--public-key", publicKey, "--key-ring",
                              (folder / "ring").string()});
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_EQ(opened.output, "cantavo 1.0, layers core\n");

    // Failures name the problem, never a key.
    auto wrongKey = runProcess({tool, "open", (folder / "p.cvpack").string(), "--public-key",
                                base64::encode(crypto::ed25519PublicKey(crypto::generateEd25519Seed())), "--key-ring",
                                (folder / "ring").string()});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_EQ(wrongKey.errorText, "cantavo-pack: The language pack is not signed with Cantavo's publishing key.\n");
    auto noKey = runProcess({tool, "seal", source, "--signing-key", (folder / "key.pem").string(), "--key-ring",
                             (folder / "ring").string(), "--key-id", "third", "--out", (folder / "q.cvpack").string()});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_EQ(noKey.errorText, "cantavo-pack: The key ring has no key third.\n");
    EXPECT_FALSE(fs::exists(folder / "q.cvpack"));
    EXPECT_EQ(runProcess({tool, "seal"}).exitCode, 2);
}

}  // namespace
}  // namespace cantavo
