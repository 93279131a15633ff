// The verse window on two offscreen screens: it covers the chosen screen's whole geometry with the
// flags of a window above everything that takes neither focus nor the pointer, moves at once when
// the picker chooses the other screen, draws a half-transparent background opaque, and goes away
// without a word when hidden.
#include <QImage>
#include <QScreen>

#include "ScriptureViewsFixture.h"
#include "display/ProjectorSettings.h"
#include "display/ScreenCoverRules.h"
#include "display/views/ScreenCover.h"
#include "scripture/views/BibleDisplayPicker.h"
#include "scripture/views/BibleVerseDisplay.h"
#include "scripture/views/BibleVerseView.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

const char* kScreens = R"({"screens": [
  {"name": "Desk", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1},
  {"name": "Projector HDMI", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}
]})";

class VerseDisplayTwoScreensTest : public ScriptureViewsTest {
protected:
    VerseDisplayTwoScreensTest() : ScriptureViewsTest(kScreens, "two") {
        main_.setWindowTitle("Cantavo");
        main_.setGeometry(100, 100, 800, 600);
        main_.show();
        settleEvents();
    }

    QScreen* screenNamed(const QString& name) {
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->name() == name) return s;
        }
        return nullptr;
    }
    void choose(QScreen& screen) {
        const auto display = displayOf(screen);
        defaults_->setInteger("bibleDisplayID", display.id);
        defaults_->setString("bibleDisplayName", display.name);
    }
    static BibleVerseContent verse() { return {{{"John 3:16", "For God so loved the world."}}}; }

    QWidget main_;
    BibleVerseDisplay display_{*defaults_, [this](const std::string& line) { logged_.push_back(line); }};
};

TEST_F(VerseDisplayTwoScreensTest, CoversTheChosenScreenAndMovesAtOnceWhenThePickerChoosesTheOther) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* desk = screenNamed("Desk");
    QScreen* projector = screenNamed("Projector HDMI");
    ASSERT_TRUE(desk && projector);
    ASSERT_EQ(main_.screen(), desk);
    choose(*projector);

    // Nothing showing: placing does nothing and makes no window.
    EXPECT_EQ(display_.place(), std::nullopt);
    EXPECT_EQ(display_.window(), nullptr);

    EXPECT_EQ(display_.show(verse()), "Projector HDMI");
    settleEvents();
    QWidget* window = display_.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Bible Verse");
    EXPECT_EQ(window->geometry(), QRect(1440, 0, 1920, 1080));
    EXPECT_EQ(window->screen(), projector);
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(windowLevelOf(*window), windowLevel::kCover);
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(display_.screen().content(), verse());

    // The operator picks the desk's screen in the panel's picker: the window moves there at once.
    BibleDisplayPicker picker(*defaults_, state_, [this] { display_.place(); });
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.currentText(), "Projector HDMI");
    const int deskEntry = picker.findText("Desk");
    ASSERT_GE(deskEntry, 0);
    picker.choose(deskEntry);
    EXPECT_EQ(defaults_->integer("bibleDisplayID", 0), displayOf(*desk).id);
    EXPECT_EQ(defaults_->string("bibleDisplayName"), "Desk");
    EXPECT_EQ(window->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(window->screen(), desk);
    EXPECT_EQ(display_.window(), window);  // the same window, moved

    // Automatic: the projector window's display is not the operator's, so the verse goes there.
    QWidget projectorWindow;
    projectorWindow.setObjectName("projector");
    projectorWindow.setWindowTitle("Projector");
    projectorWindow.setGeometry(1500, 100, 800, 450);
    projectorWindow.show();
    settleEvents();
    picker.choose(picker.findText("Automatic"));
    EXPECT_EQ(defaults_->integer("bibleDisplayID", -1), 0);
    EXPECT_EQ(defaults_->string("bibleDisplayName"), "");
    EXPECT_EQ(window->geometry(), QRect(1440, 0, 1920, 1080));

    // Hidden: the window goes and nothing is written.
    display_.hide();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(display_.showing());
    // A choice made while nothing shows puts nothing up.
    picker.choose(deskEntry);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(logged_.empty());
}

TEST_F(VerseDisplayTwoScreensTest, AHalfTransparentBackgroundIsDrawnOpaqueAndAMissingTextColourIsYellow) {
    defaults_->setString(projectorKeys::kBackground, RGBAColor{0, 0, 1, 0.5}.storage());
    choose(*screenNamed("Projector HDMI"));
    ASSERT_TRUE(display_.show(verse()));
    settleEvents();
    const QImage image = display_.view()->grab().toImage();
    ASSERT_EQ(image.size(), QSize(1920, 1080));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 255);
    int yellow = 0;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixelColor(x, y) == QColor(255, 255, 0)) ++yellow;
    EXPECT_GT(yellow, 100);
    EXPECT_TRUE(image.save(pictures() + "/verse-window-blue.png"));

    // A colour changed in the projector settings reaches the verse at its next placement.
    defaults_->setString(projectorKeys::kText, RGBAColor{1, 1, 1, 1}.storage());
    display_.place();
    const QImage again = display_.view()->grab().toImage();
    int white = 0;
    for (int y = 0; y < again.height(); y += 3)
        for (int x = 0; x < again.width(); x += 3)
            if (again.pixelColor(x, y) == QColor(255, 255, 255)) ++white;
    EXPECT_GT(white, 100);
}

TEST_F(VerseDisplayTwoScreensTest, AChosenDisplayNotConnectedGivesTheScreenThatIsNotTheOperators) {
    defaults_->setInteger("bibleDisplayID", 12345);
    defaults_->setString("bibleDisplayName", "Gone");
    EXPECT_EQ(display_.show(verse()), "Projector HDMI");
    // The main window moves to that screen: the verse goes to the other one at its next placement.
    main_.setGeometry(1600, 100, 800, 600);
    settleEvents();
    ASSERT_EQ(main_.screen(), screenNamed("Projector HDMI"));
    EXPECT_EQ(display_.place(), "Desk");
    EXPECT_EQ(display_.window()->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_TRUE(logged_.empty());
}

class VerseDisplayOneScreenTest : public ScriptureViewsTest {};

TEST_F(VerseDisplayOneScreenTest, TheOperatorsOnlyScreenTakesNoVerseAndNothingIsSaid) {
    QWidget main;
    main.setWindowTitle("Cantavo");
    main.show();
    settleEvents();
    BibleVerseDisplay display(*defaults_, [this](const std::string& line) { logged_.push_back(line); });
    EXPECT_EQ(display.show({{{"John 3:16", "For God so loved the world."}}}), std::nullopt);
    EXPECT_TRUE(display.showing());
    EXPECT_EQ(display.window(), nullptr);
    EXPECT_EQ(display.place(), std::nullopt);
    EXPECT_TRUE(logged_.empty());  // it was never on a screen
    // Chosen explicitly, the operator's own screen takes it.
    const auto only = displayOf(*QGuiApplication::primaryScreen());
    defaults_->setInteger("bibleDisplayID", only.id);
    defaults_->setString("bibleDisplayName", only.name);
    EXPECT_EQ(display.place(), only.name);
    ASSERT_NE(display.window(), nullptr);
    EXPECT_TRUE(display.window()->isVisible());
}

}  // namespace
