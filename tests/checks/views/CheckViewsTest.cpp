// The sound-check views, the input warning bar and the idle-stop banner as the operator sees them:
// each state rendered offscreen to a picture in build/.../pictures/checks, and what it shows.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include "checks/IdleStopWatch.h"
#include "checks/InputAlarmWatch.h"
#include "checks/Signals.h"
#include "checks/SoundCheck.h"
#include "checks/WatchFixtures.h"
#include "checks/views/IdleStopNotice.h"
#include "checks/views/InputAlarmBar.h"
#include "checks/views/InputAlarmContent.h"
#include "checks/views/InputChannelMeter.h"
#include "checks/views/LevelBar.h"
#include "checks/views/LevelGauge.h"
#include "checks/views/SoundCheckView.h"
#include "checks/views/SoundGuideView.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

using Display = InputAlarm::Display;
using Kind = InputAlarm::Display::Kind;

// Renders the widget into a picture without needing it on screen, and returns false if the file
// can't be written. The widget may be larger afterwards, so sizes a test wants to check have to be
// read with that in mind.
bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/checks";
    QDir().mkpath(folder);
    // A widget that was never shown may still have layout work pending; doing it now makes the
    // size hint below match the current contents.
    if (widget.layout()) widget.layout()->activate();
    // Takes the larger of size and hint in each direction, so content isn't cut off and a width
    // set by the test isn't reduced. A view of 460 by 120 with a hint of 300 by 150 becomes 460 by
    // 150.
    widget.resize(widget.size().expandedTo(widget.sizeHint()));
    return widget.grab().save(folder + "/" + name);
}

// Gives each test its own application, a clock that moves when the test moves it, and a real sound
// check to fill through feed(). The views are handed that same clock, so what they show depends on
// the time fed and not on how fast the test runs.
class CheckViews : public ::testing::Test {
protected:
    // The body runs after the members are built, so the application already exists when its style
    // is set. A fixed style with its own palette keeps the desktop's theme out of the pictures.
    CheckViews() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // QApplication keeps referring to the argument count and array for its whole life. They are
    // declared before it, so they are built earlier and destroyed later.
    int argc_ = 1;
    char name_[32] = "checks_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    ManualExecutor executor;
    SoundCheck sound;
    std::function<Date()> clock = [this] { return executor.date(); };

    // Frames of 50 ms at the given levels on the captions' input, and the device's channels at
    // `channelPeaks` (linear) for as long, as the capture thread would feed them.
    void feed(const std::vector<double>& frameDb, const std::vector<float>& channelPeaks = {0.1f}) {
        // One frame is 800 samples of the captions' sound and 2,400 samples per channel at 48 kHz,
        // both 50 ms. The levels and the channel peaks are independent: the first drive the level
        // and verdict, the second the channel meters.
        const auto samples = testing::levelFrames(frameDb);
        std::vector<std::vector<float>> channels(channelPeaks.size(), std::vector<float>(2400));
        for (std::size_t f = 0; f < frameDb.size(); ++f) {
            std::vector<const float*> pointers;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                // The sign flips from sample to sample, so the magnitude is the requested peak
                // throughout; 1.0 therefore reaches full scale.
                for (std::size_t i = 0; i < 2400; ++i) channels[c][i] = (i % 2 ? -1.0f : 1.0f) * channelPeaks[c];
                pointers.push_back(channels[c].data());
            }
            sound.addInput(AudioBuffer{pointers.data(), static_cast<int>(pointers.size()), 2400, 48'000},
                           executor.date());
            sound.addCaptionAudio(std::span<const float>(samples).subspan(f * 800, 800), std::nullopt, executor.date());
            // Time moves on after each frame, so 60 frames cover 3 s and the last frame lies 50 ms
            // before the time the views are refreshed with.
            executor.advance(Seconds(0.05));
        }
    }
    // Every fifth frame takes the second level: 60 frames hold 48 of the first and 12 of the
    // second, enough of both for a speech level and a noise level.
    static std::vector<double> alternating(double a, double b, int frames) {
        std::vector<double> out;
        for (int i = 0; i < frames; ++i) out.push_back(i % 5 == 4 ? b : a);
        return out;
    }
};

