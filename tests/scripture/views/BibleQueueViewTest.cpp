// The Bible queue panel as the operator sees and works it: its pictures empty, with queued verses
// and with a verse live; Return in the reference field, clicks on the rows, the Show buttons and
// the keys Alt+Return, Alt+Left, Alt+Right and Alt+H reaching the queue's operations; the badge.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "ScriptureViewsFixture.h"
#include "scripture/views/BibleDisplayPicker.h"
#include "scripture/views/BibleQueueView.h"
#include "scripture/views/BibleVerseDisplay.h"
#include "scripture/views/BibleVerseView.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

class BibleQueueViewTest : public ScriptureViewsTest {
protected:
    BibleQueueViewTest() {
        controller_.queue.present = presentOn(
            display_, [this] { return controller_.source; }, [this] { return controller_.target; });
        panel_.resize(1000, 260);
        panel_.show();
        panel_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&panel_));
        settleEvents();
    }

    // The centre of the row's area in the list's viewport.
    static QPoint rowCentre(QListView& list, int row) { return list.visualRect(list.model()->index(row, 0)).center(); }
    QPoint showButtonOf(int row) {
        QListView& list = *panel_.queueList();
        const QRect rect = list.visualRect(list.model()->index(row, 0)).adjusted(0, 0, 0, -4);
        return BibleQueueView::showButtonRect(rect, list.font(), false).center();
    }
    void picture(const QString& name) {
        settleEvents();
        panel_.settle();
        EXPECT_TRUE(savePicture(panel_, name));
    }

    FakeController controller_;
    FakeStreamFeed feed_;
    BibleVerseDisplay display_{*defaults_, [this](const std::string& line) { logged_.push_back(line); }};
    BibleQueueView panel_{controller_, *defaults_, state_, display_, feed_};
};

