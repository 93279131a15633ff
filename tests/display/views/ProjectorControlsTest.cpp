// The projector panel offscreen: the button row by the projector's state, the rows worship mode
// shows, the colour pickers the lyric style fixes, the steppers' limits and resets, the display
// picker and the connected-displays count; rendered to PNGs.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "DisplayViewsFixture.h"
#include "display/views/ProjectorControls.h"
#include "display/views/ProjectorView.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// The tests press the panel's own buttons and pickers, and its actions open and close a real
// projector window. The window reports its state through services_, the panel redraws from that,
// and choices come back as values in defaults_ or worship_. That round trip is what each test
// checks, so most steps change one end and read the other.
class ProjectorControlsTest : public DisplayViewsTest {
protected:
    // The panel receives actions_ when panelBox() builds it, so both actions have to be set here,
    // before any test body runs.
    ProjectorControlsTest() {
        actions_.open = [this] {
            ++opened_;
            projector_ = new ProjectorView(services_);
            // The window deletes itself when closed, so nothing in the fixture frees it.
            projector_->setAttribute(Qt::WA_DeleteOnClose);
            projector_->show();
        };
        actions_.dismiss = [this] {
            // A window that has already closed has cleared projector_, so a second dismissal does
            // nothing.
            if (projector_) projector_->close();
        };
    }
    // The panel under its header, as the side column shows it.
    QWidget* panelBox(ProjectorControls*& controls) {
        // The caller owns the returned box. Everything else is parented to it, so the pointer
        // handed out through controls is valid only as long as the box lives.
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        auto* header = new QHBoxLayout;
        header->addWidget(new QLabel("<b>Projector &amp; Display</b>", box));
        header->addWidget(new ConnectedDisplaysCount(services_, box));
        header->addStretch();
        column->addLayout(header);
        controls = new ProjectorControls(services_, actions_, box);
        column->addWidget(controls);
        box->resize(340, 420);
        box->show();
        settleEvents();
        return box;
    }

    ProjectorControls::Actions actions_;
    // A QPointer turns null when the window deletes itself, where a plain pointer would be left
    // dangling.
    QPointer<ProjectorView> projector_;
    int opened_ = 0;
};

}  // namespace

TEST_F(ProjectorControlsTest, ButtonRowFollowsTheProjector) {
    ProjectorControls* controls = nullptr;
    std::unique_ptr<QWidget> box(panelBox(controls));
    EXPECT_TRUE(controls->openButton()->isVisible());
    EXPECT_FALSE(controls->closeButton()->isVisible());
    EXPECT_EQ(controls->openButton()->toolTip(),
              "Open a window with only the translation, in large text, for a projector or second screen");
    EXPECT_TRUE(box->grab().save(pictures() + "/panel-closed.png"));

    // The click runs actions_.open, which shows a real window. The row then changes because the
    // window reports itself open, not because the button was pressed.
    controls->openButton()->click();
    settleEvents();
    EXPECT_EQ(opened_, 1);
    EXPECT_FALSE(controls->openButton()->isVisible());
    EXPECT_TRUE(controls->closeButton()->isVisible());
    EXPECT_EQ(controls->fullScreenButton()->toolTip(),
              "Full screen on the display the projector is on; choose the display first");
    // One button both enters and leaves full screen. No events are settled between the clicks, so
    // the covering and the tooltip have to change within the click itself.
    controls->fullScreenButton()->click();
    EXPECT_TRUE(services_.projectorCover.isCovering());
    EXPECT_EQ(controls->fullScreenButton()->toolTip(), "Exit full screen");
    controls->fullScreenButton()->click();
    EXPECT_FALSE(services_.projectorCover.isCovering());
    controls->closeButton()->click();
    settleEvents();
    EXPECT_TRUE(controls->openButton()->isVisible());
}

// The panel's content starts at the side column's own edge, as every other panel's does: the
// panel adds no margin of its own around its rows.
TEST_F(ProjectorControlsTest, RowsStartAtThePanelsEdge) {
    ProjectorControls* controls = nullptr;
    std::unique_ptr<QWidget> box(panelBox(controls));
    // A widget's geometry is relative to its parent, so (0, 0) means no margin to the left or
    // above. The width check rules out a margin on the right: with the projector closed, the open
    // button fills the row.
    EXPECT_EQ(controls->openButton()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(controls->openButton()->width(), controls->width());
}

// "Projector" in the Window menu opens the projector window, and only brings it forward when open.
TEST_F(ProjectorControlsTest, TheWindowMenuItemOpensTheProjector) {
    std::vector<std::string> asked;
    // A recorder replaces the window opener, so no window appears here. The item sends the same
    // request on both triggers and leaves it to the opener to tell a new window from one already
    // open.
    services_.openWindow = [&asked](const std::string& id) { asked.push_back(id); };
    ProjectorCommand item(services_, nullptr);
    EXPECT_EQ(item.text(), "Projector");
    item.trigger();
    item.trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{"projector", "projector"}));
}

