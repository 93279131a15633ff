// Covering a display with two screens on the offscreen platform: the projector opens on the
// remembered screen, covers exactly its geometry, moves covered to the other screen, is restored on
// exit; Escape typed in the main window ends the covering without reaching it; Ctrl+W's rule; the
// display list and the status line.
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>

#include "DisplayViewsFixture.h"
#include "display/ScreenCoverRules.h"
#include "display/views/ProjectorView.h"
#include "display/views/QtScreens.h"
#include "display/views/ScreenCover.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

const char* kScreens = R"({"screens": [
  {"name": "Desk", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1},
  {"name": "Projector HDMI", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}
]})";

class TwoScreensTest : public DisplayViewsTest {
protected:
    TwoScreensTest() : DisplayViewsTest(kScreens, "two") {}

    QScreen* screenNamed(const QString& name) {
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->name() == name) return s;
        }
        return nullptr;
    }
    void remember(QScreen& screen) {
        const auto display = displayOf(screen);
        defaults_->setInteger("projectorDisplayID", display.id);
        defaults_->setString("projectorDisplayName", display.name);
    }
    ProjectorView* openProjector() {
        auto* view = new ProjectorView(services_);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->resize(1280, 720);
        view->show();
        settleEvents();
        return view;
    }
};

// Records the keys that reach it.
class KeyRecorder final : public QMainWindow {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// As a key reaches a window: first as a shortcut override (shortcuts come after it), then pressed.
void press(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    QApplication::sendEvent(&target, &override);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&target, &event);
}

}  // namespace

TEST_F(TwoScreensTest, ProjectorOpensOnTheRememberedScreenAndCoversIt) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* projector = screenNamed("Projector HDMI");
    QScreen* desk = screenNamed("Desk");
    ASSERT_TRUE(projector && desk);
    EXPECT_EQ(services_.state.displays().size(), 2u);
    remember(*projector);

    ProjectorView* view = openProjector();
    EXPECT_EQ(view->screen(), projector);
    EXPECT_EQ(view->frameGeometry(), projector->availableGeometry());  // its visible area
    const QRect before = view->geometry();
    const Qt::WindowFlags flagsBefore = view->windowFlags();

    services_.projectorCover.enter();
    settleEvents();
    EXPECT_TRUE(services_.projectorCover.isCovering());
    EXPECT_EQ(view->geometry(), QRect(1440, 0, 1920, 1080));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kCover);
    EXPECT_TRUE(services_.state.isFullScreen());
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(logged_.size(), 2u);
    EXPECT_EQ(logged_[0], "Full screen requested (Projector)");
    EXPECT_EQ(logged_[1],
              "Full screen (Projector) on Projector HDMI: window 1440,0 1920\u00D71080, display 1440,0 "
              "1920\u00D71080, level 1000");

    // A second enter does nothing and says nothing.
    services_.projectorCover.enter();
    settleEvents();
    EXPECT_EQ(logged_.size(), 2u);

    EXPECT_EQ(ScreenCover::status({&services_.projectorCover}, *defaults_),
              "Displays: 2; projector display: Projector HDMI; Projector full screen 1440,0 1920\u00D71080 on "
              "Projector HDMI 1440,0 1920\u00D71080");

    // Moved to the other display while covered: covered there.
    services_.projectorPlacement.moveTo(*desk);
    settleEvents();
    EXPECT_TRUE(services_.projectorCover.isCovering());
    EXPECT_EQ(view->geometry(), desk->geometry());
    EXPECT_EQ(view->screen(), desk);

    services_.projectorCover.exit();
    settleEvents();
    EXPECT_FALSE(services_.projectorCover.isCovering());
    EXPECT_FALSE(services_.state.isFullScreen());
    EXPECT_EQ(view->geometry(), before);
    EXPECT_EQ(view->windowFlags(), flagsBefore);
    EXPECT_EQ(windowLevelOf(*view), windowLevel::kNormal);
    EXPECT_EQ(logged_.back(), "Full screen left (Projector)");
    EXPECT_TRUE(services_.state.isOpen());
    view->close();
    settleEvents();
    EXPECT_FALSE(services_.state.isOpen());
}

