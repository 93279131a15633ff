// The Bible files of the group in use, the version shown per language and the verse queue's
// lookup and display, over Bible databases the test writes with sqlite3 and the built-in English
// Bible.
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "TestServices.h"
#include "controller/ControllerLinks.h"
#include "display/WorshipLyricsSource.h"
#include "feed/StreamFeedMirror.h"
#include "scripture/BibleLibrary.h"
#include "scripture/BibleVersePresenter.h"
#include "scripture/ScriptureFixtures.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;
using testing::VerseRow;
using Language = BibleLibrary::Language;

// A verse display that keeps what it was given.
class KeptDisplay : public BibleVersePresenter {
public:
    std::optional<std::string> show(const BibleVerseContent& content) override {
        shown.push_back(content);
        return "Projector 2";
    }
    void hide() override { ++hides; }
    std::vector<BibleVerseContent> shown;
    int hides = 0;
};

struct BibleRig {
    explicit BibleRig(ControllerRig::Options options = {}) : rig(std::move(options)) {
        groups->active = "g1";
        groups->folder = "Youth";
        rig.services.groups = groups;
        rig.adjust = [this](CantavoViewModel::Context& context) {
            context.builtInBible = BibleLibrary::builtInImage();
            context.verseDisplay = display;
        };
    }
    // The group's Korean Bible has John 3:16-17; the shared folder's has John 3:16-18.
    void writeBibles() {
        testing::writeBible(groupBibles / "개역개정.bdb", {{43, 3, 16, "하나님이 세상을 이처럼 사랑하사"},
                                                           {43, 3, 17, "하나님이 그 아들을 세상에 보내신 것은"}});
        testing::writeBible(sharedBibles / "새번역.bdb", {{43, 3, 16, "하나님이 세상을 이처럼 사랑하셔서"},
                                                          {43, 3, 17, "하나님이 아들을 세상에 보내신 것은"},
                                                          {43, 3, 18, "아들을 믿는 사람은 심판을 받지 않는다"}});
    }
    ControllerRig rig;
    std::shared_ptr<testing::TestGroups> groups = std::make_shared<testing::TestGroups>(rig.temp / "Documents");
    std::shared_ptr<KeptDisplay> display = std::make_shared<KeptDisplay>();
    fs::path groupBibles = rig.temp / "Documents" / "Youth" / "Bibles";
    fs::path sharedBibles = rig.temp / "Documents" / "Bibles";
};

std::vector<CantavoViewModel::BibleFile> files(std::initializer_list<std::pair<const char*, Language>> list) {
    std::vector<CantavoViewModel::BibleFile> out;
    for (const auto& [name, language] : list) out.push_back({name, language});
    return out;
}

TEST(BibleWiring, TheGroupsFilesThenTheSharedOnesThenTheBuiltInEnglishBible) {
    BibleRig b;
    b.writeBibles();
    // The files hold what the test wrote, as an outside reader sees them.
    EXPECT_EQ(testing::sqlite(b.sharedBibles / "새번역.bdb", "SELECT count(*) FROM Bible WHERE book = 43;"), "3\n");
    auto& c = b.rig.make();
    int told = 0;
    auto watch = c.bibleFiles().changed.connect([&](const auto&) { ++told; });
    c.refreshBibleFiles();
    EXPECT_EQ(c.bibleFiles().get(),
              files({{"개역개정", Language::korean}, {"새번역", Language::korean}, {"WEB", Language::english}}));
    EXPECT_EQ(c.bibleNames(Language::korean), (std::vector<std::string>{"개역개정", "새번역"}));
    EXPECT_EQ(c.shownBible(Language::korean), "개역개정");
    EXPECT_EQ(c.shownBible(Language::english), "WEB");
    // Observers hear every refresh, also of an unchanged list.
    c.refreshBibleFiles();
    EXPECT_EQ(told, 2);
}