TEST_F(CheckViews, LevelBarPositionsAreClampedToMinusSixtyAndZero) {
    // The scale is linear in decibels: -18 dB lies 42 of the 60 dB up, and 42 / 60 * 360 = 252.
    // Values outside the range stop at the ends.
    const std::pair<float, double> cases[] = {{-70, 0}, {-60, 0}, {-18, 252}, {0, 360}, {3, 360}, {-30, 180}};
    for (const auto& [db, x] : cases) EXPECT_DOUBLE_EQ(LevelBar::position(db, 360), x) << db;
    EXPECT_DOUBLE_EQ(LevelBar::position(-18, 200), 140);
    // A peak of 0.25 fills half the meter, not a quarter, as a square root would give; this keeps
    // lower peaks visible. Peaks above 1.0 fill it and no more.
    EXPECT_DOUBLE_EQ(InputChannelMeter::fill(0.25f, 70), 35);
    EXPECT_DOUBLE_EQ(InputChannelMeter::fill(1.0f, 70), 70);
    EXPECT_DOUBLE_EQ(InputChannelMeter::fill(2.5f, 70), 70);
    EXPECT_DOUBLE_EQ(InputChannelMeter::fill(0, 70), 0);
}

TEST_F(CheckViews, EachStateOfTheInputWarningBar) {
    const std::pair<Display, const char*> states[] = {
        {{Kind::clipping, InputAlarm::clippingText("Scarlett 2i2 USB", InputChoice::input(0))}, "bar-clipping.png"},
        {{Kind::clipping, InputAlarm::clearingText(23)}, "bar-clearing.png"},
        {{Kind::noSignal,
          "No sound is reaching Cantavo from the input. Check the cable, that the mixer's send is up, "
          "and the interface's gain."},
         "bar-no-signal.png"},
        {{Kind::silentInput, InputAlarm::silentInputText({1, 2}, true)}, "bar-silent-input.png"},
        {{Kind::notice, *InputAlarm::noticeText(InputAlarm::LastSession{4, 30})}, "bar-notice.png"},
        {{Kind::trace, "The input distorted for 2 minutes this session."}, "bar-trace.png"},
    };
    for (const auto& [display, picture] : states) {
        InputAlarmContent content;
        // The width is set before the text so that the height checked below belongs to the bar at
        // 720 wide.
        content.setFixedWidth(720);
        content.setDisplay(display);
        content.adjustSize();
        EXPECT_EQ(content.text().toStdString(), display.text);
        EXPECT_TRUE(savePicture(content, picture)) << picture;
        // The limits catch a bar that collapsed and one whose text takes far too much height.
        EXPECT_GT(content.height(), 20) << picture;
        EXPECT_LT(content.height(), 100) << picture;
    }
    InputAlarmContent none;
    none.setFixedWidth(720);
    none.setDisplay(Display::none());
    none.adjustSize();
    EXPECT_EQ(none.text(), QString());
    // With nothing to tell, the bar asks for no height, so a layout gives it no room.
    EXPECT_EQ(none.sizeHint().height(), 0);
}

TEST_F(CheckViews, TheBarFollowsTheWatchAndAttachesItWhenShown) {
    testing::TempFolder tmp;
    auto settings = Settings::inMemory();
    SessionLog log{tmp / "Logs", clock};
    auto controller = std::make_shared<testing::FakeChecksController>();
    controller->uid = "stagebox";
    // Stored before the watch exists and under the same uid as the controller's device, so the
    // watch has an earlier session to tell of.
    InputAlarm::record({5, 40}, "stagebox", *settings);
    InputAlarmWatch watch(executor, *settings, log);
    // Declared after the watch, so it is destroyed first and doesn't outlive what it shows.
    InputAlarmBar bar(watch, controller);
    bar.setFixedWidth(720);
    executor.advance(Seconds(1));
    EXPECT_EQ(bar.content().text(), QString()) << "the watch starts when the bar comes on screen";
    bar.show();
    executor.advance(Seconds(0.5));
    EXPECT_EQ(bar.content().display().kind, Kind::notice);
    bar.adjustSize();
    EXPECT_TRUE(savePicture(bar, "bar-attached-notice.png"));
}

