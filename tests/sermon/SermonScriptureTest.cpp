// The transcript corrector with the prepared sermon: verses of the service and lines of the
// liturgy read aloud are captioned in their wording.
#include "sermon/SermonScripture.h"

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "language/TranscriptCorrector.h"
#include "sermon/PreparedSermon.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

// A recogniser the corrector holds; the steps below never look inside it.
int recogniser;
std::shared_ptr<HeardScripture> aRecogniser() {
    return std::shared_ptr<HeardScripture>(std::shared_ptr<int>(), reinterpret_cast<HeardScripture*>(&recogniser));
}

// The Bible lookup's own steps, as the scripture recogniser gives them.
struct Lookup : ScriptureSteps {
    mutable std::vector<std::string> calls;
    std::optional<VerseReading> reading;
    bool shown = false;

    std::set<int> books(const std::string& text, const LanguagePack&) const override {
        calls.push_back("books " + text);
        return {};
    }
    std::string dropUnexplained(const std::string&, const std::set<int>&, const std::string& proposed,
                                const LanguagePack&) const override {
        return proposed;
    }
    std::vector<std::string> passages(const PreparedSermon&) const override { return {}; }
    std::vector<ScriptureMention> hear(HeardScripture&, const std::string&, double,
                                       const std::vector<std::string>& passages, const std::string&,
                                       const std::set<int>&) const override {
        std::string names;
        for (const auto& p : passages) names += p + ";";
        calls.push_back("hear " + names);
        ScriptureMention mention;
        mention.reference = "요한복음 3:3";
        return {mention};
    }
    std::optional<VerseReading> readAloud(const std::string& text, double, const PreparedSermon* prep,
                                          HeardScripture* bible, const LanguagePack&) const override {
        calls.push_back(std::string("read ") + text + (prep ? " prep" : "") + (bible ? " bible" : ""));
        return reading;
    }
    std::string reference(const VerseMatch& match) const override { return "lookup " + match.reference(); }
    bool readsShown(HeardScripture&, const VerseMatch& match, double at) const override {
        calls.push_back("shown " + match.reference() + " at " + std::to_string(static_cast<int>(at)));
        return shown;
    }
};

class SermonScriptureTest : public ::testing::Test {
protected:
    // The empty pack: no rules, and no chapter counts.
    std::shared_ptr<const LanguagePack> pack = std::make_shared<const LanguagePack>();
    std::vector<std::string> logged;
    std::shared_ptr<const PreparedSermon> prep =
        std::make_shared<const PreparedSermon>(PreparedSermon::make(testing::outline(), LanguagePack()));

    TranscriptCorrector corrector(std::shared_ptr<const ScriptureSteps> lookup = nullptr) {
        TranscriptCorrector out(std::make_shared<SermonScripture>(
            std::move(lookup), [this](const std::string& line) { logged.push_back(line); }));
        out.setPack(pack);
        out.prep = prep;
        return out;
    }
};

// John 3:3 as a recogniser hears it: a few syllables wrong and a word of the preacher's after it.
const std::string kMisheard =
    "예수께서 대답하여 가라사대 진실로 진실로 네게 이르노니 사람이 거듭 나지 아니하면 하나님에 나라를 볼 수 없는 니라 "
    "아멘";
const std::string kJohn33 =
    "예수께서 대답하여 가라사대 진실로 진실로 네게 이르노니 사람이 거듭나지 아니하면 하나님의 나라를 볼 수 없느니라";

TEST_F(SermonScriptureTest, AServiceVerseReadAloudIsCaptionedInItsWording) {
    auto c = corrector();
    const auto corrected = c.correctLine(kMisheard, 120);
    EXPECT_EQ(corrected.text, kJohn33);  // a whole reading is the verse's wording alone
    EXPECT_EQ(corrected.repeats, nullptr);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Bible Lookup: the line reads 요한복음 3:3 (sermon prep); shown in its wording"});

    // Half of the verse: only the part the line covers.
    const auto half = c.correctLine("예수께서 대답하여 가라사대 진실로 진실로 네게 이르노니 사람이 거듭 나지", 130);
    EXPECT_EQ(half.text, "예수께서 대답하여 가라사대 진실로 진실로 네게 이르노니 사람이 거듭나지");

    // A line that reads no verse stays as it was.
    EXPECT_EQ(c.correctLine("오늘 우리는 니고데모의 이야기를 함께 나눕니다", 140).text,
              "오늘 우리는 니고데모의 이야기를 함께 나눕니다");
    EXPECT_EQ(logged.size(), 2u);
}

