#include "pipeline/checks/BorrowedWords.h"

#include <gtest/gtest.h>

#include "core/Text.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/EnglishWords.h"
#include "support/HostileTexts.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using namespace BorrowedWords;
using CaptionWords::CaptionPair;

const std::vector<TargetLanguage> kOtherTargets = {TargetLanguage::korean, TargetLanguage::japanese,
                                                   TargetLanguage::chinese, TargetLanguage::spanish,
                                                   TargetLanguage::portuguese};

EnglishWords dictionary(std::initializer_list<std::string> words) {
    return EnglishWords(std::unordered_set<std::string>(words));
}

TEST(BorrowedWords, OnlyEnglishCaptionsAreChecked) {
    const auto words = dictionary({"amen"});
    const std::vector<CaptionPair> recent = {{"전혀 다른 말", "Forgiveness brings healing and freedom"}};
    for (auto target : kOtherTargets) {
        EXPECT_FALSE(borrowsFromUnrelated("Forgiveness brings healing and freedom", "오늘 아침", recent, target));
        EXPECT_FALSE(borrowsFromRecent("healing freedom forgiveness brings", "", {"healing freedom"}, target));
        EXPECT_EQ(borrowedInterpreterWord("Nicodemus came", {"Nicodemus came at night"}, target, "", &words),
                  std::nullopt);
    }
}

TEST(BorrowedWords, FromAnUnrelatedLine) {
    struct Row {
        std::string name;
        std::string caption;
        std::string source;
        std::vector<CaptionPair> recent;
        bool borrowed;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // Stems compare on their first five characters: forgiveness and forgiven are one stem, so two
        // of the four stems (50 %) stand in the earlier caption.
        {"shared stems", "Forgiveness brings healing and freedom", "오늘 아침 날씨가 좋네요",
         {{"모세가 광야에서", "He was forgiven and it brings joy"}},
         true},
        {"one stem only", "Forgiveness brings healing and freedom", "오늘 아침 날씨가 좋네요",
         {{"모세가 광야에서", "He was forgiven with joy"}},
         false},
        // Exactly two content stems are too few to judge, even both borrowed.
        {"two stems", "Forgiveness brings it", "오늘 아침 날씨가 좋네요",
         {{"모세가 광야에서", "forgiveness brings"}},
         false},
        // Words any sermon line repeats are no content stems.
        {"stop words", "Chapter verse, think right? Isn't it", "오늘 아침 날씨가 좋네요",
         {{"모세가 광야에서", "chapter verse think right isn't"}},
         false},
        // The earlier line is related: its Korean shares a meaningful syllable pair.
        {"related source", "Forgiveness brings healing and freedom", "용서는 치유를 줍니다",
         {{"용서를 받은 사람", "He was forgiven and it brings joy"}},
         false},
        // Pairs that stand in almost every Korean line (우리, 하나님 ...) relate nothing.
        {"filler pairs only", "Forgiveness brings healing and freedom", "이제 우리 하나님께",
         {{"우리는 이제 하나님을", "He was forgiven and it brings joy"}},
         true},
        // A source of fillers only: stem overlap alone decides.
        {"filler source", "Forgiveness brings healing and freedom", "우리",
         {{"우리", "He was forgiven and it brings joy"}},
         true},
        {"no recent lines", "Forgiveness brings healing and freedom", "오늘", {}, false},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(borrowsFromUnrelated(row.caption, row.source, row.recent, TargetLanguage::english), row.borrowed)
            << row.name;
    }
}

TEST(BorrowedWords, RetryFromRecentCaptions) {
    const std::string first = "The Lord is my shepherd";
    const std::vector<std::string> recent = {"Moses crossed the desert", "water from the rock"};
    // Four new words (crossed, desert, green, pastures), two from the recent captions: exactly half.
    EXPECT_TRUE(borrowsFromRecent("The Lord is my shepherd, crossed desert green pastures", first, recent,
                                  TargetLanguage::english));
    // Three new words (crossed, green, pastures), one from the recent captions.
    EXPECT_FALSE(
        borrowsFromRecent("The Lord is my shepherd, crossed green pastures", first, recent, TargetLanguage::english));
    // Only two new words, whatever their origin.
    EXPECT_FALSE(borrowsFromRecent("The Lord is my shepherd, crossed desert", first, recent, TargetLanguage::english));
    EXPECT_FALSE(borrowsFromRecent("The Lord is my shepherd, crossed desert green pastures", first, {},
                                   TargetLanguage::english));
}

TEST(BorrowedWords, InterpreterWord) {
    const auto words = dictionary({"grace", "came", "night", "the", "said"});
    const std::vector<std::string> interpreter = {"Nicodemus came at night, said Grace.", "Then Al and lord Zacchaeus"};
    struct Row {
        std::string name;
        std::string caption;
        std::string supported;
        std::optional<std::string> word;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"first in caption order", "Zacchaeus and Nicodemus came", "그가 왔다", "Zacchaeus"},
        // An ordinary dictionary word of the interpreter's lines is no borrowing.
        {"dictionary word", "Grace came at night", "그가 왔다", std::nullopt},
        // The source, its domain text or a matching Bible-name note vouches for the word.
        {"vouched by a note", "Nicodemus came", "니고데모가 왔다\n\n니고데모 = Nicodemus", std::nullopt},
        {"vouched for one", "Nicodemus met Zacchaeus", "Zacchaeus", "Nicodemus"},
        // Candidates need more than two letters and a capital: Al and lord never count.
        {"short and lower case", "Al saw the lord", "", std::nullopt},
        // Spelled exactly as in the interpreter's lines.
        {"case differs", "NICODEMUS came", "", std::nullopt},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(borrowedInterpreterWord(row.caption, interpreter, TargetLanguage::english, row.supported, &words),
                  row.word)
            << row.name;
    }
    EXPECT_EQ(borrowedInterpreterWord("Nicodemus came", interpreter, TargetLanguage::english, "", nullptr),
              std::nullopt);
    // An empty dictionary vouches for nothing: every candidate counts.
    const EnglishWords none(std::unordered_set<std::string>{});
    EXPECT_EQ(borrowedInterpreterWord("Grace came", interpreter, TargetLanguage::english, "", &none), "Grace");
    EXPECT_EQ(borrowedInterpreterWord("Grace came", {}, TargetLanguage::english, "", &none), std::nullopt);
}