TEST(BibleWiring, WithoutFilesNoVersionIsShownAndNoTextIsRead) {
    BibleRig b;
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    EXPECT_TRUE(c.bibleFiles().get().empty());
    EXPECT_EQ(c.shownBible(Language::korean), std::nullopt);
    EXPECT_EQ(c.shownBible(Language::english), std::nullopt);
    ASSERT_TRUE(c.bibleQueue().lookup);
    const auto texts = c.bibleQueue().lookup->text(43, 3, {16, 16});
    EXPECT_EQ(texts.korean, std::nullopt);
    EXPECT_EQ(texts.english, std::nullopt);
    EXPECT_EQ(c.bibleQueue().lookup->verseCount(43, 3), 0);
}

TEST(BibleWiring, ARemovedStoredVersionFallsBackToTheFirstAndStaysStored) {
    BibleRig b;
    b.writeBibles();
    b.rig.settings->setString("bibleShown.ko.g1", "옛번역");
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    EXPECT_EQ(c.shownBible(Language::korean), "개역개정");
    EXPECT_EQ(b.rig.settings->string("bibleShown.ko.g1"), "옛번역");
}

TEST(BibleWiring, AChoiceIsKeptUnderTheGroupsKeyAndLoggedWhileASessionRuns) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    c.refreshBibleFiles();

    c.showBible("새번역", Language::korean);
    EXPECT_EQ(c.shownBible(Language::korean), "새번역");
    EXPECT_EQ(b.rig.settings->string("bibleShown.ko.g1"), "새번역");
    EXPECT_FALSE(b.rig.settings->contains("bibleShown.ko"));
    EXPECT_TRUE(b.rig.logStarting("Bible Lookup: Korean Bible is now").empty());  // no session runs

    ControllerProbe::setRunning(c, true);
    c.showBible("개역개정", Language::korean);
    EXPECT_TRUE(b.rig.logHas("Bible Lookup: Korean Bible is now 개역개정"));

    // The version already shown: nothing written, nothing logged.
    b.rig.settings->remove("bibleShown.ko.g1");
    c.showBible("개역개정", Language::korean);
    EXPECT_FALSE(b.rig.settings->contains("bibleShown.ko.g1"));
    EXPECT_EQ(b.rig.logStarting("Bible Lookup: Korean Bible is now").size(), 1u);
    ControllerProbe::setRunning(c, false);

    // A refresh reads the choices of the group in use again.
    b.rig.settings->setString("bibleShown.ko.g1", "새번역");
    c.refreshBibleFiles();
    EXPECT_EQ(c.shownBible(Language::korean), "새번역");
}

TEST(BibleWiring, TheQueueReadsWholeRangesOfTheShownVersions) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    const auto& lookup = *c.bibleQueue().lookup;

    struct Case {
        VerseRange verses;
        std::optional<std::string> korean;
        bool english;
    };
    const Case cases[] = {
        {{16, 17}, "하나님이 세상을 이처럼 사랑하사 하나님이 그 아들을 세상에 보내신 것은", true},
        {{16, 18}, std::nullopt, true},  // the shown Korean version lacks verse 18
        {{17, 17}, "하나님이 그 아들을 세상에 보내신 것은", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.verses.upper);
        const auto texts = lookup.text(43, 3, k.verses);
        EXPECT_EQ(texts.korean, k.korean);
        EXPECT_EQ(texts.english.has_value(), k.english);
    }
    // The built-in English Bible has the whole chapter: its count is the largest.
    EXPECT_GE(lookup.verseCount(43, 3), 36);

    // Another version shown reads the range whole.
    c.showBible("새번역", Language::korean);
    EXPECT_EQ(lookup.text(43, 3, {18, 18}).korean, "아들을 믿는 사람은 심판을 받지 않는다");
}