TEST_F(CheckViews, TheGuideListeningAllGoodAndANextStep) {
    sound.setInputFormat("int24-1ch-48000");
    SoundGuideView listening(sound, clock);
    listening.resize(820, 420);
    EXPECT_EQ(listening.summaryText(), QString());
    EXPECT_EQ(listening.gauge().text(), "Level: listening…");
    // Before any sound the level is empty, not a low number, which keeps "listening" apart from
    // "no signal".
    EXPECT_EQ(listening.gauge().bar().level(), std::nullopt);
    EXPECT_TRUE(savePicture(listening, "guide-listening.png"));

    feed(alternating(-18, -50, 60));
    // A new view is built on the sound check already filled, then refreshed by hand at the
    // executor's time.
    SoundGuideView good(sound, clock);
    good.resize(820, 520);
    good.refresh(executor.date());
    EXPECT_EQ(good.summaryText(), "Ready for captions: the sound is in range for speech recognition.");
    EXPECT_EQ(good.gauge().text(), "-18 dB · In range");
    ASSERT_TRUE(good.guide());
    for (const auto& row : good.guide()->rows) EXPECT_EQ(row.status, SoundGuide::Status::ok) << row.name;
    EXPECT_TRUE(savePicture(good, "guide-all-good.png"));

    // Without the reset the loud frames fed above would still count towards the level. The advice
    // aims at -18 dB: from -40 dB that is 22 dB up.
    sound.reset();
    feed(alternating(-40, -50, 60), {0.01f, 0.2f});
    SoundGuideView next(sound, clock);
    next.resize(820, 620);
    next.refresh(executor.date());
    EXPECT_TRUE(next.summaryText().startsWith("Next: Too quiet: raise the level about 22 dB"))
        << next.summaryText().toStdString();
    EXPECT_EQ(next.gauge().text(), "-40 dB · Raise about 22 dB");
    EXPECT_TRUE(savePicture(next, "guide-next-step.png"));
}

TEST_F(CheckViews, SmallAndLargeGauges) {
    struct Case {
        std::vector<double> frames;
        const char* text;
        const char* picture;
    };
    // The %1 in each file name becomes "large" or "small" below. The too loud case aims at the
    // same -18 dB: from -8 dB that is 10 dB down.
    const Case cases[] = {
        {alternating(-20, -50, 40), "-20 dB · In range", "gauge-%1-in-range.png"},
        {std::vector<double>(40, -70), "-70 dB · No signal", "gauge-%1-no-signal.png"},
        {std::vector<double>(40, -8), "-8 dB · Lower about 10 dB", "gauge-%1-too-loud.png"},
    };
    for (const auto& c : cases) {
        sound.reset();
        feed(c.frames);
        // Both sizes read the same fed sound, so the text must agree and just the bar's
        // measurements differ.
        for (bool large : {false, true}) {
            LevelGauge gauge(sound, large, clock);
            gauge.refresh(executor.date());
            gauge.resize(gauge.sizeHint());
            EXPECT_EQ(gauge.text().toStdString(), c.text);
            EXPECT_EQ(gauge.bar().width(), large ? 360 : 200);
            EXPECT_EQ(gauge.bar().height(), large ? 26 : 16);
            EXPECT_TRUE(savePicture(gauge, QString(c.picture).arg(large ? "large" : "small")));
        }
    }
    // A level at -70 dB stands at the bar's left end.
    EXPECT_DOUBLE_EQ(LevelBar::position(-70, 200), 0);
}