// The style decides which colours stay free: slide fixes text and background, banner fixes only
// the text, and lower leaves the text colour to the operator.
TEST_F(ProjectorControlsTest, WorshipRowsAndTheColoursTheStyleFixes) {
    ProjectorControls* controls = nullptr;
    std::unique_ptr<QWidget> box(panelBox(controls));
    EXPECT_FALSE(controls->rowShown("Lyrics"));
    EXPECT_FALSE(controls->rowShown("Lyric size"));
    EXPECT_FALSE(controls->rowShown("Banner"));

    worship_.set(true, LyricStyle::slide);
    EXPECT_TRUE(controls->rowShown("Lyrics"));
    EXPECT_TRUE(controls->rowShown("Lyric size"));
    EXPECT_FALSE(controls->rowShown("Banner"));
    EXPECT_FALSE(controls->textColor()->picker()->isEnabled());
    EXPECT_FALSE(controls->backgroundPicker()->isEnabled());
    EXPECT_EQ(controls->backgroundPicker()->toolTip(),
              "The Full slide style is always black; choose another lyric style to use this colour");
    // Reset buttons are not disabled by the style: an unreadable colour can still be reset.
    defaults_->setString("projectorBackground", "garbage");
    // The stored text can't be read as a colour, yet reset stays available. The click writes
    // opaque black, the default, and the button then turns off because nothing is left to reset.
    EXPECT_TRUE(controls->backgroundReset()->isEnabled());
    controls->backgroundReset()->click();
    EXPECT_EQ(defaults_->string("projectorBackground"), "0.0000,0.0000,0.0000,1.0000");
    EXPECT_FALSE(controls->backgroundReset()->isEnabled());

    worship_.set(true, LyricStyle::banner);
    EXPECT_TRUE(controls->rowShown("Banner"));
    EXPECT_FALSE(controls->textColor()->picker()->isEnabled());
    EXPECT_TRUE(controls->backgroundPicker()->isEnabled());
    EXPECT_TRUE(box->grab().save(pictures() + "/panel-worship-banner.png"));

    worship_.set(true, LyricStyle::lower);
    EXPECT_TRUE(controls->textColor()->picker()->isEnabled());
    EXPECT_EQ(controls->textColor()->picker()->toolTip(),
              "The captions' and lyrics' colour on the projector, the subtitle overlay and the stream feed");
}

TEST_F(ProjectorControlsTest, SteppersStopAtTheirLimitsAndReset) {
    ProjectorControls* controls = nullptr;
    std::unique_ptr<QWidget> box(panelBox(controls));
    worship_.set(true, LyricStyle::lower);
    QSpinBox* text = controls->captionSize()->stepper();
    EXPECT_EQ(text->minimum(), 40);
    EXPECT_EQ(text->maximum(), 100);
    EXPECT_EQ(text->singleStep(), 5);
    // text() includes the unit suffix, so this checks what the operator reads as well as the value
    // 60.
    EXPECT_EQ(text->text(), "60 pt");
    EXPECT_FALSE(controls->captionSize()->reset()->isEnabled());
    // 100 is the maximum, so a further step of 5 must stay at 100 and not store 105.
    text->setValue(100);
    text->stepUp();
    EXPECT_EQ(defaults_->number("captionSize"), 100);
    controls->captionSize()->reset()->click();
    EXPECT_EQ(defaults_->number("captionSize"), 60);
    EXPECT_EQ(text->text(), "60 pt");

    QSpinBox* lyrics = controls->lyricSizeStepper();
    EXPECT_EQ(lyrics->minimum(), 30);
    EXPECT_EQ(lyrics->maximum(), 120);
    // The same check at the lower end: a step down from 30 stays at 30. The lyric size is kept in
    // worship_.size, while the caption size is stored under its own key in defaults_.
    lyrics->setValue(30);
    lyrics->stepDown();
    EXPECT_EQ(worship_.size, 30);
}

TEST_F(ProjectorControlsTest, DisplayPickerAndTheConnectedCount) {
    ProjectorControls* controls = nullptr;
    std::unique_ptr<QWidget> box(panelBox(controls));
    auto* count = box->findChild<ConnectedDisplaysCount*>();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "(1 connected)");
    // The first 38 characters end inside a word, so the check doesn't depend on how the sentence
    // goes on.
    EXPECT_EQ(count->toolTip().left(38), "This computer sees only its own displa");
    QComboBox* picker = controls->displayPicker();
    // Two entries for one connected display: Automatic comes first, then the display itself.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "Automatic");
    EXPECT_EQ(picker->currentIndex(), 0);

    // Choosing while the projector is closed only stores the choice.
    const auto chosen = picker->itemData(1).toLongLong();
    // Only the signal is sent and the index is not set. That the picker then stands at 1 shows it
    // follows the stored choice.
    Q_EMIT picker->activated(1);
    EXPECT_EQ(defaults_->integer("projectorDisplayID"), picker->itemData(1).toLongLong());
    EXPECT_EQ(defaults_->string("projectorDisplayName"), picker->itemText(1).toStdString());
    EXPECT_EQ(picker->currentIndex(), 1);

    // A remembered display that is unplugged reads Automatic; the keys keep it.
    services_.state.setDisplays({});
    EXPECT_EQ(count->text(), "(0 connected)");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(defaults_->integer("projectorDisplayID"), chosen);
    EXPECT_TRUE(defaults_->contains("projectorDisplayName"));

    // Qt emits activated only for a choice made by the user, so setting the index in code has to
    // be followed by the signal. The check box below needs no such help, since setChecked reports
    // the change itself.
    controls->layoutPicker()->setCurrentIndex(1);
    Q_EMIT controls->layoutPicker()->activated(1);
    EXPECT_EQ(defaults_->string("projectorLayout"), "lowerThird");
    controls->keepOnTop()->setChecked(true);
    EXPECT_EQ(defaults_->boolValue("projectorKeepOnTop"), true);
}