// A session's own library: the church's Korean files with the built-in English Bible; a line of an
// English sermon naming a verse queues it with both texts.
TEST(BibleWiring, AnEnglishSermonLineNamingAVerseQueuesItWithTheBuiltInEnglishText) {
    ControllerRig::Options options;
    options.voice = testing::spoken(1);
    options.utterances = {testing::says("Turn with me to John chapter three verse sixteen.")};
    options.scripture = true;
    BibleRig b(std::move(options));
    b.writeBibles();
    auto& c = b.rig.make();
    b.rig.loadEngines();
    c.setSourceLanguage(SourceLanguage::english);
    c.start(true);
    ASSERT_TRUE(c.isRunning());
    EXPECT_TRUE(b.rig.logHas(
        "Bible Lookup: on; files: 개역개정 (Korean), 새번역 (Korean), WEB (English); shown: 개역개정, WEB"));
    EXPECT_TRUE(b.rig.logHas("Bible Lookup: no English Bible file; using WEB"));

    b.rig.speak(1.6);
    b.rig.idle();
    ASSERT_EQ(c.bibleQueue().items().size(), 1u);
    const BibleQueue::Item& item = c.bibleQueue().items()[0];
    EXPECT_EQ(item.origin, BibleQueue::Origin::named);
    EXPECT_EQ(item.englishReference(), "John 3:16");
    EXPECT_EQ(item.korean, "하나님이 세상을 이처럼 사랑하사");
    ASSERT_TRUE(item.english);
    EXPECT_TRUE(item.english->starts_with("For God so loved the world")) << *item.english;
    c.stop();
    b.rig.idle();
}

TEST(BibleWiring, TheLiveVerseGoesOnTheVerseDisplayAndComesOff) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    c.bibleQueue().show(43, 3, 16, std::nullopt);
    ASSERT_EQ(b.display->shown.size(), 1u);
    EXPECT_EQ(c.bibleQueue().liveDisplay(), "Projector 2");
    c.bibleQueue().hide();
    EXPECT_EQ(b.display->hides, 1);
}

// The stream feed's verse leads with the spoken language's block, so a change of From alone while
// a verse is live gives the feed a new verse.
TEST(BibleWiring, TheStreamFeedsLiveVerseFollowsTheSpokenLanguage) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    // Portuguese captions are offered for every spoken language: only From changes.
    c.setSourceLanguage(SourceLanguage::korean);
    c.setTargetLanguage(TargetLanguage::portuguese);
    StoredWorshipLyrics worship(*b.rig.settings);
    std::vector<ProjectorFeedState> published;
    StreamFeedMirror mirror(b.rig.executor, c, worship, *b.rig.settings, Seconds(StreamFeedMirror::kHoldSeconds),
                            nullptr, [&](const ProjectorFeedState& state) { published.push_back(state); });
    mirror.start();
    c.bibleQueue().show(43, 3, 16, std::nullopt);
    b.rig.executor.runUntilIdle();
    auto firstReference = [&]() -> std::string {
        if (published.empty() || !published.back().verse || published.back().verse->blocks.empty()) return "none";
        return published.back().verse->blocks.front().reference;
    };
    EXPECT_EQ(firstReference(), "\uC694\uD55C\uBCF5\uC74C 3:16");  // 요한복음 3:16

    c.setSourceLanguage(SourceLanguage::english);
    b.rig.executor.runUntilIdle();
    EXPECT_EQ(c.targetLanguage(), TargetLanguage::portuguese);
    EXPECT_EQ(firstReference(), "John 3:16");
    ASSERT_TRUE(published.back().verse);
    EXPECT_EQ(published.back().verse, c.bibleVerse());
    mirror.stop();
}

