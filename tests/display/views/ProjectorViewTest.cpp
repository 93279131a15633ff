// The projector window offscreen: where the caption lines rest on the full page and in the lower
// third, the colours and the text shadow, the lyric styles, Keep on Top, the hint and the double
// click; each look rendered to a PNG.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "DisplayViewsFixture.h"
#include "display/ScreenCoverRules.h"
#include "display/views/ProjectorView.h"
#include "display/views/ScreenCover.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// Six entries: the two adjacent literals of the fifth join into one long caption, which gives the
// layout a line that wraps. A comma between them would make seven.
const char* kSermon[] = {
    "Grace and peace to you from God our Father and the Lord Jesus Christ.",
    "Today we read from the letter to the Philippians, chapter four.",
    "Rejoice in the Lord always; again I will say, rejoice.",
    "Let your reasonableness be known to everyone. The Lord is at hand.",
    "Do not be anxious about anything, but in everything by prayer and supplication with thanksgiving let your "
    "requests be made known to God.",
    "And the peace of God, which surpasses all understanding, will guard your hearts and your minds.",
};

// The texts repeat after six, so sermon(13) ends with the first text again. A longer sermon starts
// with the same texts as a shorter one, which lets a test add one line by asking for count + 1.
std::vector<TranscriptSegment> sermon(std::size_t count) {
    std::vector<TranscriptSegment> segments;
    for (std::size_t i = 0; i < count; ++i) {
        TranscriptSegment s;
        s.source = "설교";
        s.translation = TranscriptSegment::Translation::done(kSermon[i % std::size(kSermon)]);
        segments.push_back(s);
    }
    return segments;
}

// Each test opens a real window, hands it content or changes a setting, and reads back where the
// lines were placed. Movements and fades run over time, so settle() is called before a final
// position or picture is checked, and left out where the movement itself is the subject.
class ProjectorViewTest : public DisplayViewsTest {
protected:
    // The window deletes itself once closed, so tests finish with close() and must not use the
    // pointer after events have settled. The default size matters: the positions checked in the
    // layout tests are worked out for 1920 by 1080.
    ProjectorView* open(int width = 1920, int height = 1080) {
        auto* view = new ProjectorView(services_);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->resize(width, height);
        view->show();
        settleEvents();
        return view;
    }
    void save(QWidget& view, const QString& name) {
        EXPECT_TRUE(view.grab().save(pictures() + "/" + name + ".png")) << name.toStdString();
    }
};

}  // namespace

TEST_F(ProjectorViewTest, FullPageNewestLineRestsAboveTheBottom) {
    ProjectorView* view = open();
    EXPECT_TRUE(services_.state.isOpen());
    // The content is the captions, then the notice, then the lyrics. An empty optional means that
    // part is absent.
    view->setContent({sermon(12), std::nullopt, std::nullopt});
    view->settle();
    const auto& boxes = view->lineBoxes();
    ASSERT_FALSE(boxes.empty());
    // The margin is 48 on every side: the newest line ends at 1080 - 48 = 1032, lines are 1920 -
    // 96 = 1824 wide, and none is taller than 1080 - 96 = 984.
    EXPECT_EQ(boxes.back().bottom(), 1080 - 48);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.left(), 48);
        EXPECT_EQ(box.width(), 1824);
        EXPECT_LE(box.height(), 984);
    }
    // Only the lines in view are placed; each sits 24 below the one before.
    EXPECT_LT(boxes.size(), 12u);
    for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].top() - boxes[i - 1].bottom(), 24);
    save(*view, "projector-full-page");

    // A new line moves the page up over half a second; at its end the newest rests at the bottom.
    view->setContent({sermon(13), std::nullopt, std::nullopt});
    // Read before settle(), while the page is still moving: the new line starts below its resting
    // place, so its bottom is greater than 1032.
    EXPECT_GT(view->lineBoxes().back().bottom(), 1080 - 48);
    view->settle();
    EXPECT_EQ(view->lineBoxes().back().bottom(), 1080 - 48);

    view->close();
    settleEvents();
    EXPECT_FALSE(services_.state.isOpen());
}

TEST_F(ProjectorViewTest, NoticeAloneAndAnEmptyPage) {
    ProjectorView* view = open(1280, 720);
    view->setContent({{}, std::nullopt, std::nullopt});
    EXPECT_TRUE(view->lineBoxes().empty());
    view->setContent(
        {{}, std::string("Captions are translated live by AI and may contain mistranslations."), std::nullopt});
    // The notice takes a box of its own even when there are no captions to go with it.
    EXPECT_EQ(view->lineBoxes().size(), 1u);
    save(*view, "projector-notice");
    view->close();
}