TEST_F(TwoScreensTest, AChosenDisplayThatIsUnpluggedLeavesTheWindowWhereItOpened) {
    defaults_->setInteger("projectorDisplayID", 77);
    defaults_->setString("projectorDisplayName", "Gone");
    ProjectorView* view = openProjector();
    EXPECT_FALSE(services_.projectorPlacement.moveToSavedDisplay());
    EXPECT_EQ(view->size(), QSize(1280, 720));
    EXPECT_EQ(ScreenCover::status({&services_.projectorCover}, *defaults_).substr(0, 57),
              "Displays: 2; projector display: Gone (not connected); Pro");
    view->close();
    settleEvents();
    EXPECT_EQ(ScreenCover::status({&services_.projectorCover}, *defaults_),
              "Displays: 2; projector display: Gone (not connected); projector and overlay closed");
}

TEST_F(TwoScreensTest, EscapeInTheMainWindowEndsTheCoveringAndStopsThere) {
    KeyRecorder main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    remember(*screenNamed("Projector HDMI"));
    ProjectorView* view = openProjector();
    services_.projectorCover.enter();
    settleEvents();
    main.activateWindow();

    press(main, Qt::Key_Escape);
    EXPECT_FALSE(services_.projectorCover.isCovering());
    EXPECT_TRUE(main.keys.empty());
    // Not covering, Escape reaches the main window as usual.
    press(main, Qt::Key_Escape);
    EXPECT_EQ(main.keys, std::vector<int>{Qt::Key_Escape});
    view->close();
}

TEST_F(TwoScreensTest, CtrlWClosesTheCoveredProjectorOnlyByTheRule) {
    KeyRecorder main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    remember(*screenNamed("Projector HDMI"));
    ProjectorView* view = openProjector();
    QPointer<ProjectorView> alive(view);
    services_.projectorCover.enter();
    settleEvents();
    QApplication::setActiveWindow(&main);
    QCursor::setPos(400, 400);  // over the main window, on the other display

    // Shift+Ctrl+W never closes it.
    press(main, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "W");
    EXPECT_TRUE(services_.projectorCover.isCovering());
    ASSERT_EQ(QApplication::activeWindow(), &main);
    ASSERT_EQ(QCursor::pos(), QPoint(400, 400));
    // Ctrl+W in the main window on another display, the pointer elsewhere: the main window's.
    press(main, Qt::Key_W, Qt::ControlModifier, QString(QChar(0x17)));
    EXPECT_TRUE(services_.projectorCover.isCovering());
    EXPECT_EQ(main.keys.size(), 2u);
    // With the pointer over the projector it closes the projector.
    QCursor::setPos(2000, 500);
    ASSERT_EQ(QCursor::pos(), QPoint(2000, 500));
    press(main, Qt::Key_W, Qt::ControlModifier, QString(QChar(0x17)));
    settleEvents();
    EXPECT_FALSE(alive);
    EXPECT_FALSE(services_.state.isOpen());
    EXPECT_FALSE(services_.state.isFullScreen());
    ASSERT_GE(logged_.size(), 2u);
    EXPECT_EQ(logged_[logged_.size() - 2], "Full screen: Ctrl+W closes Projector");
    EXPECT_EQ(logged_.back(), "Full screen left (Projector)");
    if (alive) alive->close();
}

TEST_F(TwoScreensTest, ScreenChangesThatKeepTheListTellNoOne) {
    int told = 0;
    auto c = services_.state.displaysChanged.connect([&](const auto&) { ++told; });
    QScreen* desk = screenNamed("Desk");
    Q_EMIT desk->geometryChanged(desk->geometry());
    Q_EMIT qApp->screenAdded(desk);
    settleEvents();
    EXPECT_EQ(told, 0);
    // A changed list reaches the observers once.
    services_.state.setDisplays({displayOf(*desk)});
    services_.watcher.refresh();
    EXPECT_EQ(told, 2);  // the list shrank, then grew back to the two screens
    services_.watcher.refresh();
    EXPECT_EQ(told, 2);
}