// The verse queue belongs to Audio Input captions: switching the input to a web video or a media
// file takes the live verse off the verse display, even when that input was already chosen.
TEST(BibleWiring, LeavingTheMicrophoneTakesTheLiveVerseOffTheDisplay) {
    struct Case {
        const char* name;
        InputMode before;
        InputMode after;
        bool hidden;
    };
    const Case cases[] = {
        {"to a web video", InputMode::microphone, InputMode::youtube, true},
        {"to a media file", InputMode::microphone, InputMode::mediaFile, true},
        {"a web video again", InputMode::youtube, InputMode::youtube, true},
        {"the microphone again", InputMode::microphone, InputMode::microphone, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BibleRig b;
        b.writeBibles();
        auto& c = b.rig.make();
        c.refreshBibleFiles();
        c.setInputMode(k.before);
        c.bibleQueue().show(43, 3, 16, std::nullopt);
        ASSERT_TRUE(c.bibleQueue().live());
        ASSERT_TRUE(c.bibleVerse());
        c.setInputMode(k.after);
        EXPECT_EQ(c.bibleQueue().live().has_value(), !k.hidden);
        EXPECT_EQ(c.bibleVerse().has_value(), !k.hidden);  // as the stream feed reads it
        EXPECT_EQ(b.display->hides, k.hidden ? 1 : 0);
        EXPECT_EQ(b.rig.logHas("Bible Lookup: verse hidden"), k.hidden);
    }
}

TEST(BibleWiring, BibleLookupChangesAreStoredAndOnlyLoggedWhileASessionRuns) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    c.refreshBibleFiles();
    c.bibleQueue().add(43, 3, {16, 16}, BibleQueue::Origin::typed, false);
    ASSERT_EQ(c.bibleQueue().items().size(), 1u);

    c.setBibleLookup(false);
    EXPECT_EQ(b.rig.settings->boolValue("bibleLookup"), false);
    EXPECT_TRUE(c.bibleQueue().items().empty());
    EXPECT_TRUE(b.rig.logStarting("Bible Lookup turned").empty());

    ControllerProbe::setRunning(c, true);
    c.setBibleLookup(true);
    c.setBibleLookup(true);  // the same value again: nothing more
    EXPECT_EQ(b.rig.logStarting("Bible Lookup turned"), std::vector<std::string>{"Bible Lookup turned on"});
    EXPECT_EQ(b.rig.settings->boolValue("bibleLookup"), true);
    ControllerProbe::setRunning(c, false);
}

TEST(BibleWiring, TheQueueShowsBesideAudioInputCaptionsOnly) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    EXPECT_FALSE(c.showsBibleQueue());  // no files read yet
    c.refreshBibleFiles();
    EXPECT_TRUE(c.showsBibleQueue());
    for (InputMode mode : {InputMode::youtube, InputMode::mediaFile}) {
        c.setInputMode(mode);
        EXPECT_FALSE(c.showsBibleQueue());
    }
    c.setInputMode(InputMode::microphone);
    c.setBibleLookup(false);
    EXPECT_FALSE(c.showsBibleQueue());
}

// The sermon prep panel and the verse queue panel see the controller through their links.
TEST(BibleWiring, ThePanelsSeeTheControllersFilesChoicesAndLanguages) {
    BibleRig b;
    b.writeBibles();
    auto& c = b.rig.make();
    auto prep = controller::sermonPrepLink(b.rig.controller);
    int changes = 0;
    auto watch = prep->observe([&] { ++changes; });
    prep->refreshBibleFiles();
    EXPECT_EQ(prep->bibleFiles(),
              (std::vector<SermonPrepController::BibleFile>{
                  {"개역개정", Language::korean}, {"새번역", Language::korean}, {"WEB", Language::english}}));
    prep->showBible("새번역", Language::korean);
    EXPECT_EQ(prep->shownBible(Language::korean), "새번역");
    prep->setBibleLookup(false);
    EXPECT_FALSE(c.bibleLookup().get());
    SermonPrep notes;
    notes.notes = "주일 설교";
    prep->setSermonPrep(notes);
    EXPECT_EQ(prep->sermonPrep(), notes);
    EXPECT_EQ(prep->preparedSermon(), c.preparedSermon().get());
    EXPECT_GE(changes, 4);  // the files, Bible Lookup, the preparation and what it yields
    const int seen = changes;
    watch = Connection();
    prep->setBibleLookup(true);
    EXPECT_EQ(changes, seen);

    auto queue = controller::bibleQueueLink(b.rig.controller);
    EXPECT_EQ(&queue->bibleQueue(), &c.bibleQueue());
    int languages = 0;
    auto languageWatch = queue->observe([&] { ++languages; });
    c.setSourceLanguage(SourceLanguage::english);
    EXPECT_EQ(queue->sessionLanguages().source, SourceLanguage::english);
    EXPECT_GE(languages, 1);
}

}  // namespace
}  // namespace cantavo
