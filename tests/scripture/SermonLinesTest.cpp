// Lines of a sermon through the transcript corrector with the Bible Lookup steps and a real
// scripture recogniser: the verses they name, the readings they show, the queue entries they make
// and the lines the recogniser echoes.
#include <gtest/gtest.h>

#include <functional>

#include "HeardScriptureFixtures.h"
#include "language/TranscriptCorrector.h"
#include "scripture/BibleLookupSteps.h"
#include "scripture/BibleQueue.h"

namespace cantavo {
namespace {

using Language = BibleLibrary::Language;

// Keeps every echoed line for the length of a test.
class Echoes {
public:
    std::function<void(const std::string&)> sink() {
        return [lines = lines_](const std::string& line) { lines->push_back(line); };
    }
    std::vector<std::string> take() { return std::exchange(*lines_, {}); }

private:
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

class SermonLines : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::shared_ptr<const BibleLibrary> library = testing::sermonLibrary(folder / "Bibles");
    Echoes echoes;

    TranscriptCorrector corrector(bool queues) {
        TranscriptCorrector c(std::make_shared<BibleLookupSteps>([](const std::string&) {}, echoes.sink()));
        c.setPack(testing::builtInPack());
        c.bible = std::make_shared<HeardScripture>(
            library, true, std::nullopt, std::nullopt, queues, testing::builtInPack(), [](const std::string&) {},
            echoes.sink());
        return c;
    }
    std::string verse(Language language, int book, int chapter, int number) {
        auto found = library->verses(*library->version(language, std::nullopt), book, chapter, {number, number});
        return found.empty() ? "" : found.front().text;
    }
};

std::vector<std::string> references(const std::vector<ScriptureMention>& mentions) {
    std::vector<std::string> out;
    for (const auto& m : mentions) out.push_back(m.reference);
    return out;
}

TEST_F(SermonLines, AKoreanSermonInCaptions) {
    TranscriptCorrector c = corrector(false);
    auto named = c.correctLine("오늘 본문은 요한복음 3장 16절 말씀입니다", 30);
    EXPECT_EQ(references(named.mentions), std::vector<std::string>{"요한복음 3:16"});
    EXPECT_EQ(named.mentions[0].korean, "요한복음 3:16 " + verse(Language::korean, 43, 3, 16));
    EXPECT_EQ(echoes.take(),
              (std::vector<std::string>{"Bible Lookup: 요한복음 3:16-18 loaded from 개역한글, WEB",
                                        "Bible Lookup: 요한복음 3:16 shown on mention (개역한글, WEB)"}));

    // Read aloud while the mention is on screen: the line only repeats it.
    const std::string reading = verse(Language::korean, 43, 3, 16);
    auto repeated = c.correctLine(reading, 40);
    EXPECT_EQ(repeated.text, reading);
    ASSERT_TRUE(repeated.repeats);
    EXPECT_EQ(repeated.repeats->reference(), "요한복음 3:16");

    auto next = c.correctLine("17절 말씀도 보겠습니다", 60);
    EXPECT_EQ(references(next.mentions), std::vector<std::string>{"요한복음 3:17"});
    echoes.take();

    // Misheard, after the mention has gone: the caption is the verse's wording.
    std::string misheard = reading;
    misheard.replace(misheard.find("멸망치 않고"), std::string("멸망치 않고").size(), "멸망치 안코");
    auto read = c.correctLine(misheard, 400);
    EXPECT_EQ(read.text, reading);
    EXPECT_FALSE(read.repeats);
    EXPECT_EQ(echoes.take(), std::vector<std::string>{"Bible Lookup: the line reads 요한복음 3:16 (개역한글)"});

    // Half a verse, misheard, and what the preacher says after it.
    auto half = c.correctLine("하나님이 세상을 이처럼 사랑하사 독생사를 주셨으니 아멘", 410);
    EXPECT_EQ(half.text, "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 아멘");
}

TEST_F(SermonLines, AnEnglishSermonInCaptions) {
    TranscriptCorrector c = corrector(false);
    auto named = c.correctLine("Let us read John 3:16 together", 10);
    EXPECT_EQ(references(named.mentions), std::vector<std::string>{"요한복음 3:16"});
    EXPECT_EQ(named.mentions[0].english, "John 3:16 " + verse(Language::english, 43, 3, 16));

    auto repeated = c.correctLine(verse(Language::english, 43, 3, 16), 20);
    ASSERT_TRUE(repeated.repeats);

    // Read with a word misheard: the caption is the English wording, never the Korean one.
    std::string reading = verse(Language::english, 43, 3, 17);
    std::string misheard = reading;
    misheard.replace(misheard.find("world"), 5, "word");
    auto read = c.correctLine(misheard, 30);
    EXPECT_EQ(read.text, reading);
    EXPECT_EQ(echoes.take().back(), "Bible Lookup: the line reads 요한복음 3:17 (개역한글)");
}

TEST_F(SermonLines, AtTheMicrophoneNamedVersesGoToTheQueue) {
    TranscriptCorrector c = corrector(true);
    BibleQueue queue;
    std::vector<std::string> log;
    queue.log = [&](const std::string& line) { log.push_back(line); };
    for (auto [line, at] : std::vector<std::pair<std::string, double>>{{"오늘 본문은 요한복음 3장 16절 말씀입니다", 30},
                                                                       {"그리고 17절을 보면", 150},
                                                                       {"고린도 13장 4절", 160},
                                                                       {"Romans 8:28", 170}}) {
        for (const auto& m : c.correctLine(line, at).mentions)
            queue.add(m.book, m.chapter, {m.verses.first, m.verses.second}, BibleQueue::Origin::named, m.check);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Bible Lookup: 요한복음 3:16 queued (named)",
                                             "Bible Lookup: 요한복음 3:17 queued (named), to check",
                                             "Bible Lookup: 고린도전서 13:4 queued (named), to check",
                                             "Bible Lookup: 고린도후서 13:4 queued (named), to check",
                                             "Bible Lookup: 로마서 8:28 queued (named)"}));
    // A reading in queue mode is shown in the verse's wording, not kept as a repeat.
    auto read = c.correctLine(verse(Language::korean, 45, 8, 28), 180);
    EXPECT_FALSE(read.repeats);
}

}  // namespace
}  // namespace cantavo
