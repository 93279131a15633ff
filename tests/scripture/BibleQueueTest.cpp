/*
 * Drives a queue of Bible references through its public calls and checks the items, the selection,
 * the preview and the live verse it keeps. References enter through add() or type(), the selected
 * one fills a preview of its whole chapter, and show() or step() makes one verse live and hands it
 * to the present hook. The fixture replaces the clock, log, display and Bible texts with hooks
 * that read its own fields at call time, so a test can change time, version or display midway.
 * Results are read from the queue, the log lines and the recorded present calls.
 */
#include "scripture/BibleQueue.h"

#include <gtest/gtest.h>

#include "support/BuiltInPack.h"

namespace cantavo {
namespace {

using Item = BibleQueue::Item;
using Origin = BibleQueue::Origin;

// A queue over a made-up Bible: every chapter has 20 verses, a verse's texts name it, and the
// version can be changed; its clock, log and display are the test's.
class BibleQueueTest : public ::testing::Test {
protected:
    BibleQueue queue;
    Date t0 = Date(std::chrono::seconds(1'800'000'000));
    double seconds = 0;
    std::vector<std::string> log;
    std::vector<std::optional<BibleQueue::Live>> presented;
    std::optional<std::string> display = "Projector";
    std::string version = "v1";
    int notified = 0;
    // Initialised from queue, so it must be declared after it; members are also destroyed in
    // reverse order, which ends the connection before the queue goes.
    Connection connection = queue.changed.connect([this] { ++notified; });

    void SetUp() override {
        queue.now = [this] {
            // A duration counted in doubles does not turn into one of whole ticks by itself, hence
            // the cast, which cuts off any fraction of a tick.
            return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
        };
        queue.log = [this](const std::string& line) { log.push_back(line); };
        // Hiding arrives here as an empty value and is recorded too, so presented.back() can tell
        // a hide from a redraw. The returned name becomes liveDisplay().
        queue.present = [this](const std::optional<BibleQueue::Live>& live) {
            presented.push_back(live);
            return live ? display : std::nullopt;
        };
        // The first function gives the texts of a range, the second the verse count of a chapter.
        // The range and version are part of each text, so an expected "ko 43 3:5-5 v1" proves
        // which verses were asked for and when.
        queue.lookup = BibleQueue::Lookup{[this](int book, int chapter, VerseRange verses) {
                                              std::string place = std::to_string(book) + " " + std::to_string(chapter) +
                                                                  ":" + std::to_string(verses.lower) + "-" +
                                                                  std::to_string(verses.upper) + " " + version;
                                              return BibleQueue::Texts{"ko " + place, "en " + place};
                                          },
                                          [](int, int) { return 20; }};
    }

    void at(double s) { seconds = s; }
    std::vector<std::string> references() const {
        std::vector<std::string> out;
        for (const auto& item : queue.items()) out.push_back(item.reference() + (item.check ? " check" : ""));
        return out;
    }
};

// The five minutes run from the last time a reference was queued, not the first. At 299 s John
// 3:16 moves up, keeping its id but taking the new time and losing its check mark; at 600 s it is
// 301 s old, so a second entry is made. A different range, 16-17, is an entry of its own.
TEST_F(BibleQueueTest, AReferenceNamedAgainWithinFiveMinutesMovesToTheTop) {
    queue.add(43, 3, {16, 16}, Origin::named, true);
    // A copy, because the adds below reorder the list.
    const Item first = queue.items()[0];
    EXPECT_EQ(first.korean, "ko 43 3:16-16 v1");
    EXPECT_EQ(first.englishReference(), "John 3:16");
    at(10);
    queue.add(45, 8, {28, 28}, Origin::named, false);
    at(299);
    queue.add(43, 3, {16, 16}, Origin::named, false);
    EXPECT_EQ(references(), (std::vector<std::string>{"요한복음 3:16", "로마서 8:28"}));
    EXPECT_EQ(queue.items()[0].id, first.id);
    EXPECT_EQ(queue.items()[0].time - t0, std::chrono::seconds(299));
    // Three adds but two lines: moving an entry to the top is not logged.
    EXPECT_EQ(log, (std::vector<std::string>{"Bible Lookup: 요한복음 3:16 queued (named), to check",
                                             "Bible Lookup: 로마서 8:28 queued (named)"}));
    at(600);  // 301 s after it was last queued
    queue.add(43, 3, {16, 16}, Origin::named, false);
    queue.add(43, 3, {16, 17}, Origin::named, false);
    EXPECT_EQ(references(),
              (std::vector<std::string>{"요한복음 3:16-17", "요한복음 3:16", "요한복음 3:16", "로마서 8:28"}));
}

TEST_F(BibleQueueTest, TheThirtyFirstReferenceDropsTheOldest) {
    // Verses 21 to 31 lie past the made-up chapter's 20, yet add() takes them; only type() is
    // shown to turn such a verse down. After 31 adds verse 1 is gone and verse 2 is the oldest.
    for (int verse = 1; verse <= 31; ++verse) queue.add(19, 119, {verse, verse}, Origin::named, false);
    ASSERT_EQ(queue.items().size(), 30u);
    EXPECT_EQ(queue.items().front().reference(), "시편 119:31");
    EXPECT_EQ(queue.items().back().reference(), "시편 119:2");
    // Book 0 has no name, so the reference shows "?" in its place.
    queue.add(0, 1, {1, 1}, Origin::named, false);
    EXPECT_EQ(queue.items().front().reference(), "? 1:1");
}

TEST_F(BibleQueueTest, HeardReferencesTakeTheSelectionUntilTheOperatorPicksOne) {
    queue.add(43, 3, {16, 18}, Origin::named, false);
    EXPECT_EQ(queue.selected(), queue.items()[0].id);
    EXPECT_EQ(queue.previewVerse(), 16);
    ASSERT_EQ(queue.preview().size(), 20u);
    // The preview covers the chapter from verse 1, not just the range 16-18, so index 4 is verse
    // 5.
    EXPECT_EQ(queue.preview()[4], (BibleQueue::PreviewVerse{5, "ko 43 3:5-5 v1", "en 43 3:5-5 v1"}));

    queue.add(45, 8, {28, 28}, Origin::named, false);
    EXPECT_EQ(queue.selectedItem()->reference(), "로마서 8:28");
    // Passing true marks this as the operator's own pick, which keeps the Genesis reference added
    // next from taking the selection.
    queue.select(queue.items()[1], true);  // the operator clicks John 3
    queue.add(1, 1, {1, 1}, Origin::named, false);
    EXPECT_EQ(queue.selectedItem()->reference(), "요한복음 3:16-18");
    EXPECT_TRUE(queue.type("시 23:1"));  // a typed reference is always selected
    EXPECT_EQ(queue.selectedItem()->reference(), "시편 23:1");

    // The newest is first, so the list is Psalm 23, Genesis 1, Romans 8, John 3 and index 2 is
    // Romans. The selection stays on the psalm, but the next heard reference may take it again.
    queue.show(45, 8, 28, queue.items()[2].id);  // showing ends the pick; not the selected item
    EXPECT_EQ(queue.selectedItem()->reference(), "시편 23:1");
    EXPECT_EQ(queue.previewVerse(), 1);
    queue.add(40, 5, {3, 3}, Origin::named, false);
    EXPECT_EQ(queue.selectedItem()->reference(), "마태복음 5:3");
}

TEST_F(BibleQueueTest, ShowingSteppingAndHiding) {
    queue.add(43, 3, {16, 18}, Origin::named, false);
    const Item item = queue.items()[0];
    queue.show(item.book, item.chapter, item.verses.lower, item.id);
    EXPECT_EQ(queue.live(), (BibleQueue::Live{item.id, 43, 3, 16, "ko 43 3:16-16 v1", "en 43 3:16-16 v1"}));
    EXPECT_EQ(queue.liveDisplay(), "Projector");
    queue.step(+1);
    EXPECT_EQ(queue.live()->verse, 17);
    EXPECT_EQ(queue.previewVerse(), 17);  // the live verse belongs to the selected item
    EXPECT_EQ(log.back(), "Bible Lookup: 요한복음 3:17 shown on Projector");

    // Steps holds back, then forward. Stepping is bounded by the chapter, 1 to 20, and not by the
    // item's range 16-18; a step past either end leaves the live verse as it was.
    queue.show(43, 3, 20, item.id);
    EXPECT_EQ(queue.canStep(), (BibleQueue::Steps{true, false}));
    queue.step(+1);
    EXPECT_EQ(queue.live()->verse, 20);
    queue.show(43, 3, 1, item.id);
    EXPECT_EQ(queue.canStep(), (BibleQueue::Steps{false, true}));
    queue.step(-1);
    EXPECT_EQ(queue.live()->verse, 1);

    display = std::nullopt;
    // The preview verse has followed the live verse down to 1, so this shows 3:1 again. Without a
    // display the verse still counts as shown, and only the log line differs.
    queue.showPreviewVerse();
    EXPECT_EQ(queue.liveDisplay(), std::nullopt);
    EXPECT_EQ(log.back(), "Bible Lookup: 요한복음 3:1 shown, but no display is there for it");

    const std::size_t calls = presented.size();
    queue.hide();
    EXPECT_EQ(presented.size(), calls + 1);
    EXPECT_EQ(presented.back(), std::nullopt);
    EXPECT_EQ(log.back(), "Bible Lookup: verse hidden");
    queue.hide();  // nothing live: no call, no line
    EXPECT_EQ(presented.size(), calls + 1);
    EXPECT_EQ(log.back(), "Bible Lookup: verse hidden");
    EXPECT_EQ(queue.canStep(), (BibleQueue::Steps{false, false}));
}

// Blank input is refused without a note, unreadable input gets a hint, and an accepted reference
// clears the note. A chapter alone means its verse 1. Verse 21 is refused because the lookup
// counts 20, and with no lookup even John 3:1, queued a moment before, is refused.
TEST_F(BibleQueueTest, TypedReferences) {
    EXPECT_FALSE(queue.type("   "));
    EXPECT_EQ(queue.note(), std::nullopt);
    EXPECT_FALSE(queue.type("hello there"));
    EXPECT_EQ(queue.note(), "Type a book, chapter and verse, like 요 3:16 or John 3:16");
    EXPECT_TRUE(queue.type("John 3"));
    EXPECT_EQ(queue.note(), std::nullopt);
    EXPECT_EQ(references(), std::vector<std::string>{"요한복음 3:1"});
    EXPECT_EQ(log.back(), "Bible Lookup: 요한복음 3:1 queued (typed)");
    EXPECT_FALSE(queue.type("John 3:21"));
    EXPECT_EQ(queue.note(), "요한복음 3:21 is not in the Bible files");
    queue.lookup.reset();
    EXPECT_FALSE(queue.type("John 3:1"));
    EXPECT_EQ(queue.note(), "요한복음 3:1 is not in the Bible files");
}

TEST_F(BibleQueueTest, TypedReferencesAreReadWithTheChapterCountsOfTheSessionsPack) {
    queue.pack = testing::builtInPack();
    // Chapter 22 exceeds the pack's 21, so the text is not read as a reference at all and gets the
    // general hint, not the note about the Bible files.
    EXPECT_FALSE(queue.type("요한복음 22장 1절"));  // its pack gives 요한복음 21 chapters
    EXPECT_EQ(queue.note(), "Type a book, chapter and verse, like 요 3:16 or John 3:16");
    queue.pack = nullptr;  // no counts: the Bible files alone decide
    EXPECT_TRUE(queue.type("요한복음 22장 1절"));
    EXPECT_EQ(references(), std::vector<std::string>{"요한복음 22:1"});
}

TEST_F(BibleQueueTest, AnotherVersionRefreshesEveryTextAndRedrawsTheLiveVerse) {
    queue.add(43, 3, {16, 17}, Origin::named, false);
    queue.show(43, 3, 16, queue.items()[0].id);
    const std::size_t lines = log.size();
    version = "v2";
    // Item, preview and live verse are all looked up again, and present is called with the new
    // text. No log line is written, as the same verse stays on show.
    queue.refreshTexts();
    EXPECT_EQ(queue.items()[0].korean, "ko 43 3:16-17 v2");
    EXPECT_EQ(queue.preview()[0].english, "en 43 3:1-1 v2");
    EXPECT_EQ(queue.live()->english, "en 43 3:16-16 v2");
    EXPECT_EQ(presented.back()->korean, "ko 43 3:16-16 v2");
    EXPECT_EQ(log.size(), lines);
}

TEST_F(BibleQueueTest, ClearEmptiesEverythingAndObserversHearOnlyChanges) {
    queue.add(43, 3, {16, 16}, Origin::named, false);
    queue.show(43, 3, 16, queue.items()[0].id);
    // Clearing also hides the live verse, hence the log line below.
    queue.clear();
    EXPECT_TRUE(queue.items().empty());
    EXPECT_EQ(queue.live(), std::nullopt);
    EXPECT_EQ(queue.selected(), std::nullopt);
    EXPECT_TRUE(queue.preview().empty());
    EXPECT_EQ(queue.previewVerse(), std::nullopt);
    EXPECT_EQ(log.back(), "Bible Lookup: verse hidden");

    // Reset after the setup's own notifications. Clearing an empty queue or setting the value
    // already held stays silent.
    notified = 0;
    queue.clear();
    queue.setPreviewVerse(std::nullopt);
    EXPECT_EQ(notified, 0);
    queue.setPreviewVerse(3);
    EXPECT_EQ(notified, 1);
}

TEST_F(BibleQueueTest, WithoutADisplayOrLookupTheQueueStillWorks) {
    BibleQueue plain;
    std::vector<std::string> lines;
    plain.log = [&](const std::string& line) { lines.push_back(line); };
    plain.add(43, 3, {16, 16}, Origin::named, false);
    EXPECT_EQ(plain.items()[0].korean, std::nullopt);
    EXPECT_TRUE(plain.preview().empty());
    // A verse can be shown without belonging to an item.
    plain.show(43, 3, 16, std::nullopt);
    EXPECT_EQ(plain.liveDisplay(), std::nullopt);
    EXPECT_EQ(lines.back(), "Bible Lookup: 요한복음 3:16 shown, but no display is there for it");
    // Verse 16 can step back towards 1, but without a lookup no verse count is known, so there is
    // no step forward.
    EXPECT_EQ(plain.canStep(), (BibleQueue::Steps{true, false}));
}

}  // namespace
}  // namespace cantavo