// The fields of a file cut at form feeds.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t cut = text.find('\f'); cut != std::string::npos; cut = text.find('\f', start)) {
        out.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

// A passage pasted without spaces between its words (as some PDFs and pages give it) and a line
// that reads part of it: the reading falls inside one run of letters, which holds no whole word
// to show, and the words the preacher read stay as heard.
TEST_F(SermonScriptureTest, AReadingInsideOneRunOfLettersKeepsTheHeardWords) {
    const auto fields = fieldsOf(testing::readFixture("hostile/sermon-reading/sermon-reading-empty-caption.txt"));
    ASSERT_EQ(fields.size(), 4u);  // notes, Korean passage, English passage, the heard line
    prep = std::make_shared<const PreparedSermon>(
        PreparedSermon::make(testing::prepOf(fields[0], fields[1], fields[2]), LanguagePack()));
    ASSERT_EQ(prep->verses.size(), 1u);
    auto c = corrector();
    EXPECT_EQ(c.correctLine(fields[3], 10).text, fields[3]);
    EXPECT_TRUE(logged.empty());
}

TEST_F(SermonScriptureTest, PartialReadingsOfAPassageWithAndWithoutSpaces) {
    const std::string spaced =
        "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 영생을 얻게 하려 "
        "하심이라";
    std::string unspaced = spaced;
    std::erase(unspaced, ' ');
    struct Case {
        const std::string* verse;
        std::string heard;
        std::string caption;
    };
    for (const Case& c : {
             // With spaces: the words of the verse the line covers, in the verse's wording.
             Case{&spaced, "하나님이 세상을 이처럼 사랑하사", "하나님이 세상을 이처럼 사랑하사"},
             Case{&spaced, "하나님이 세상을 이처럼 사량하사 독생자를", "하나님이 세상을 이처럼 사랑하사 독생자를"},
             Case{&spaced, "세상을 이처럼 사랑하사 독생자를", "세상을 이처럼 사랑하사 독생자를"},
             Case{&spaced, "세상을 이처럼 사랑하사 독생자를 주셨으니 아멘",
                  "세상을 이처럼 사랑하사 독생자를 주셨으니 아멘"},
             Case{&spaced, "멸망하지 않고 영생을 얻게 하려 하심이라", "멸망하지 않고 영생을 얻게 하려 하심이라"},
             // Without spaces the verse is one run of letters: a reading that ends inside it keeps
             // the heard words ...
             Case{&unspaced, "하나님이 세상을 이처럼 사랑하사", "하나님이 세상을 이처럼 사랑하사"},
             Case{&unspaced, "하나님이 세상을 이처럼 사량하사 독생자를", "하나님이 세상을 이처럼 사량하사 독생자를"},
             Case{&unspaced, "세상을 이처럼 사랑하사 독생자를", "세상을 이처럼 사랑하사 독생자를"},
             Case{&unspaced, "세상을 이처럼 사랑하사 독생자를 주셨으니 아멘",
                  "세상을 이처럼 사랑하사 독생자를 주셨으니 아멘"},
             // ... and one that reaches its end takes the run whole, as a first word cut by the
             // reading is.
             Case{&unspaced, "멸망하지 않고 영생을 얻게 하려 하심이라", unspaced},
         }) {
        prep = std::make_shared<const PreparedSermon>(
            PreparedSermon::make(testing::prepOf("", "요한복음 3:16 " + *c.verse, ""), LanguagePack()));
        auto corrector = this->corrector();
        EXPECT_EQ(corrector.correctLine(c.heard, 10).text, c.caption)
            << c.heard << (c.verse == &spaced ? "" : " (without spaces)");
    }
}