TEST_F(BibleQueueViewTest, EmptyItSaysWhereVersesComeFromAndNothingCanBeShown) {
    EXPECT_FALSE(panel_.queueList()->isVisible());
    auto* empty = panel_.findChild<QLabel*>("queueEmpty");
    ASSERT_TRUE(empty && empty->isVisible());
    EXPECT_EQ(empty->text(),
              "Verses the preacher names come here. Nothing is shown to the congregation until you press Show.");
    EXPECT_EQ(panel_.findChild<QLabel*>("previewTitle")->text(), "Preview");
    EXPECT_EQ(panel_.showPickedButton()->text(), "Show");
    EXPECT_FALSE(panel_.showPickedButton()->isEnabled());
    EXPECT_FALSE(panel_.previousButton()->isEnabled());
    EXPECT_FALSE(panel_.nextButton()->isEnabled());
    EXPECT_FALSE(panel_.hideButton()->isEnabled());
    EXPECT_FALSE(panel_.badge()->isVisible());
    EXPECT_EQ(panel_.referenceField()->placeholderText(), "Add a verse: 요 3:16, John 3:16");
    EXPECT_EQ(panel_.picker()->currentText(), "Automatic");
    picture("queue-empty.png");

    // The keys reach nothing while their buttons are disabled.
    QTest::keyClick(&panel_, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(&panel_, Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(controller_.queue.live());
    EXPECT_TRUE(controller_.logged.empty());
}

TEST_F(BibleQueueViewTest, TypedAndHeardVersesAreListedNewestFirstAndTheKeysWorkTheQueue) {
    // A heard verse to check, then one the operator types into the field.
    controller_.queue.add(43, 3, {16, 17}, BibleQueue::Origin::named, true);
    panel_.referenceField()->setFocus();
    QTest::keyClicks(panel_.referenceField(), "Ps 23:1");
    QTest::keyClick(panel_.referenceField(), Qt::Key_Return);
    EXPECT_EQ(panel_.referenceField()->text(), "");
    ASSERT_EQ(controller_.queue.items().size(), 2u);
    EXPECT_EQ(controller_.queue.items()[0].reference(), "시편 23:1");
    EXPECT_EQ(controller_.queue.items()[0].origin, BibleQueue::Origin::typed);
    EXPECT_EQ(panel_.findChild<QLabel*>("previewTitle")->text(), "시편 23장");
    EXPECT_EQ(panel_.findChild<QLabel*>("previewEnglish")->text(), "Psalm 23");
    EXPECT_EQ(panel_.showPickedButton()->text(), "Show verse 1");
    ASSERT_EQ(panel_.queueList()->model()->rowCount(), 2);
    ASSERT_EQ(panel_.previewList()->model()->rowCount(), 6);

    // A reference the Bible files do not hold stays in the field, with the note under it.
    QTest::keyClicks(panel_.referenceField(), "John 3:40");
    QTest::keyClick(panel_.referenceField(), Qt::Key_Return);
    EXPECT_EQ(panel_.referenceField()->text(), "John 3:40");
    auto* note = panel_.findChild<QLabel*>("note");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "요한복음 3:40 is not in the Bible files");
    const QImage noteImage = note->grab().toImage();
    bool orange = false;
    for (int y = 0; y < noteImage.height() && !orange; ++y)
        for (int x = 0; x < noteImage.width() && !orange; ++x) {
            const QColor c = noteImage.pixelColor(x, y);
            orange = c.red() > 150 && c.green() > 60 && c.green() < 140 && c.blue() < 60;
        }
    EXPECT_TRUE(orange) << "the note is written in orange";
    picture("queue-items.png");
    panel_.referenceField()->clear();

    // A click on the heard verse's row selects it and previews John 3 on verse 16.
    QTest::mouseClick(panel_.queueList()->viewport(), Qt::LeftButton, {},
                      rowCentre(*panel_.queueList(), 1) - QPoint(100, 0));
    ASSERT_TRUE(controller_.queue.selectedItem());
    EXPECT_EQ(controller_.queue.selectedItem()->reference(), "요한복음 3:16-17");
    EXPECT_EQ(controller_.queue.previewVerse(), 16);
    EXPECT_EQ(panel_.previewList()->model()->rowCount(), 36);
    EXPECT_EQ(panel_.showPickedButton()->text(), "Show verse 16");
    EXPECT_TRUE(controller_.queue.live() == std::nullopt);
    panel_.settle();
    // The picked verse's row is centred in the preview.
    const QRect picked = panel_.previewList()->visualRect(panel_.previewList()->model()->index(15, 0));
    EXPECT_NEAR(picked.center().y(), panel_.previewList()->viewport()->height() / 2, picked.height());

    // Alt+Return shows the picked verse.
    QTest::keyClick(&panel_, Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(controller_.queue.live());
    EXPECT_EQ(controller_.queue.live()->verse, 16);
    EXPECT_EQ(controller_.logged.back(), "Bible Lookup: 요한복음 3:16 shown, but no display is there for it");
    EXPECT_TRUE(panel_.hideButton()->isEnabled());
    EXPECT_TRUE(panel_.previousButton()->isEnabled());
    EXPECT_TRUE(panel_.nextButton()->isEnabled());

    // Alt+Right and Alt+Left step through the chapter.
    QTest::keyClick(&panel_, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(controller_.queue.live()->verse, 17);
    EXPECT_EQ(controller_.queue.previewVerse(), 17);  // the preview follows the live verse of its item
    QTest::keyClick(&panel_, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(&panel_, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(controller_.queue.live()->verse, 15);

    // A double click on a preview row shows that verse at once.
    panel_.settle();
    QListView& preview = *panel_.previewList();
    preview.scrollTo(preview.model()->index(19, 0));
    QTest::mouseDClick(preview.viewport(), Qt::LeftButton, {}, rowCentre(preview, 19));
    EXPECT_EQ(controller_.queue.live()->verse, 20);

    // Alt+H hides it.
    QTest::keyClick(&panel_, Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(controller_.queue.live());
    EXPECT_EQ(controller_.logged.back(), "Bible Lookup: verse hidden");
    EXPECT_FALSE(panel_.hideButton()->isEnabled());
}

TEST_F(BibleQueueViewTest, AShowButtonPutsTheItemsFirstVerseLiveWithoutSelectingIt) {
    controller_.queue.add(43, 3, {16, 17}, BibleQueue::Origin::named, false);
    controller_.queue.add(19, 23, {1, 2}, BibleQueue::Origin::named, false);
    const Uuid psalm = controller_.queue.items()[0].id;
    ASSERT_EQ(controller_.queue.selected(), psalm);
    settleEvents();

    QTest::mouseClick(panel_.queueList()->viewport(), Qt::LeftButton, {}, showButtonOf(1));
    ASSERT_TRUE(controller_.queue.live());
    EXPECT_EQ(controller_.queue.live()->reference(), "요한복음 3:16");
    EXPECT_EQ(controller_.queue.selected(), psalm);  // the selection stays where it was
    EXPECT_EQ(panel_.badge()->text(), "NO DISPLAY");
    feed_.set(true);
    EXPECT_EQ(panel_.badge()->text(), "ON THE STREAM ONLY");
    EXPECT_EQ(panel_.findChild<QLabel*>("liveReference")->toolTip(), "요한복음 3:16 · John 3:16");
    // The small picture shows what the verse display would: Korean, then English.
    EXPECT_EQ(panel_.livePicture()->content().blocks.size(), 2u);
    controller_.setLanguages(SourceLanguage::english, TargetLanguage::spanish);
    ASSERT_EQ(panel_.livePicture()->content().blocks.size(), 1u);
    EXPECT_EQ(panel_.livePicture()->content().blocks[0].reference, "John 3:16");
    controller_.setLanguages(SourceLanguage::korean, TargetLanguage::english);
    picture("queue-live.png");
}

}  // namespace
