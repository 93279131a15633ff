// The subtitle overlay's windows on three offscreen screens, one of them at device pixel ratio 2:
// the fill covers its display, the key opens on the key display beside it in key and fill and
// closes, with its reason logged, once the set-up no longer allows it; closing the fill closes the
// key; a window is presented once; the display sizes and the panel's pickers; the session log's
// line on where the display windows are.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "OverlayFixture.h"
#include "display/OverlayKeySetup.h"
#include "display/views/OverlayControls.h"
#include "display/views/ProjectorView.h"
#include "display/views/QtScreens.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

const char* kScreens = R"({"screens": [
  {"name": "Built-in Retina", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 2},
  {"name": "Fill HDMI", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
  {"name": "Key SDI", "x": 3360, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}
]})";

const std::string kSameDisplay =
    "Fill and key are on the same display. Choose another key display; the key stays closed until then.";

class OverlayWindowsTest : public DisplayViewsTest {
protected:
    OverlayWindowsTest() : DisplayViewsTest(kScreens, "three") {}

    QScreen* screenNamed(const QString& name) {
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->name() == name) return s;
        }
        return nullptr;
    }
    // Chooses an entry of a picker as the operator does.
    static void choose(QComboBox& picker, const QString& text) {
        const int index = picker.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker.setCurrentIndex(index);
        Q_EMIT picker.activated(index);
        settleEvents();
    }
    std::vector<std::string> keyClosedLines() const {
        std::vector<std::string> out;
        for (const auto& line : logged_) {
            if (line.rfind("Subtitle Key closed: ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    TestWindows windows_{services_};
};

}  // namespace

TEST_F(OverlayWindowsTest, DisplaySizesFromTheScreens) {
    ASSERT_EQ(QGuiApplication::screens().size(), 3);
    QScreen* retina = screenNamed("Built-in Retina");
    ASSERT_TRUE(retina);
    ASSERT_EQ(retina->devicePixelRatio(), 2);
    const auto size = displaySizeOf(displayOf(*retina));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->label(), "2880 \u00D7 1800 (scaled to 1440 \u00D7 900)");
    EXPECT_EQ(displaySizeOf(displayOf(*screenNamed("Fill HDMI")))->label(), "1920 \u00D7 1080");
    EXPECT_EQ(displaySizeOf({12345, "Unplugged"}), std::nullopt);

    // Fill on the scaled display, key on a plain one: the resolution sentence.
    const auto fill = displayOf(*retina);
    const auto key = displayOf(*screenNamed("Key SDI"));
    defaults_->setInteger("overlayDisplayID", fill.id);
    defaults_->setString("overlayDisplayName", fill.name);
    defaults_->setInteger("overlayKeyDisplayID", key.id);
    defaults_->setString("overlayKeyDisplayName", key.name);
    EXPECT_EQ(services_.overlayWindows.setup().messages(),
              std::vector<std::string>{"The fill display is 2880 \u00D7 1800 (scaled to 1440 \u00D7 900) and the key "
                                       "display 1920 \u00D7 1080. Set both to the same resolution, or the key won't "
                                       "line up with the text."});
}

TEST_F(OverlayWindowsTest, KeyAndFillOnThreeDisplays) {
    QScreen* fillScreen = screenNamed("Fill HDMI");
    QScreen* keyScreen = screenNamed("Key SDI");
    ASSERT_TRUE(fillScreen && keyScreen);
    OverlayControls panel(services_);
    panel.resize(360, 300);
    panel.show();
    choose(*panel.displayPicker(), "Fill HDMI");
    choose(*panel.keyDisplayPicker(), "Key SDI");
    EXPECT_EQ(defaults_->string("overlayDisplayName"), "Fill HDMI");
    EXPECT_EQ(defaults_->string("overlayKeyDisplayName"), "Key SDI");
    EXPECT_FALSE(panel.keyDisplayShown());  // a luma key has no key display

    // In a luma key the fill alone opens, on its display, and covers it.
    OverlayView* fill = windows_.open("overlay");
    settleEvents();
    EXPECT_TRUE(services_.overlay.isOpen());
    EXPECT_TRUE(services_.overlayCover.isCovering());
    EXPECT_EQ(fill->geometry(), fillScreen->geometry());
    EXPECT_EQ(fill->screen(), fillScreen);
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_EQ(services_.overlayWindows.presented(OverlayRendering::fill), fill);

    // Key and fill: the key opens on the key display and covers it; the mode change is logged.
    choose(*panel.modePicker(), "Key and fill (two outputs)");
    EXPECT_EQ(defaults_->string("overlayKeyMode"), "keyAndFill");
    EXPECT_NE(std::find(logged_.begin(), logged_.end(), "Overlay key: key and fill; fill on Fill HDMI, key on Key SDI"),
              logged_.end());
    OverlayView* key = windows_.window("subtitleKey");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isVisible());
    EXPECT_TRUE(services_.overlay.keyIsOpen());
    EXPECT_TRUE(services_.overlayKeyCover.isCovering());
    EXPECT_EQ(key->geometry(), keyScreen->geometry());
    EXPECT_EQ(key->screen(), keyScreen);
    EXPECT_EQ(fill->geometry(), fillScreen->geometry());
    EXPECT_TRUE(panel.keyDisplayShown());
    EXPECT_EQ(panel.displayCaption()->text(), "Fill display");
    EXPECT_TRUE(panel.warningText()->isHidden());

    // The fill display chosen as key: stored, the key window stays where it is and then closes.
    const std::size_t before = logged_.size();
    choose(*panel.keyDisplayPicker(), "Fill HDMI");
    EXPECT_EQ(defaults_->string("overlayKeyDisplayName"), "Fill HDMI");
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_FALSE(services_.overlay.keyIsOpen());
    EXPECT_EQ(keyClosedLines(), std::vector<std::string>{"Subtitle Key closed: " + kSameDisplay});
    EXPECT_GT(logged_.size(), before);
    EXPECT_EQ(panel.warningText()->text().toStdString(), kSameDisplay);
    EXPECT_FALSE(panel.warningText()->isHidden());
    EXPECT_EQ(fill->geometry(), fillScreen->geometry());

    // Another key display: the key opens there again.
    choose(*panel.keyDisplayPicker(), "Key SDI");
    key = windows_.window("subtitleKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->geometry(), keyScreen->geometry());

    // Back to a luma key: the key closes and nothing more is logged about it.
    choose(*panel.modePicker(), "Luma key (one output)");
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_EQ(keyClosedLines().size(), 1u);
    EXPECT_EQ(logged_.back(), "Overlay key: luma; fill on Fill HDMI, key on Key SDI");
    // Re-choosing the mode already chosen logs nothing.
    const std::size_t lines = logged_.size();
    choose(*panel.modePicker(), "Luma key (one output)");
    EXPECT_EQ(logged_.size(), lines);

    // Closing the fill closes the key with it.
    choose(*panel.modePicker(), "Key and fill (two outputs)");
    ASSERT_NE(windows_.window("subtitleKey"), nullptr);
    fill->close();
    settleEvents();
    EXPECT_EQ(windows_.window("overlay"), nullptr);
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_FALSE(services_.overlay.isOpen());
    EXPECT_FALSE(services_.overlay.keyIsOpen());
    EXPECT_FALSE(services_.overlayCover.isCovering());
    EXPECT_FALSE(services_.overlayKeyCover.isCovering());
    EXPECT_EQ(keyClosedLines().size(), 1u);
}

TEST_F(OverlayWindowsTest, TheKeyAloneClosesAtOnce) {
    // A luma key, or no fill window: a key window opened by any means closes.
    windows_.open("subtitleKey");
    settleEvents();
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_FALSE(services_.overlay.keyIsOpen());

    defaults_->setString("overlayKeyMode", "keyAndFill");
    windows_.open("subtitleKey");
    settleEvents();
    EXPECT_EQ(windows_.window("subtitleKey"), nullptr);
    EXPECT_TRUE(logged_.empty());
}

TEST_F(OverlayWindowsTest, PresentedOnceAndNotDuringAQuit) {
    QScreen* fillScreen = screenNamed("Fill HDMI");
    const auto display = displayOf(*fillScreen);
    defaults_->setInteger("overlayDisplayID", display.id);
    defaults_->setString("overlayDisplayName", display.name);
    OverlayView* fill = windows_.open("overlay");
    settleEvents();
    ASSERT_TRUE(services_.overlayCover.isCovering());
    services_.overlayCover.exit();
    fill->setGeometry(200, 150, 800, 450);
    settleEvents();
    const std::size_t lines = logged_.size();

    // The view appearing again, or a second present: nothing moves, nothing covers.
    fill->hide();
    fill->show();
    settleEvents();
    services_.overlayWindows.present(OverlayRendering::fill);
    settleEvents();
    EXPECT_FALSE(services_.overlayCover.isCovering());
    EXPECT_EQ(fill->geometry(), QRect(200, 150, 800, 450));
    EXPECT_EQ(logged_.size(), lines);

    // Escape in the window ends a covering; the window stays open.
    services_.overlayCover.enter();
    settleEvents();
    ASSERT_TRUE(services_.overlayCover.isCovering());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(fill, &escape);
    EXPECT_FALSE(services_.overlayCover.isCovering());
    EXPECT_TRUE(fill->isVisible());
    EXPECT_EQ(fill->cursor().shape(), Qt::BlankCursor);

    // Once a quit was requested no window is presented or opened again.
    fill->close();
    settleEvents();
    services_.quitting = [] { return true; };
    defaults_->setString("overlayKeyMode", "keyAndFill");
    fill = windows_.open("overlay");
    settleEvents();
    EXPECT_EQ(services_.overlayWindows.presented(OverlayRendering::fill), nullptr);
    EXPECT_FALSE(services_.overlayCover.isCovering());
    EXPECT_EQ(windows_.opened["subtitleKey"], 0);
    fill->close();
}

TEST_F(OverlayWindowsTest, FoundByIdOrTitle) {
    EXPECT_EQ(OverlayView::findWindow(OverlayRendering::fill), nullptr);
    QWidget titled;
    titled.setWindowTitle("Subtitle Key");
    QWidget named;
    named.setObjectName("overlay-1");
    EXPECT_EQ(OverlayView::findWindow(OverlayRendering::key), &titled);
    EXPECT_EQ(OverlayView::findWindow(OverlayRendering::fill), &named);
    QWidget other;
    other.setWindowTitle("Subtitle Overlay (old)");
    EXPECT_EQ(OverlayView::findWindow(OverlayRendering::fill), &named);
}

// The session log's line on the displays, as the display windows stand: none open, the projector in
// a window, then covering its display, the overlay's fill and key covering theirs beside it, and all
// closed again.
TEST_F(OverlayWindowsTest, TheLineOnTheDisplaysSaysWhereEachWindowIs) {
    const std::string displays = "Displays: 3; projector display: ";
    EXPECT_EQ(services_.windowPlacement(), displays + "Automatic; projector and overlay closed");

    auto* projector = new ProjectorView(services_);
    projector->setAttribute(Qt::WA_DeleteOnClose);
    projector->show();
    settleEvents();
    projector->resize(1280, 720);
    projector->move(100, 80);
    settleEvents();
    // The window's frame, with the border the window system draws around it.
    const std::string inAWindow =
        "Projector in a window, not full screen 100,80 1284\u00D7724 on Built-in Retina 0,0 1440\u00D7900";
    EXPECT_EQ(services_.windowPlacement(), displays + "Automatic; " + inAWindow);

    services_.projectorCover.enter();
    settleEvents();
    const std::string covering = "Projector full screen 0,0 1440\u00D7900 on Built-in Retina 0,0 1440\u00D7900";
    EXPECT_EQ(services_.windowPlacement(), displays + "Automatic; " + covering);

    const auto fillDisplay = displayOf(*screenNamed("Fill HDMI"));
    const auto keyDisplay = displayOf(*screenNamed("Key SDI"));
    defaults_->setInteger("projectorDisplayID", fillDisplay.id);
    defaults_->setString("projectorDisplayName", fillDisplay.name);
    defaults_->setInteger("overlayDisplayID", fillDisplay.id);
    defaults_->setString("overlayDisplayName", fillDisplay.name);
    defaults_->setInteger("overlayKeyDisplayID", keyDisplay.id);
    defaults_->setString("overlayKeyDisplayName", keyDisplay.name);
    defaults_->setString("overlayKeyMode", "keyAndFill");
    windows_.open("overlay");
    settleEvents();
    ASSERT_NE(windows_.window("subtitleKey"), nullptr);
    EXPECT_EQ(services_.windowPlacement(),
              displays + "Fill HDMI; " + covering +
                  "; Subtitle Overlay full screen 1440,0 1920\u00D71080 on Fill HDMI 1440,0 1920\u00D71080"
                  "; Subtitle Key full screen 3360,0 1920\u00D71080 on Key SDI 3360,0 1920\u00D71080");

    windows_.dismiss("overlay");
    projector->close();
    settleEvents();
    EXPECT_EQ(services_.windowPlacement(), displays + "Fill HDMI; projector and overlay closed");
}