TEST(SermonScripture, AMatchIsNamedByWhoMadeIt) {
    const SermonScripture::Log ignore = [](const std::string&) {};
    VerseMatch match;
    match.verses = {PreparedVerse{"요한복음", 3, 16, "하나님이", std::nullopt},
                    PreparedVerse{"요한복음", 3, 17, "하나님이", std::nullopt}};
    const auto lookup = std::make_shared<Lookup>();
    EXPECT_EQ(SermonScripture(lookup, ignore).reference(match), "요한복음 3:16-17");
    EXPECT_EQ(SermonScripture(nullptr, ignore).reference(match), "요한복음 3:16-17");
    match.source = "개역개정";
    EXPECT_EQ(SermonScripture(lookup, ignore).reference(match), "lookup 요한복음 3:16-17");
    EXPECT_EQ(SermonScripture(nullptr, ignore).reference(match), "요한복음 3:16-17");
}

TEST_F(SermonScriptureTest, TheLiturgyOnlyWhileAPreparedSermonIsInUse) {
    const std::string creed = "전능하사 천지를 만드신 하나님 아버지를 내가 믿사 오며";
    auto c = corrector();
    EXPECT_EQ(c.correctLine(creed, 10).text, "전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며");
    EXPECT_EQ(logged.back(), "Bible Lookup: the line reads 사도신경 (liturgy); shown in its wording");

    c.prep.reset();
    EXPECT_EQ(c.correctLine(creed, 20).text, creed);
    EXPECT_EQ(c.correctLine(kMisheard, 30).text, kMisheard);
}

TEST_F(SermonScriptureTest, TheBibleLookupsStepsComeBetween) {
    auto lookup = std::make_shared<Lookup>();
    auto c = corrector(lookup);
    c.bible = aRecogniser();

    // A service verse: the lookup is not asked for a reading, only whether its verses are shown.
    auto read = c.correctLine(kMisheard, 50);
    EXPECT_EQ(read.text, kJohn33);
    ASSERT_EQ(read.mentions.size(), 1u);
    EXPECT_EQ(read.mentions[0].reference, "요한복음 3:3");
    EXPECT_EQ(lookup->calls.back(), "shown 요한복음 3:3 at 50");
    EXPECT_NE(std::find(lookup->calls.begin(), lookup->calls.end(), "hear 요한복음 3:1-8;로마서 8:1-2;"),
              lookup->calls.end());

    // Shown a moment ago: the heard words stay and the line is a repeat.
    lookup->shown = true;
    auto repeat = c.correctLine(kMisheard, 60);
    EXPECT_EQ(repeat.text, kMisheard);
    ASSERT_TRUE(repeat.repeats);
    EXPECT_EQ(repeat.repeats->reference(), "요한복음 3:3");

    // No service verse: the lookup's own verses, then the liturgy.
    lookup->calls.clear();
    lookup->reading = VerseReading{nullptr, false, "시편 말씀"};
    EXPECT_EQ(c.correctLine("여호와는 나의 목자시니 내게 부족함이 없도다", 70).text, "시편 말씀");
    EXPECT_EQ(lookup->calls.back(), "read 여호와는 나의 목자시니 내게 부족함이 없도다 bible");
    lookup->reading.reset();
    lookup->shown = false;
    EXPECT_EQ(c.correctLine("하늘에 계신 우리 아버지 여", 80).text, "하늘에 계신 우리 아버지여");
    EXPECT_EQ(lookup->calls.back(), "shown 주기도문 at 80");
}

TEST_F(SermonScriptureTest, WithoutTheBibleLookupTheBooksComeFromTheBookGuess) {
    SermonScripture steps(nullptr, [](const std::string&) {});
    EXPECT_EQ(steps.books("요한복음 3장 16절", *pack), std::set<int>{43});
    EXPECT_EQ(steps.passages(*prep), prep->passages);
    EXPECT_FALSE(steps.readAloud("여호와는 나의 목자시니 내게 부족함이 없도다", 1, nullptr, nullptr, *pack));
}

}  // namespace
}  // namespace cantavo