TEST_F(ProjectorViewTest, LowerThirdKeepsToTheBottomThird) {
    defaults_->setString("projectorLayout", "lowerThird");
    ProjectorView* view = open();
    view->setContent({sermon(9), std::nullopt, std::nullopt});
    // Read without settle(): in this layout lines don't slide into place, so their positions are
    // final at once.
    const auto& boxes = view->lineBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().bottom(), 1080 - 48);
    // The bottom third of 1080 starts at 720 and is 360 high. Less the bottom margin of 48, that
    // leaves 312 for the lines.
    EXPECT_GE(boxes.front().top(), 720);  // available 312: never above two thirds
    double used = 0;
    for (const auto& box : boxes) used += box.height();
    // The gaps count against the 312 too: n lines have n - 1 gaps of 24, so three lines use 48 for
    // gaps.
    EXPECT_LE(used + 24.0 * static_cast<double>(boxes.size() - 1), 312);
    save(*view, "projector-lower-third");

    // Lines stay until a new one no longer fits; then the whole page changes, fading in.
    std::size_t lines = 9;
    std::size_t shown = view->lineBoxes().size();
    // The limit of 30 ends the loop if the page never changes, and the check after it then fails
    // instead of the test hanging.
    while (!view->fading() && lines < 30) {
        view->setContent({sermon(++lines), std::nullopt, std::nullopt});
        // shown goes up only while the page is being filled. On the step that starts a fade the
        // page begins afresh, so the old count no longer applies.
        if (!view->fading()) EXPECT_EQ(view->lineBoxes().size(), ++shown) << "a line joins the page";
    }
    EXPECT_TRUE(view->fading());
    view->settle();
    EXPECT_FALSE(view->fading());
    view->close();
}

TEST_F(ProjectorViewTest, TranslucentBackgroundShadowsTheText) {
    struct Case {
        const char* background;
        bool shadow;
    };
    // A shadow needs a readable colour with an opacity below 1: 0.5 gives one, while opaque black
    // and unreadable text don't.
    const Case cases[] = {
        {"0.0000,0.0000,0.0000,0.5000", true}, {"0.0000,0.0000,0.0000,1.0000", false}, {"not a colour", false}};
    ProjectorView* view = open(1280, 720);
    view->setContent({sermon(4), std::nullopt, std::nullopt});
    for (const auto& c : cases) {
        // The open window picks up the setting by itself; the content is not set again.
        defaults_->setString("projectorBackground", c.background);
        EXPECT_EQ(view->textShadow(), c.shadow) << c.background;
    }
    defaults_->setString("projectorBackground", "0.1000,0.3000,0.6000,0.5000");
    defaults_->setString("projectorText", "1.0000,1.0000,1.0000,1.0000");
    const QImage picture = view->grab().toImage();
    // A point near the corner, clear of the text, so the pixel holds only the background. An alpha
    // of 255 would be fully opaque.
    EXPECT_LT(qAlpha(picture.pixel(5, 5)), 255);  // the background lets what is behind show through
    save(*view, "projector-translucent");
    view->close();
}

TEST_F(ProjectorViewTest, LyricStylesInKoreanAndEnglish) {
    ProjectorView* view = open(1280, 720);
    // Each inner list is one lyric line in both languages, the Korean first and its English
    // second.
    const std::vector<std::vector<std::string>> pairs{
        {"주 하나님 지으신 모든 세계", "O Lord my God, when I in awesome wonder"},
        {"내 마음 속에 그리어 볼 때", "Consider all the worlds Thy hands have made"}};
    for (LyricStyle style : kLyricStyles) {
        worship_.set(true, style);
        // Captions are passed along with the lyrics on purpose, so the empty line boxes show that
        // they are held back rather than missing.
        view->setContent({sermon(3), std::nullopt, pairs});
        EXPECT_TRUE(view->lineBoxes().empty()) << "the lyrics replace the captions";
        save(*view, QString("projector-lyrics-%1").arg(QString::fromUtf8(rawValue(style).data())));
    }
    // The next slide fades in over the last one.
    EXPECT_FALSE(view->fading());
    view->setContent({sermon(3), std::nullopt, std::vector<std::vector<std::string>>{{"Then sings my soul"}}});
    EXPECT_TRUE(view->fading());
    view->settle();
    // Worship on with nothing shown: an empty slide, not the captions.
    worship_.set(true, LyricStyle::slide);
    // An empty list is not the same as no list: std::nullopt would leave the captions in place,
    // while a list without lines is a slide with nothing on it.
    view->setContent({sermon(3), std::nullopt, std::vector<std::vector<std::string>>{}});
    EXPECT_TRUE(view->lineBoxes().empty());
    view->settle();
    const QImage blank = view->grab().toImage();
    // The centre of the 1280 by 720 window, where lyrics would stand. The slide style is black
    // whatever background colour is stored.
    EXPECT_EQ(blank.pixelColor(640, 360), QColor(Qt::black));
    view->close();
}

