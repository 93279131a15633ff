#include "pipeline/checks/CaptionChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/Text.h"
#include "support/HostileTexts.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using namespace CaptionChecks;
using CaptionWords::CaptionPair;

TEST(CaptionClean, WrappersBracketsAndLoops) {
    struct Row {
        std::string raw;
        std::string cleaned;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // Curly double quotation marks around straight single ones: both layers go.
        {"  “'Grace to you.'”\n", "Grace to you."},
        // The reverse nesting loses only the outer layer: the pairs are tried in a fixed order.
        {"'“Grace to you.”'", "“Grace to you.”"},
        {"\"Peace be with you\"", "Peace be with you"},
        {"「平安があるように」", "平安があるように"},
        {"\" spaced \"", "spaced"},
        // Square brackets go anywhere, their content stays.
        {"He [Jesus] said [to them]", "He Jesus said to them"},
        // A lone quotation mark, or one that is the whole text, stays.
        {"\"Grace to you", "\"Grace to you"},
        {"\"", "\""},
        {"'", "'"},
        {"Amen amen amen amen amen amen", "Amen"},
        {"", ""},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(clean(row.raw), row.cleaned) << row.raw;
}

TEST(CaptionClean, LoopAtTheEnd) {
    struct Row {
        std::string text;
        std::string collapsed;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // Six repetitions of one word, in any letter case, are cut after the first; five stay.
        {"We praise you, Lord Lord LORD lord Lord lord", "We praise you, Lord"},
        {"We praise you, Lord Lord LORD lord Lord", "We praise you, Lord Lord LORD lord Lord"},
        // Four repetitions of a two-word phrase whose last word carries a comma: cut after the first
        // phrase, the comma becoming an ellipsis.
        {"He said holy God, holy God, holy God, holy God,", "He said holy God…"},
        // A loop followed by the first word of one more repetition is still cut ...
        {"and we sing and we sing and we sing and we sing and", "and we sing"},
        // ... a loop followed by other words is not.
        {"and we sing and we sing and we sing and we sing to the Lord",
         "and we sing and we sing and we sing and we sing to the Lord"},
        // What is left after the last whole repetition may be any beginning of the phrase.
        {"a b c a b c a b c a b c a b", "a b c"},
        {"a b c a b c a b c a b c b", "a b c a b c a b c a b c b"},
        // The loop may start late, and the first start that makes one wins.
        {"x y a b a b a b a b a", "x y a b"},
        {"x y y y y y y y", "x y"},
        // Three repetitions of a phrase are no loop; the spacing of an untouched text stays.
        {"go  on go on go on", "go  on go on go on"},
        // Punctuation is looked through when words are compared, and a phrase of only
        // punctuation is no loop.
        {"Yes! yes, YES. yes yes? Yes", "Yes!"},
        {"- - - - - - -", "- - - - - - -"},
        {"", ""},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(collapseLoops(row.text), row.collapsed) << row.text;
}

TEST(CaptionUsable, RulesInOrder) {
    struct Row {
        std::string caption;
        std::string source;
        bool usable;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"God so loved the world.", "하나님이 세상을 사랑하사", true},
        {"", "말씀", false},
        {"  \n\t", "말씀", false},
        // Talking about the input instead of translating it.
        {"I'm sorry, but the provided text is not coherent.", "음 그", false},
        {"The text appears to be incomplete.", "그래서", false},
        {"This cannot be translated.", "음", false},
        {"Please provide the full sentence.", "음", false},
        {"It sounds like speech recognition picked up noise.", "음", false},
        // Only a remark in parentheses, with or without a final mark.
        {"(laughter)", "하하", false},
        {" (inaudible). ", "음", false},
        {"(laughter)!", "하하", false},
        {"(laughter) Amen.", "하하 아멘", true},
        // An apology is a translation only when the speaker apologised.
        {"I'm sorry.", "오늘 날씨가 좋네요", false},
        {"I am sorry for being late.", "늦어서 죄송합니다", true},
        {"I apologise to you all.", "여러분께 사과드립니다", true},
        {"i apologize", "용서해 주세요", true},
        {"I'm sorry.", "정말 미안해요", true},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(usable(row.caption, row.source), row.usable) << row.caption;
}

TEST(CaptionWords, KoreanSentenceEnd) {
    EXPECT_TRUE(endsKoreanSentence("그렇게 말씀하셨습니다.”"));
    EXPECT_TRUE(endsKoreanSentence("사랑하셨다.\" "));
    EXPECT_TRUE(endsKoreanSentence("그렇죠)"));
    EXPECT_TRUE(endsKoreanSentence("어디로 갑니까?"));
    EXPECT_FALSE(endsKoreanSentence("그리고"));
    EXPECT_FALSE(endsKoreanSentence("”) ]"));
    EXPECT_FALSE(endsKoreanSentence(""));
}

TEST(CaptionWords, TokensAndPairs) {
    EXPECT_EQ(CaptionWords::wordTokens("Churches, pass and was"),
              (std::vector<std::string>{"churche", "pass", "and", "was"}));
    // A four-letter contraction ending in s loses it like a plural.
    EXPECT_EQ(CaptionWords::wordTokens("It's GOD's 3 sons—don't"),
              (std::vector<std::string>{"it'", "god'", "3", "son", "don't"}));
    EXPECT_EQ(CaptionWords::syllablePairs("요한 3장! 요한"), (CaptionWords::StringSet{"3장", "요한", "장요", "한3"}));
    EXPECT_TRUE(CaptionWords::syllablePairs("가 abc").empty());
    EXPECT_EQ(hangulCount("하나님 God ㅎㅎ"), 3u);
}

TEST(CaptionLeaks, TooLongByTargetAndSpokenLanguage) {
    // Ten content characters of Korean.
    const std::string source = "하나님의 크신 사랑이다";
    ASSERT_EQ(contentLength(source), 10u);
    struct Row {
        TargetLanguage target;
        SourceLanguage from;
        std::size_t captionLength;
        bool fires;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // 4.5 x 10 = 45 characters are allowed for English, 46 are too long.
        {TargetLanguage::english, SourceLanguage::korean, 45, false},
        {TargetLanguage::english, SourceLanguage::korean, 46, true},
        // A short source is measured as 10 characters at least.
        {TargetLanguage::japanese, SourceLanguage::korean, 25, false},
        {TargetLanguage::japanese, SourceLanguage::korean, 26, true},
        {TargetLanguage::spanish, SourceLanguage::korean, 51, true},
        {TargetLanguage::portuguese, SourceLanguage::korean, 50, false},
        // Korean captions of Korean speech have no length check.
        {TargetLanguage::korean, SourceLanguage::korean, 500, false},
        // Auto-detect: the source is Korean.
        {TargetLanguage::chinese, SourceLanguage::autoDetect, 21, true},
        {TargetLanguage::chinese, SourceLanguage::autoDetect, 20, false},
    };
    // clang-format on
    for (const auto& row : rows) {
        LeakContext line{source, row.from, row.target, std::nullopt, {}, {}};
        const auto fired = leakChecks(std::string(row.captionLength, 'a'), line);
        EXPECT_EQ(!fired.empty() && fired[0] == LeakCheck::tooLong, row.fires)
            << rawValue(row.target) << " " << row.captionLength;
    }

    // English speech into Korean: 0.95 times the source.
    const std::string english = "This is a longer sentence of English words";  // 35 content characters
    LeakContext korean{english, SourceLanguage::english, TargetLanguage::korean, std::nullopt, {}, {}};
    EXPECT_TRUE(leakChecks(std::string(33, 'a'), korean).empty());
    EXPECT_EQ(leakChecks(std::string(34, 'a'), korean), std::vector<LeakCheck>{LeakCheck::tooLong});

    // A source that continues an unfinished Korean sentence may carry the words before it.
    LeakContext continued{source, SourceLanguage::korean, TargetLanguage::english, "우리가 함께 읽을", {}, {}};
    EXPECT_TRUE(leakChecks(std::string(60, 'a'), continued).empty());
    continued.previous = "우리가 함께 읽었습니다.";
    EXPECT_FALSE(leakChecks(std::string(60, 'a'), continued).empty());
}

TEST(CaptionLeaks, RepeatsRecentOutput) {
    const std::string shared = "가나다라마바사아자차카타";  // 12 characters
    const std::vector<std::string> recent = {"전혀 다른 문장", "거너 가나다라 마바사아 자차카타 더"};
    EXPECT_TRUE(repeatsRecentOutput("파하" + shared + ".", recent, TargetLanguage::korean));
    EXPECT_FALSE(repeatsRecentOutput("파하" + shared.substr(0, shared.size() - 3), recent, TargetLanguage::korean));
    EXPECT_TRUE(repeatsRecentOutput("파하" + shared, recent, TargetLanguage::japanese));

    // Other targets compare word tokens: six shared in a row fire, five do not.
    const std::vector<std::string> english = {"For God so loved the world that he gave"};
    EXPECT_TRUE(repeatsRecentOutput("Yes, God so loved the world that we sing", english, TargetLanguage::english));
    EXPECT_FALSE(repeatsRecentOutput("Yes, God so loved the world and we sing", english, TargetLanguage::english));
    EXPECT_FALSE(repeatsRecentOutput("God so loved the world that he gave", {}, TargetLanguage::spanish));
}

TEST(CaptionLeaks, RewordsRecentAndLineBreaks) {
    const std::string caption = "Moses lifted the bronze serpent in the wilderness for healing";
    const std::vector<CaptionPair> recent = {
        {"모세가 광야에서 놋뱀을 들었습니다", "Moses lifted the bronze serpent in the wilderness"}};
    EXPECT_TRUE(rewordsRecent(caption, "오늘 아침 날씨가 참 맑고 좋네요", recent, TargetLanguage::english));
    // The same story told again is no rewording.
    EXPECT_FALSE(rewordsRecent(caption, "모세가 광야에서 놋뱀을 들어 올렸습니다", recent, TargetLanguage::english));
    EXPECT_FALSE(rewordsRecent(caption, "오늘 아침 날씨가 참 맑고 좋네요", recent, TargetLanguage::spanish));
    // Fewer than five content words.
    EXPECT_FALSE(rewordsRecent("Moses lifted the bronze serpent", "오늘 아침", recent, TargetLanguage::english));

    struct Row {
        std::string source;
        std::string output;
        bool adds;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"한 줄", "One line", false},
        {"한 줄", "One\nline", true},
        {"한 줄\n두 줄", "One\r\nTwo", false},
        {"한 줄", "One\n\n", false},
        {"", "One line", false},
        {"", "One\u2028line", true},
        {"하나\n둘", "One\nTwo\rThree", true},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(addsLineBreaks(row.source, row.output), row.adds) << row.output;
}

TEST(CaptionLeaks, DroppedNames) {
    struct Row {
        std::string source;
        std::string caption;
        bool drops;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"필리핀에서 온 선교사입니다", "A missionary from the Philippines.", false},
        {"필리핀에서 온 선교사입니다", "The Filipinos sent a missionary.", false},
        {"필리핀에서 온 선교사입니다", "A missionary from abroad.", true},
        {"일론머스크가 말했습니다", "Elon Musk said so.", false},
        {"일론 머스크가 말했습니다", "A rich man said so.", true},
        {"페니키아 사람들", "The Phoenicians", false},
        {"월드컵을 보면서", "While watching the World Cup", false},
        {"그냥 평범한 문장", "Just a plain sentence", false},
    };
    // clang-format on
    for (const auto& row : rows) {
        EXPECT_EQ(dropsName(row.caption, row.source), row.drops) << row.caption;
        LeakContext line{row.source, SourceLanguage::korean, TargetLanguage::english, std::nullopt, {}, {}};
        EXPECT_EQ(leakChecks(row.caption, line) == std::vector<LeakCheck>{LeakCheck::dropsNames}, row.drops);
        line.target = TargetLanguage::spanish;
        EXPECT_TRUE(leakChecks(row.caption, line).empty()) << "names are checked for English captions only";
    }
}

TEST(CaptionLeaks, ChecksInOrderAndTheNote) {
    LeakContext line{"필리핀", SourceLanguage::korean, TargetLanguage::english, std::nullopt, {}, {}};
    line.recentOutputs = {"one two three four five six seven"};
    const std::string caption = "one two three four five six seven eight\nnine ten eleven twelve thirteen";
    const auto fired = leakChecks(caption, line);
    EXPECT_EQ(fired, (std::vector<LeakCheck>{LeakCheck::tooLong, LeakCheck::repeatsRecent, LeakCheck::lineBreaks,
                                             LeakCheck::dropsNames}));

    LeakNote note{fired, LeakNote::Kept::retry};
    EXPECT_EQ(note.description(), "too long + repeats recent + line breaks + drops names; kept retry");
    EXPECT_EQ((LeakNote{{LeakCheck::rewords}, LeakNote::Kept::empty}).description(), "rewords; kept empty");
    EXPECT_EQ(fromRaw<LeakCheck>("drops names"), LeakCheck::dropsNames);
    EXPECT_EQ(fromRaw<LeakCheck>("Too long"), std::nullopt);
    EXPECT_EQ(fromRaw<LeakNote::Kept>("first"), LeakNote::Kept::first);
}

TEST(CaptionLeaks, SpokenLanguage) {
    EXPECT_EQ(spokenLanguage(SourceLanguage::autoDetect, "하나님의 사랑"), SourceLanguage::korean);
    EXPECT_EQ(spokenLanguage(SourceLanguage::koreanInterpreted, "God is love"), SourceLanguage::english);
    EXPECT_EQ(spokenLanguage(SourceLanguage::englishInterpreted, "하나님"), SourceLanguage::englishInterpreted);
    EXPECT_EQ(spokenLanguage(SourceLanguage::korean, "God is love"), SourceLanguage::korean);
}

TEST(CaptionChecksHostile, DefinedAnswersOnAnyText) {
    for (const auto& hostile : testing::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string& text = hostile.text;
        const std::string cleaned = clean(text);
        EXPECT_TRUE(text::isValidUtf8(cleaned));
        EXPECT_TRUE(text::isValidUtf8(collapseLoops(text)));
        EXPECT_EQ(usable(text, text), !text::trimmed(text).empty());
        endsKoreanSentence(text);
        // The recent lines are of ordinary length: comparing runs costs the product of the lengths.
        const std::vector<std::string> recent = {"", "오늘 우리가 함께 읽을 말씀은 요한복음 3장 16절입니다"};
        for (auto target : {TargetLanguage::english, TargetLanguage::korean}) {
            LeakContext line{text, SourceLanguage::autoDetect, target, text, recent, {{text, text}, {"", ""}}};
            const auto fired = leakChecks(text, line);
            // A caption has no more lines than the line it was made from.
            EXPECT_EQ(std::count(fired.begin(), fired.end(), LeakCheck::lineBreaks), 0);
        }
        EXPECT_EQ(repeatsRecentOutput(text, {text}, TargetLanguage::english),
                  CaptionWords::wordTokens(text).size() > 5);
    }
    EXPECT_EQ(clean("\xff\"Grace\xfe\""), "\xEF\xBF\xBD\"Grace\xEF\xBF\xBD\"");
    EXPECT_EQ(clean("\"\xff\""), "\xEF\xBF\xBD");
}

// Kept hostile model answers (the answer, the line it was made for and an earlier line, apart by
// NUL bytes): a looping answer is cut to its first sentence, and ill-formed bytes become U+FFFD.
TEST(CaptionChecksHostile, KeptAnswers) {
    auto fields = [](const std::string& name) {
        const std::string input = testing::readFixture("hostile/captions/" + name);
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t cut; (cut = input.find('\0', from)) != std::string::npos; from = cut + 1)
            out.push_back(input.substr(from, cut - from));
        out.push_back(input.substr(from));
        return out;
    };
    const auto loop = fields("slow-answer-loops-400-times");
    ASSERT_EQ(loop.size(), 3u);
    EXPECT_EQ(collapseLoops(loop[0]), "God is love.");
    EXPECT_EQ(clean(loop[0]), "God is love.");
    const auto bad = fields("min-ill-formed-answer-huge-numbers");
    ASSERT_EQ(bad.size(), 3u);
    const std::string caption = clean(bad[0]);
    EXPECT_TRUE(text::isValidUtf8(caption));
    EXPECT_EQ(caption.find('['), std::string::npos);
    for (const auto& [answer, source, earlier] :
         {std::tuple(loop[0], loop[1], loop[2]), std::tuple(bad[0], bad[1], bad[2])}) {
        const LeakContext line{source,    SourceLanguage::autoDetect, TargetLanguage::english, earlier,
                               {earlier}, {{earlier, earlier}}};
        const auto fired = leakChecks(clean(answer), line);
        EXPECT_EQ(std::count(fired.begin(), fired.end(), LeakCheck::lineBreaks), 0);
    }
}

}  // namespace
}  // namespace cantavo