TEST(BorrowedWords, LongestCommonRun) {
    using V = std::vector<std::string>;
    EXPECT_EQ(CaptionWords::longestCommonRun(V{"a", "b", "c"}, V{"x", "b", "c"}), 2u);
    EXPECT_EQ(CaptionWords::longestCommonRun(V{}, V{"a"}), 0u);
    EXPECT_EQ(CaptionWords::longestCommonRun(V{"a"}, V{}), 0u);
    EXPECT_EQ(CaptionWords::longestCommonRun(V{"a", "b", "a", "b", "c"}, V{"b", "a", "b", "c", "a"}), 4u);
    EXPECT_EQ(CaptionWords::longestCommonRun(std::vector<int>{1, 2, 3}, std::vector<int>{4, 5}), 0u);
}

TEST(BorrowedWords, SharedTables) {
    EXPECT_EQ(CaptionWords::commonWords().size(), 64u);
    EXPECT_TRUE(CaptionWords::commonWords().contains("doe"));
    EXPECT_EQ(CaptionWords::borrowingStopWords().size(), 5u);
    EXPECT_EQ(CaptionWords::fillerPairs().size(), 33u);
    EXPECT_TRUE(CaptionWords::fillerPairs().contains("나님"));
    EXPECT_EQ(CaptionWords::names().size(), 10u);
    EXPECT_EQ(CaptionWords::letterWords("Jesus' 12 disciples—Peter,John"),
              (std::vector<std::string>{"Jesus", "disciples", "Peter", "John"}));
}

TEST(EnglishWords, ReadsWordListsRegionsAndBooks) {
    testing::TempFolder folder;
    const auto words = folder.path() / "words";
    const auto names = folder.path() / "propernames";
    const auto broken = folder.path() / "broken";
    testing::writeFile(words, "Grace\nshepherd\n\nAaron's\n");
    testing::writeFile(names, "Zacchaeus\n");
    testing::writeFile(broken, "Nicodemus\n\xff\xfe\n");

    const auto dictionary =
        EnglishWords::load({words, folder.path() / "missing", broken, names}, {"Genesis", "Song", "Corinthians"});
    ASSERT_NE(dictionary, nullptr);
    for (const char* word : {"grace", "shepherd", "aaron's", "zacchaeus", "genesis", "song", "corinthians",
                             "philippines", "korea", "united", "states"}) {
        EXPECT_TRUE(dictionary->contains(word)) << word;
    }
    // A file that is not UTF-8 is skipped whole; letters only come from region and book names.
    EXPECT_FALSE(dictionary->contains("nicodemus"));
    EXPECT_FALSE(dictionary->contains("Grace"));
    EXPECT_FALSE(dictionary->contains(""));

    EXPECT_EQ(EnglishWords::load({folder.path() / "missing", broken}, {"Genesis"}), nullptr);
    EXPECT_EQ(EnglishWords::systemFiles(),
              (std::vector<std::filesystem::path>{"/usr/share/dict/words", "/usr/share/dict/propernames"}));
}

TEST(BorrowedWords, SupportFromPackNotes) {
    LanguagePackFile::Contents contents;
    contents.id = "test";
    contents.version = "1";
    LanguagePackFile::Layer layer;
    layer.name = "notes";
    layer.bibleNameNotes = {{"모세", "<note moses>"},
                            {"니고데모", "<note nicodemus>"},
                            {"여호수아", "<note joshua>"},
                            // A pattern that backtracks without end on a run of a's.
                            {"(a+)+b", "<note slow>"}};
    contents.layers.push_back(layer);
    const LanguagePack pack(contents, LanguagePack::Source::downloaded);

    const std::string source = "모세와 니고데모 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!";
    EXPECT_EQ(interpreterWordSupport(source, "<domain>", pack), source + "\n<domain>\n<note moses>\n<note nicodemus>");
    EXPECT_EQ(interpreterWordSupport("여호수아", std::nullopt, pack), "여호수아\n\n<note joshua>");
    EXPECT_EQ(interpreterWordSupport("", std::nullopt, LanguagePack()), "\n");
}

TEST(BorrowedWordsHostile, DefinedAnswersOnAnyText) {
    const auto words = dictionary({"amen", "god"});
    for (const auto& hostile : testing::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string& text = hostile.text;
        const std::vector<CaptionPair> pairs = {{text, text}};
        borrowsFromUnrelated(text, text, pairs, TargetLanguage::english);
        // A caption's words are never new beyond itself.
        EXPECT_FALSE(borrowsFromRecent(text, text, {text}, TargetLanguage::english));
        const auto word = borrowedInterpreterWord(text, {text}, TargetLanguage::english, "", &words);
        if (word) {
            EXPECT_TRUE(text::isValidUtf8(*word));
        }
        // Vouched for by itself, nothing is borrowed.
        EXPECT_EQ(borrowedInterpreterWord(text, {text}, TargetLanguage::english, text, &words), std::nullopt);
        EXPECT_TRUE(text::isValidUtf8(interpreterWordSupport(text, text, LanguagePack())));
    }
}

}  // namespace
}  // namespace cantavo