TEST_F(ProjectorViewTest, KeepOnTopRaisesTheWindowAtOnce) {
    ProjectorView* view = open(1280, 720);
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kNormal);
    defaults_->setBool("projectorKeepOnTop", true);
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kFloating);
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags change, so the view has to show itself again after setting
    // the stay-on-top flag.
    EXPECT_TRUE(view->isVisible());
    // While covering the cover's level applies whatever the setting.
    services_.projectorCover.enter();
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kCover);
    defaults_->setBool("projectorKeepOnTop", false);
    // The setting changes while the window covers its display, and the cover's level must survive
    // that; otherwise other windows could come in front of the projector.
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kCover);
    services_.projectorCover.exit();
    view->close();
}

TEST_F(ProjectorViewTest, DoubleClickAndF11CoverAndUncoverEscapeOnlyUncovers) {
    ProjectorView* view = open(1280, 720);
    // The event goes straight to the view and is handled before sendEvent returns, so the checks
    // can follow without settling.
    auto click = [view] {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    auto key = [view](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    // Escape in an ordinary window must not start a covering; unlike F11 and the double click, it
    // works in one direction only.
    key(Qt::Key_Escape);
    EXPECT_FALSE(services_.projectorCover.isCovering());
    click();
    EXPECT_TRUE(services_.projectorCover.isCovering());
    // The shared state has to follow the cover both ways, since other parts read full screen from
    // there.
    EXPECT_TRUE(services_.state.isFullScreen());
    click();
    EXPECT_FALSE(services_.projectorCover.isCovering());
    EXPECT_FALSE(services_.state.isFullScreen());
    key(Qt::Key_F11);
    EXPECT_TRUE(services_.projectorCover.isCovering());
    key(Qt::Key_Escape);
    EXPECT_FALSE(services_.projectorCover.isCovering());
    view->close();
}

TEST_F(ProjectorViewTest, HintShowsOnMovementWhileCoveringAndFades) {
    ProjectorView* view = open(1280, 720);
    auto move = [view](int x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 100), view->mapToGlobal(QPointF(x, 100)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    move(100);
    move(200);
    EXPECT_FALSE(view->hintShown()) << "not while the window is an ordinary one";

    services_.projectorCover.enter();
    settleEvents();
    // Leaving makes the view forget the last pointer position, so the next move has nothing to be
    // compared with.
    QEvent leave(QEvent::Leave);  // the pointer leaves and comes back
    QApplication::sendEvent(view, &leave);
    move(300);  // the first position only arms the check
    // A move event at the same position is no movement. Window systems can send one when a window
    // changes under a still pointer, and the hint must not appear for that.
    move(300);
    EXPECT_FALSE(view->hintShown());
    // Ten points from the remembered 300, so this counts as movement and starts the three seconds.
    move(310);
    EXPECT_TRUE(view->hintShown());
    EXPECT_TRUE(view->hintVisible());
    EXPECT_TRUE(view->hintTimer().isActive());
    EXPECT_EQ(view->hintTimer().interval(), 3000);
    // Ends the fade-in, so the picture shows the hint at full strength.
    view->settle();
    save(*view, "projector-hint");
    // Three seconds after the last movement (run at once here).
    view->hintTimer().start(0);
    // The timer was restarted with no delay, so it fires while events are processed and the test
    // needn't wait.
    settleEvents();
    EXPECT_FALSE(view->hintShown());
    EXPECT_FALSE(view->hintVisible());
    services_.projectorCover.exit();
    view->close();
}

TEST_F(ProjectorViewTest, TheWindowSystemsFullScreenEndsAsACover) {
    ProjectorView* view = open(1280, 720);
    const QRect before = view->geometry();
    // Stands for full screen reached through the window system rather than the cover. The view
    // leaves that state and covers the display itself, so isFullScreen() is false while the state
    // still says full screen.
    view->showFullScreen();
    settleEvents();
    EXPECT_TRUE(services_.projectorCover.isCovering());
    EXPECT_FALSE(view->isFullScreen());
    EXPECT_TRUE(services_.state.isFullScreen());
    EXPECT_EQ(view->geometry(), view->screen()->geometry());
    // An ASSERT, because the two lines below index into the log and would read past its end if it
    // were shorter.
    ASSERT_GE(logged_.size(), 2u);
    // The order shows the two stages: the first request finds the window in the system's full
    // screen and leaves it, and the second, made once it is out, covers the display.
    EXPECT_EQ(logged_[0], "Full screen requested (Projector), leaving full screen first");
    EXPECT_EQ(logged_[1], "Full screen requested (Projector)");
    services_.projectorCover.exit();
    EXPECT_FALSE(services_.state.isFullScreen());
    // Leaving the cover must bring back the size and place from before showFullScreen(), not the
    // full-screen geometry the window had in between.
    EXPECT_EQ(view->geometry(), before);
    view->close();
}