TEST_F(CheckViews, TheSoundCheckViewWithChannelMetersClipAndTheInterfaceHint) {
    sound.setDeviceName("MacBook Pro Microphone");
    SoundCheckView fresh(sound, clock, "https://downloads.example.com/focusrite");
    fresh.resize(460, 120);
    EXPECT_TRUE(fresh.meters().empty());
    EXPECT_EQ(fresh.verdictText(), QString());
    EXPECT_TRUE(savePicture(fresh, "sound-check-listening.png"));

    // Input 2 reached full scale just now.
    sound.setDeviceName("Scarlett 2i2 USB");
    feed(alternating(-20, -50, 60), {0.25f, 1.0f});
    SoundCheckView clipping(sound, clock, "https://downloads.example.com/focusrite");
    clipping.resize(460, 200);
    clipping.refresh(executor.date());
    // Stops the test here if a meter is absent, since the lines below index into the list.
    ASSERT_EQ(clipping.meters().size(), 2u);
    EXPECT_FALSE(clipping.meters()[0]->clipped());
    EXPECT_TRUE(clipping.meters()[1]->clipped());
    EXPECT_TRUE(clipping.verdictText().startsWith("Sound ")) << clipping.verdictText().toStdString();
    EXPECT_FALSE(clipping.reasonText().isEmpty());
    EXPECT_EQ(clipping.hintText(),
              "This Focusrite interface's inputs and gain are set in Focusrite Control 2: install "
              "it if it isn't on this computer.");
    EXPECT_TRUE(savePicture(clipping, "sound-check-clip-hint.png"));

    // Two seconds later without full scale the meter is green again.
    feed(alternating(-20, -50, 45), {0.25f, 0.3f});
    // The 45 frames fed above last 2.25 s. The same view is refreshed, so this shows the clip mark
    // going out and not a new meter without one.
    clipping.refresh(executor.date());
    EXPECT_FALSE(clipping.meters()[1]->clipped());

    // A good one-channel device: no meters, the verdict, no reason, no hint.
    sound.reset();
    feed(alternating(-18, -50, 60), {0.1f});
    SoundCheckView good(sound, clock, std::nullopt);
    good.resize(460, 80);
    good.refresh(executor.date());
    EXPECT_TRUE(good.meters().empty());
    // The SNR is the distance between the two levels: -18 - (-50) = 32 dB.
    EXPECT_EQ(good.verdictText(), "Sound good speech -18 dB · noise -50 dB · SNR 32 dB");
    EXPECT_EQ(good.reasonText(), QString());
    EXPECT_EQ(good.hintText(), QString());
    EXPECT_TRUE(savePicture(good, "sound-check-good.png"));
}

TEST_F(CheckViews, TheIdleStopBannerWarnsKeepsRunningAndTellsOfTheStop) {
    testing::TempFolder tmp;
    auto settings = Settings::inMemory();
    SessionLog log{tmp / "Logs", clock};
    auto controller = std::make_shared<testing::FakeChecksController>();
    IdleStopWatch watch(executor, *settings, log, IdleStopNotice::desktop(nullptr, nullptr));
    IdleStopNotice notice(watch, controller, clock);
    notice.setFixedWidth(720);
    notice.show();
    // No sound is fed in this test, so the quiet time runs from here.
    controller->startSession();
    // 1,201 s is 20:01, one second into the warning. The stop comes at 25 minutes, so 4:59 is
    // left.
    executor.advance(Seconds(1201));
    EXPECT_EQ(notice.text(), "No sound for 20 minutes. Stopping in 4:59.");
    EXPECT_TRUE(notice.keepRunningButton().isVisible());
    EXPECT_TRUE(savePicture(notice, "idle-warning.png"));

    notice.keepRunningButton().click();
    // Gives the watch and the banner time to take in the click before the text and the log are
    // read.
    executor.advance(Seconds(0.5));
    EXPECT_EQ(notice.text(), QString());
    EXPECT_EQ(testing::loggedLines(log).back(), "Idle: kept running (Keep Running) after 20:01 quiet");

    // A click anywhere in the application counts as the operator's doing.
    executor.advance(Seconds(1200));
    // The first click started the quiet time again, so another 20 minutes bring a second warning.
    ASSERT_FALSE(notice.text().isEmpty());
    // A window with no connection to the banner, so the press can't reach the watch through the
    // banner's own button.
    QWidget elsewhere;
    elsewhere.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&elsewhere, &press);
    executor.advance(Seconds(1));
    EXPECT_EQ(notice.text(), QString());
    EXPECT_EQ(testing::loggedLines(log).back(), "Idle: kept running (operator action) after 20:01 quiet");

    // Counted from the press, 1,500 s are the full 25 minutes. The fake controller's toggle() ends
    // the session and counts the call, so a value of 1 also shows that it wasn't started again.
    executor.advance(Seconds(1500));
    EXPECT_EQ(controller->toggles, 1);
    EXPECT_EQ(notice.text(), "Stopped after 25 minutes without sound. Press Start to listen again.");
    EXPECT_FALSE(notice.keepRunningButton().isVisible());
    EXPECT_TRUE(savePicture(notice, "idle-stopped.png"));
}

}  // namespace
}  // namespace cantavo
