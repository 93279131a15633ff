// Lines of a Korean sermon from a scripted recognizer through the pipeline engine, with the real
// scripture recogniser over a Korean Bible the test makes and the built-in English Bible: in queue
// mode each named verse is a verse event for the operator's queue; in caption mode it is a verse
// line in the Bible's wording with the English Bible's caption.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PipelineFixtures.h"
#include "pipeline/HeardScriptureMatcher.h"
#include "scripture/BibleLookupSteps.h"
#include "scripture/HeardScriptureFixtures.h"

namespace cantavo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::EngineRig;
using testing::says;
using testing::utterances;

// Keeps every line the recognisers and the scripture steps echo for the length of a test.
class Echoes {
public:
    // The returned function captures this, so the Echoes object must outlive whatever holds the
    // sink. As a fixture member it does: each test's rig is a local and is destroyed first.
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard guard(lock_);
            lines_.push_back(line);
        };
    }
    // Hands out a copy made under the lock, so a test can search it while a sink may still be
    // appending.
    std::vector<std::string> lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Keeps the order and any duplicates of the matching events, so a test can check the exact
// sequence of verses while ignoring events of other kinds.
std::vector<std::string> verseEvents(const std::vector<std::string>& described) {
    std::vector<std::string> out;
    for (const auto& event : described)
        if (event.starts_with("verse: ")) out.push_back(event);
    return out;
}

class VersesNamed : public ::testing::Test {
protected:
    testing::TempFolder folder;
    // Must stay declared after folder: members are initialised in declaration order, and this
    // initialiser uses folder.
    std::shared_ptr<const BibleLibrary> library = testing::sermonLibrary(folder / "Bibles");
    Echoes echoes;

    // Scripts three utterances that cover two ways of naming a verse: the first and third give
    // book, chapter and verse, while the second gives only verse 17. The rig is returned listening
    // but not started, so each test can choose its Bible mode with useBible before calling start.
    std::unique_ptr<EngineRig> sermon() {
        auto rig = std::make_unique<EngineRig>(
            std::vector<testing::ScriptedUtterance>{says("오늘 본문은 요한복음 3장 16절 말씀입니다"),
                                                    says("17절도 함께 보겠습니다"),
                                                    says("로마서 8장 28절 말씀을 읽겠습니다")},
            false, utterances(3),
            EngineRig::Options{nullptr, std::make_shared<BibleLookupSteps>([](const std::string&) {}, echoes.sink())});
        rig->listen();
        return rig;
    }
    // Asks for the one-verse range from number to number and takes its first entry. The library
    // must have a version in that language and the verse must exist in it, since neither result is
    // checked before use.
    std::string verse(BibleLibrary::Language language, int book, int chapter, int number) {
        return library->verses(*library->version(language, std::nullopt), book, chapter, {number, number}).front().text;
    }
};

TEST_F(VersesNamed, InQueueModeEachNamedVerseIsAVerseEvent) {
    auto rig = sermon();
    // The final true selects queue mode; the caption test passes false there and is otherwise set
    // up the same way.
    rig->engine->useBible(std::make_shared<HeardScriptureMatcher::Library>(library, rig->pack, echoes.sink()), true,
                          std::nullopt, std::nullopt, true);
    rig->engine->start(rig->run(SourceLanguage::korean, TargetLanguage::english));
    rig->feed(160);
    rig->idle();
    // The bare "17절" is expected as 요한복음 3:17, so book and chapter carry over from the utterance
    // before it. ElementsAre also fixes the order and rules out a repeated verse event.
    EXPECT_THAT(verseEvents(rig->described()),
                ElementsAre("verse: 요한복음 3:16", "verse: 요한복음 3:17", "verse: 로마서 8:28"));
    // Only verse 16 was named, yet the echo reports 3:16-18 loaded from both Bibles.
    EXPECT_THAT(echoes.lines(), Contains("Bible Lookup: 요한복음 3:16-18 loaded from 개역한글, WEB"));
}

TEST_F(VersesNamed, InCaptionModeANamedVerseIsAVerseLineInTheBiblesWording) {
    auto rig = sermon();
    rig->engine->useBible(std::make_shared<HeardScriptureMatcher::Library>(library, rig->pack, echoes.sink()), true,
                          std::nullopt, std::nullopt, false);
    rig->engine->start(rig->run(SourceLanguage::korean, TargetLanguage::english));
    rig->feed(160);
    rig->idle();
    using Language = BibleLibrary::Language;
    // Takes the expected wording from the library itself, so the test holds no second copy of the
    // verse text.
    auto korean = [&](const std::string& reference, int book, int chapter, int number) {
        return reference + " " + verse(Language::korean, book, chapter, number);
    };
    // The suffix credits the lookup in the English Bible, where the captions of spoken sentences
    // carry T1.
    auto english = [&](const std::string& reference, int book, int chapter, int number) {
        return reference + " " + verse(Language::english, book, chapter, number) + " [Bible Lookup (WEB), 0 ms, , -]";
    };
    EXPECT_THAT(
        rig->described(),
        ::testing::UnorderedElementsAre(
            "line#1: 오늘 본문은 요한복음 3장 16절 말씀입니다", "line#2: " + korean("요한복음 3:16", 43, 3, 16),
            "translated#1: en: 오늘 본문은 요한복음 3장 16절 말씀입니다 [T1, 0 ms, , -]",
            "translated#2: " + english("John 3:16", 43, 3, 16), "line#3: 17절도 함께 보겠습니다",
            "line#4: " + korean("요한복음 3:17", 43, 3, 17), "translated#3: en: 17절도 함께 보겠습니다 [T1, 0 ms, , -]",
            "translated#4: " + english("John 3:17", 43, 3, 17), "line#5: 로마서 8장 28절 말씀을 읽겠습니다",
            "line#6: " + korean("로마서 8:28", 45, 8, 28),
            "translated#5: en: 로마서 8장 28절 말씀을 읽겠습니다 [T1, 0 ms, , -]",
            "translated#6: " + english("Romans 8:28", 45, 8, 28)));
    // In this mode the echo names just the mentioned verse, with both Bibles it was shown from.
    EXPECT_THAT(echoes.lines(), Contains("Bible Lookup: 요한복음 3:16 shown on mention (개역한글, WEB)"));
}

}  // namespace
}  // namespace cantavo
