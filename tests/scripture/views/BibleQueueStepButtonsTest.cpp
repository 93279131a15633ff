// The queue panel's Previous verse and Next verse buttons at the ends of the live verse's chapter:
// disabled there, and neither a click nor its key moves the verse past the end; within the chapter
// both step it. Pictures of each case are saved for a look.
#include <QTest>
#include <QToolButton>

#include "ScriptureViewsFixture.h"
#include "scripture/views/BibleQueueView.h"
#include "scripture/views/BibleVerseDisplay.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

class BibleQueueStepButtonsTest : public ScriptureViewsTest {
protected:
    BibleQueueStepButtonsTest() {
        panel_.resize(1000, 260);
        panel_.show();
        panel_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&panel_));
        settleEvents();
    }

    // A click on the button as the operator makes it, then the key that belongs to it.
    void press(QToolButton* button, Qt::Key key) {
        QTest::mouseClick(button, Qt::LeftButton);
        settleEvents();
        QTest::keyClick(&panel_, key, Qt::AltModifier);
        settleEvents();
    }
    int liveVerse() const { return controller_.queue.live() ? controller_.queue.live()->verse : 0; }

    FakeController controller_;
    FakeStreamFeed feed_;
    BibleVerseDisplay display_{*defaults_, [this](const std::string& line) { logged_.push_back(line); }};
    BibleQueueView panel_{controller_, *defaults_, state_, display_, feed_};
};

TEST_F(BibleQueueStepButtonsTest, AtTheChaptersEndsTheButtonsStop) {
    struct Case {
        const char* name;
        int book;
        int chapter;
        int verse;  // shown
        bool previous;
        bool next;
    };
    // John 3 has 36 verses, Psalm 23 six.
    const Case cases[] = {
        {"the chapter's first verse", 43, 3, 1, false, true},
        {"the chapter's last verse", 43, 3, 36, true, false},
        {"within the chapter", 43, 3, 16, true, true},
        {"a short chapter's last verse", 19, 23, 6, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        controller_.queue.hide();
        controller_.queue.add(k.book, k.chapter, {k.verse, k.verse}, BibleQueue::Origin::typed, false);
        controller_.queue.show(k.book, k.chapter, k.verse, controller_.queue.items().front().id);
        settleEvents();
        EXPECT_EQ(panel_.previousButton()->isEnabled(), k.previous);
        EXPECT_EQ(panel_.nextButton()->isEnabled(), k.next);
        panel_.settle();
        EXPECT_TRUE(savePicture(panel_, QString("queue-steps-%1-%2.png").arg(k.chapter).arg(k.verse)));
        if (!k.previous) {
            press(panel_.previousButton(), Qt::Key_Left);
            EXPECT_EQ(liveVerse(), k.verse);
        }
        if (!k.next) {
            press(panel_.nextButton(), Qt::Key_Right);
            EXPECT_EQ(liveVerse(), k.verse);
        }
    }
}

// Stepping onto an end turns its button off at once, and stepping back turns it on again.
TEST_F(BibleQueueStepButtonsTest, SteppingOntoAnEndTurnsItsButtonOff) {
    controller_.queue.add(19, 23, {5, 5}, BibleQueue::Origin::typed, false);
    controller_.queue.show(19, 23, 5, controller_.queue.items().front().id);
    settleEvents();
    ASSERT_TRUE(panel_.nextButton()->isEnabled());
    QTest::mouseClick(panel_.nextButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(liveVerse(), 6);
    EXPECT_FALSE(panel_.nextButton()->isEnabled());
    EXPECT_TRUE(panel_.previousButton()->isEnabled());
    QTest::mouseClick(panel_.previousButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(liveVerse(), 5);
    EXPECT_TRUE(panel_.nextButton()->isEnabled());

    controller_.queue.show(19, 23, 2, controller_.queue.items().front().id);
    settleEvents();
    QTest::keyClick(&panel_, Qt::Key_Left, Qt::AltModifier);
    settleEvents();
    EXPECT_EQ(liveVerse(), 1);
    EXPECT_FALSE(panel_.previousButton()->isEnabled());
    EXPECT_TRUE(panel_.nextButton()->isEnabled());
}

}  // namespace
