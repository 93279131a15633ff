// The main window's content offscreen with a session controller of the test's own: the top bar,
// the sidebar, the control panel, the status bar and the window's questions, checked through the
// widgets, each state rendered to a PNG in the build folder.
#include "app/views/ContentView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/MainWindowTexts.h"
#include "app/views/AppStyle.h"
#include "app/views/CaptionArea.h"
#include "audio/PulseServer.h"
#include "checks/InputAlarmWatch.h"
#include "checks/views/IdleStopNotice.h"
#include "checks/views/InputAlarmBar.h"
#include "checks/views/InputAlarmContent.h"
#include "checks/views/SoundCheckView.h"
#include "checks/views/SoundGuideView.h"
#include "app/views/ControlPanel.h"
#include "app/views/InputPanel.h"
#include "app/views/RecordingControls.h"
#include "app/views/SessionTopBar.h"
#include "app/views/SidebarPanel.h"
#include "app/views/SourceConfirmation.h"
#include "app/views/StartStopButton.h"
#include "app/views/StatusBar.h"
#include "app/views/SystemCheckView.h"
#include "controller/ControllerRig.h"
#include "display/StreamFeedState.h"
#include "display/views/StreamFeedControls.h"
#include "language/views/FromLanguageNotice.h"
#include "launch/CrashResume.h"
#include "session/views/CaptionColumns.h"

using namespace cantavo;
using namespace cantavo::testing;
using cantavo::testing::PulseServer;

namespace {

// The services behind the questions, as the test sets them.
class FakeServices final : public mainwindow::WindowServices {
public:
    // The getters hand back the public fields below, so a test changes what the window sees by
    // assigning a field and then emitting changed; the assignment alone tells the window nothing.
    std::optional<std::string> waitingText(bool, bool) const override { return waiting; }
    std::optional<std::string> lastUploadMessage() const override { return uploadMessage; }
    bool lastUploadMessageIsFailure() const override { return false; }
    void clearUploadMessage() override { uploadMessage.reset(); }
    bool online() const override { return true; }
    std::optional<RemoteMessage> remoteMessage() const override { return std::nullopt; }
    bool updateRequired() const override { return false; }
    void dismissRemoteMessage() override {}
    void checkForUpdates() override {}
    std::optional<std::string> updateVersion() const override { return version; }
    bool installStarted() const override { return false; }
    std::optional<Date> installsAt() const override { return std::nullopt; }
    void restartNow() override { ++restarts; }
    bool asksOperator() const override { return asks; }
    // Recording the choice also withdraws the question, as answerReminder does for the reminder.
    // If it stayed open, the window would raise the same alert again and the next one in turn
    // would never show.
    void answerSending(SendChoice choice) override {
        answered = choice;
        asks = false;
    }
    void questionShown() override { ++questionsShown; }
    mainwindow::AutoSendAnswer autoSends(InputMode, bool) const override { return sends; }
    bool reminderShows() const override { return reminder; }
    void answerReminder(ReminderAnswer, Date) override { reminder = false; }
    // The current policy version counts as accepted, so a privacy question does not get in front
    // of the alerts the tests wait for.
    std::optional<std::string> acceptedPrivacyVersion() const override { return std::string(PrivacyPolicy::version); }
    bool wantsSignIn(bool) const override { return false; }
    std::string groupName(const std::string& id) const override { return id; }
    void reportProblem() override {}

    std::optional<std::string> waiting;
    std::optional<std::string> uploadMessage;
    std::optional<std::string> version;
    bool asks = false;
    bool reminder = false;
    int restarts = 0;
    int questionsShown = 0;
    std::optional<SendChoice> answered;
    // With this default the idle window says that recordings are not sent because the computer
    // isn't signed in, which IdleMicrophone checks word for word.
    mainwindow::AutoSendAnswer sends = mainwindow::AutoSendAnswer::notSignedIn;
};

class ContentViewTest : public ::testing::Test {
protected:
    // QApplication refers to argc and argv for as long as it lives, so they are members placed
    // before it.
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    std::unique_ptr<ControllerRig> rig_;
    FakeServices services_;
    std::vector<std::filesystem::path> chosen_;
    std::vector<std::string> dismissed_;
    std::set<std::string> open_;
    // The old group's name and then the new one: with Main and Youth the alert says that the
    // computer now uses Youth. Empty means that no change is waiting.
    std::optional<std::pair<std::string, std::string>> groupChange_;
    std::unique_ptr<ContentView> view_;
    // The device list's server: the rig's scripted one unless the test gives a real one.
    std::shared_ptr<sound::SoundServer> soundServer_;
    // Changes what the window is made with, before it is made.
    std::function<void(WindowContext&)> adjust_;

    // Builds the rig, then the controller, then the window's context, and last the view. A test
    // must set adjust_ and soundServer_ before calling this, because both are read here once.
    void make(ControllerRig::Options options = {}) {
        // A fixed style and the light appearance keep sizes, colours and pictures from following
        // the desktop the tests run on.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        applyAppearance(AppAppearance::light);
        rig_ = std::make_unique<ControllerRig>(std::move(options));
        rig_->make();
        // The context is made from the rig's controller, executor and settings and from services_,
        // all of which have to outlive the view; TearDown keeps that order.
        WindowContext context{*rig_->controller, rig_->executor, *rig_->settings, services_};
        // A server given by the test serves the device list alone; the audio inputs on the next
        // line come from the rig's scripted server either way.
        context.soundServer = soundServer_ ? soundServer_ : rig_->server;
        context.inputs = AudioInputs::live(rig_->server);
        context.memoryGB = rig_->memoryGB;
        // Stands in for the application's file choice: it notes the path for the test to check and
        // passes it on to the controller, so the panel shows the file as it would in use.
        context.actions.chooseMediaFile = [this](const std::filesystem::path& file) {
            chosen_.push_back(file);
            rig_->controller->setMediaFileURL(file);
        };
        context.actions.submitURL = [] {};
        // An empty function is still a function, so a click on Check Sound ends here. The sound
        // check test sets this action to nullptr to have the click reach the controller.
        context.actions.toggleSoundCheck = [] {};
        context.actions.screenshotChoices = [] { return std::vector<std::string>{"App Window", "Entire Screen"}; };
        context.actions.takeScreenshot = [](std::size_t) {};
        // Answers from open_, which a test fills to pretend that display windows are open; no such
        // window is made.
        context.actions.windowIsOpen = [this](const std::string& id) { return open_.count(id) > 0; };
        context.actions.dismissWindow = [this](const std::string& id) { dismissed_.push_back(id); };
        context.actions.prepAfterGroupChange = [this] { return groupChange_; };
        context.actions.clearPrepAfterGroupChange = [this] { groupChange_.reset(); };
        context.actions.windowTitle = [](const std::optional<std::string>& input) {
            return "Cantavo 1.0" + (input ? " \u00b7 " + *input : std::string());
        };
        // Runs after the defaults are in place, so a test can replace any of them, and while rig_
        // already exists but view_ does not. Tests that need the executor or the controller for
        // their panels make them in this call.
        if (adjust_) adjust_(context);
        view_ = std::make_unique<ContentView>(std::move(context));
        view_->resize(1200, 760);
        view_->show();
        settle();
    }

    // Lets the engines load, the controller's work run and the window catch up.
    void settle() {
        // Work on the executor can post events and events can queue more work, so the two take
        // turns for a few rounds. The executor's clock is not moved here; tests call advance() for
        // that.
        for (int i = 0; i < 5; ++i) {
            rig_->executor.runUntilIdle();
            QApplication::processEvents();
            // Plain processEvents() leaves deleteLater() requests from this level waiting, so they
            // are sent by hand. Without this, replaced widgets would stay alive, and the checks on
            // a vanished panel and on object counts would fail.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Refreshed once more at the end, so the widgets show the state after the last round. It
        // also overwrites any text a test has put into a widget itself.
        view_->refresh();
    }

    // The view goes first because it uses the controller, executor and settings the rig owns.
    // Tests that have already reset either one lose nothing, since resetting an empty pointer does
    // nothing.
    void TearDown() override {
        view_.reset();
        rig_.reset();
    }

    static QString picture(const QString& name) {
        const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
        QDir().mkpath(folder);
        return folder + "/" + name;
    }

    // An ASSERT in a helper leaves the helper only: if the picture can't be saved the test is
    // marked failed but goes on after the call.
    void render(QWidget* widget, const QString& name) {
        QApplication::processEvents();
        ASSERT_TRUE(widget->grab().save(picture(name)));
    }

    // Titles in the order the view lists its panels, so comparing with a vector checks the order
    // as well as the names.
    std::vector<QString> inputTitles() const {
        std::vector<QString> titles;
        for (auto* panel : view_->sidebarPanels()) titles.push_back(panel->title());
        return titles;
    }

    void drop(const std::vector<QString>& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& file : files) urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        data.setText("dropped");
        // The event keeps a pointer to data, which must live until the drop has been handled. It
        // is delivered through QObject because event() is public there and protected in QWidget;
        // the call is virtual, so the window's own override still runs.
        QDropEvent event(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's own handling, as the platform's drag manager hands it over.
        static_cast<QObject*>(view_.get())->event(&event);
        settle();
    }
};

TEST_F(ContentViewTest, IdleMicrophone) {
    make();
    EXPECT_EQ(view_->minimumSize(), QSize(960, 600));
    SessionTopBar& bar = *view_->topBar();
    EXPECT_FALSE(bar.badge()->isVisible());
    for (auto* button : bar.inputButtons()) EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(bar.inputButtons()[0]->isChecked());
    EXPECT_TRUE(bar.fromPicker()->isEnabled());
    EXPECT_EQ(bar.fromPicker()->currentText(), "Korean + English interpreter");
    EXPECT_EQ(bar.toLabel()->text(), "To");
    // The second direction shows with Auto-detect, where speech in either language may come; with
    // the interpreter setting a plain "To" is enough.
    EXPECT_FALSE(bar.otherDirection()->isVisible());
    EXPECT_TRUE(bar.modeItem()->isVisible());  // the caption pipeline is built
    EXPECT_TRUE(bar.checkSystemAction()->isEnabled());
    EXPECT_EQ(bar.modePicker()->itemText(2), "High performance \u2014 needs 48 GB");
    // The 16 GB is the rig's memory passed in through the context, not that of the machine running
    // the tests, so the sentence is the same everywhere.
    EXPECT_TRUE(bar.modePicker()->toolTip().endsWith(
        "This computer has 16 GB of memory; High performance needs 48 GB, so it is greyed out."));

    InputPanel& input = *view_->inputPanel();
    EXPECT_EQ(input.shownPanel()->title(), "Audio Input");
    // Automatic names the device it would pick at the moment; with no device at all it reads just
    // "Automatic", as the private sound server test shows.
    EXPECT_EQ(input.audio()->devicePicker()->itemText(0), "Automatic (Test Microphone)");
    EXPECT_FALSE(input.audio()->levelReset()->isVisible());
    EXPECT_EQ(input.audio()->levelLabel()->text(), "0 dB");
    EXPECT_EQ(input.audio()->autoLevelReadout()->text(), "while captions run");
    EXPECT_EQ(input.audio()->sendingLine()->text(),
              "Not sent: this computer isn't signed in (Settings \u203a Account)");
    EXPECT_EQ(inputTitles(), (std::vector<QString>{"Sermon Prep", "Worship", "Projector & Display", "Subtitle Overlay",
                                                   "Stream Feed", "Subtitles"}));

    ControlPanel& panel = *view_->controlPanel();
    EXPECT_TRUE(panel.soundCheckButton()->isVisible());
    EXPECT_EQ(panel.soundCheckButton()->text(), "Check Sound");
    EXPECT_EQ(panel.startStop()->face().kind, mainwindow::StartStopFace::Kind::start);
    EXPECT_TRUE(panel.startStop()->isEnabled());
    EXPECT_FALSE(panel.elapsed()->isVisible());
    // The rig's engines say that the enhanced speech engine cannot run here; without it nothing is to be said.
    rig_->controller->setStatusMessage("");
    settle();
    EXPECT_FALSE(view_->statusBar()->isVisible())  // nothing to say: no empty bar
        << view_->statusBar()->rowTexts().join("|").toStdString();
    render(view_.get(), "main-idle-microphone.png");

    // The level moves in whole dB; the arrow back to 0 dB exists only away from 0.
    rig_->controller->setInputGainDb(-3);
    settle();
    EXPECT_EQ(input.audio()->levelLabel()->text(), "\u22123 dB");
    EXPECT_TRUE(input.audio()->levelReset()->isVisible());
    input.audio()->levelReset()->click();
    settle();
    // Checks the controller and not just the label: the arrow has to change the gain itself, and
    // the label follows from that.
    EXPECT_EQ(rig_->controller->inputGainDb().get(), 0.0f);
    EXPECT_FALSE(input.audio()->levelReset()->isVisible());
}

// Without a way to take screenshots the Screenshot menu is greyed out but still drawn as the button
// it is, filled like the Check Sound button below it, not as an empty field.
TEST_F(ContentViewTest, ADisabledScreenshotMenuLooksLikeAButton) {
    adjust_ = [](WindowContext& context) { context.actions.screenshotChoices = nullptr; };
    make();
    ControlPanel& panel = *view_->controlPanel();
    QWidget* screenshot = panel.screenshotButton();
    ASSERT_FALSE(screenshot->isEnabled());
    // Equal widths are a precondition of what follows, since both faces are sampled at a fraction
    // of their own width.
    ASSERT_EQ(screenshot->width(), panel.soundCheckButton()->width());
    // A point of each face between its label and the menu's arrow: the fill the style gives it.
    const QImage shot = screenshot->grab().toImage();
    const QImage button = panel.soundCheckButton()->grab().toImage();
    // Seven eighths across and half way down: on a face 240 wide that is x = 210, past a centred
    // label and short of the arrow at the edge.
    const auto fill = [](const QImage& image) {
        return image.pixelColor(QPoint(image.width() * 7 / 8, image.height() / 2));
    };
    const QColor face = fill(shot), buttonFace = fill(button);
    // Lightness runs from 0 to 255, so 12 allows for small differences in shading but not for the
    // fill of an empty field.
    EXPECT_LE(std::abs(face.lightness() - buttonFace.lightness()), 12)
        << face.name().toStdString() << " vs the Check Sound button's " << buttonFace.name().toStdString();
    // Its label sits in the middle as the Check Sound button's does, not at the start of a field.
    const auto labelMiddle = [&fill](const QImage& image) {
        const QColor ground = fill(image);
        // The start values lie outside the image on opposite sides, so the first column that
        // differs from the fill sets both ends and later ones only widen the span. Letters from
        // column 60 to 139 of a 200 wide button give 99, well within 16 of its middle at 100.
        int first = image.width(), last = -1;
        // Four pixels are left out along the frame, whose lines differ from the fill as much as
        // letters do and would be taken for the label.
        for (int y = 4; y < image.height() - 4; ++y) {
            // The menu's arrow keeps to the right edge: only the label is looked for.
            for (int x = 4; x < image.width() - 24; ++x) {
                if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) < 30) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return (first + last) / 2;
    };
    EXPECT_NEAR(labelMiddle(shot), shot.width() / 2, 16);
    EXPECT_NEAR(labelMiddle(button), button.width() / 2, 16);
    render(&panel, "control-panel-screenshot-disabled.png");
}

// The verse panel the application gives is made in the caption area once the queue shows (verse
// lookup on, Bible files found, the microphone chosen), above the captions.
TEST_F(ContentViewTest, TheVersePanelGivenShowsInTheCaptionAreaWhileTheQueueShows) {
    // Collects each panel the maker hands out, so the test can tell one panel shown again from a
    // new one made.
    std::vector<QWidget*> made;
    adjust_ = [&made](WindowContext& context) {
        context.panels.bibleQueue = [&made](QWidget* parent) -> QWidget* {
            auto* panel = new QLabel("Bible verse queue", parent);
            panel->setAlignment(Qt::AlignCenter);
            made.push_back(panel);
            return panel;
        };
    };
    make();
    EXPECT_TRUE(made.empty());  // no Bible files: no queue
    ControllerProbe::setBibleFiles(*rig_->controller, {{"KJV", BibleLibrary::Language::english}});
    settle();
    // Exactly one, although settle() refreshes the window again after the queue appeared: a
    // refresh must not make a second panel.
    ASSERT_EQ(made.size(), 1u);
    // A QPointer turns null when its widget is deleted, which is how the removal below is seen.
    // The raw pointer in made does not, so made.front() must not be used after that.
    QPointer<QWidget> panel = made.front();
    EXPECT_TRUE(view_->captionArea()->isAncestorOf(panel));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 200);
    render(view_.get(), "main-verse-queue.png");

    // Away from the microphone the queue goes with its panel; back on it a new one shows.
    rig_->controller->setInputMode(InputMode::mediaFile);
    settle();
    // Holds only because settle() also sends the waiting deletions; a panel merely hidden would
    // fail here.
    EXPECT_TRUE(panel.isNull());
    rig_->controller->setInputMode(InputMode::microphone);
    settle();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made.back()->isVisible());
}

TEST_F(ContentViewTest, MicrophoneSessionRunningAndStopped) {
    make();
    // Started on the controller directly, which skips the question about the spoken language that
    // the Start button asks first.
    rig_->controller->start(false);
    settle();
    ASSERT_TRUE(rig_->controller->isRunning());
    SessionTopBar& bar = *view_->topBar();
    EXPECT_TRUE(bar.badge()->isVisible());
    EXPECT_EQ(bar.badge()->text(), "LIVE");
    for (auto* button : bar.inputButtons()) EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(bar.fromPicker()->isEnabled());
    EXPECT_FALSE(bar.toPicker()->isEnabled());
    EXPECT_FALSE(bar.checkSystemAction()->isEnabled());
    // The mode and the problem report stay open during a session, while input, languages, device
    // and the system check are locked until it stops.
    EXPECT_TRUE(bar.modePicker()->isEnabled());
    EXPECT_TRUE(bar.reportProblemAction()->isEnabled());
    ControlPanel& panel = *view_->controlPanel();
    EXPECT_FALSE(panel.soundCheckButton()->isVisible());
    EXPECT_EQ(panel.startStop()->face().kind, mainwindow::StartStopFace::Kind::stop);
    EXPECT_FALSE(view_->inputPanel()->audio()->devicePicker()->isEnabled());
    EXPECT_FALSE(view_->inputPanel()->audio()->preview()->isVisible());
    // Time is the executor's, so five seconds pass at once and the readout is exactly 00:00:05.
    // Real time would make the test slow and the text uncertain.
    rig_->executor.advance(Seconds(5));
    QApplication::processEvents();
    view_->refresh();
    EXPECT_TRUE(panel.elapsed()->isVisible());
    EXPECT_EQ(panel.elapsed()->text(), "Elapsed 00:00:05");
    render(view_.get(), "main-session-running.png");

    // Return never stops a session: the Stop face is not the window's default.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes straight to the button, the strictest case: even with Return aimed at it the
    // session runs on, and only the click below stops it.
    QApplication::sendEvent(panel.startStop(), &enter);
    settle();
    EXPECT_TRUE(rig_->controller->isRunning());
    panel.startStop()->click();
    settle();
    EXPECT_FALSE(rig_->controller->isRunning());
    EXPECT_FALSE(bar.badge()->isVisible());
    EXPECT_EQ(panel.startStop()->face().kind, mainwindow::StartStopFace::Kind::start);
    render(view_.get(), "main-session-stopped.png");
}

// A day of starts and stops leaves the window with the objects it had: nothing a refresh makes
// (a menu, its actions) stays behind for the next one.
TEST_F(ContentViewTest, StartsAndStopsLeaveTheWindowWithTheObjectsItHad) {
    make();
    // One start, five seconds of running and one stop, with the window refreshed after each step
    // so that leftovers of any of them would add up.
    auto cycle = [this] {
        rig_->controller->start(false);
        settle();
        rig_->executor.advance(Seconds(5));
        settle();
        rig_->controller->stop();
        settle();
    };
    // Counts the view's descendants and also every widget of the application, since a menu or
    // window without a parent is not among the descendants. Widgets in both are counted twice,
    // which does no harm when the same sum is compared with itself.
    auto objects = [this] { return view_->findChildren<QObject*>().size() + QApplication::allWidgets().size(); };
    // One cycle runs before the count is taken, because objects made on the first start and then
    // kept are not growth. Ten more cycles must leave the number exactly as it was.
    cycle();
    const auto after = objects();
    // The recording menu is counted on its own as well, so that actions piling up there are named
    // by a failure of their own.
    const auto recordingMenu = view_->inputPanel()->audio()->recordingRow()->menu()->findChildren<QObject*>().size();
    for (int i = 0; i < 10; ++i) cycle();
    EXPECT_EQ(objects(), after);
    EXPECT_EQ(view_->inputPanel()->audio()->recordingRow()->menu()->findChildren<QObject*>().size(), recordingMenu);
}

namespace {

// A stream feed that serves at one address, with a browser connected.
class ServingFeed final : public StreamFeedState {
public:
    bool isOn() const override { return true; }
    void setOn(bool) override {}
    // One long address without spaces, the hardest text to fit in a narrow column because it has
    // no words to wrap at.
    std::vector<std::string> urls() const override { return {"http://192.168.100.200:8787/abcdefghij01/"}; }
    StreamFeedStatus status() const override { return StreamFeedStatus::connected(12); }
};

}  // namespace

// With captions running, the automatic level reading its widest text and the stream feed serving,
// every panel of the side column fits the column's width: nothing is cut off at its right edge and
// the column does not scroll sideways; long texts take more lines instead.
TEST_F(ContentViewTest, EverySidebarPanelFitsTheSideColumnWhileCaptionsRun) {
    ServingFeed feed;
    adjust_ = [&feed](WindowContext& context) {
        // The panels are made without a parent; the window takes them into its column.
        context.panels.feed = [&feed] { return new StreamFeedControls(feed); };
        context.panels.feedViewers = [&feed] { return new StreamFeedViewersCount(feed); };
    };
    make();
    rig_->controller->setCaptionsAutoLevel(true);
    rig_->controller->start(false);
    settle();
    ASSERT_TRUE(rig_->controller->isRunning());
    // Fetched before the text is set by hand. From then on the test runs events only and leaves
    // out settle(), whose refresh would put the rig's own reading back.
    QLabel* readout = view_->inputPanel()->audio()->autoLevelReadout();
    // What the readout says once the level has measured speech, at its widest; the window is let
    // lay it out (its own refresh would read the rig's level, which has heard nothing).
    readout->setText(AudioInputSection::autoLevelReading(mainwindow::autoLevelText({true, -40.0f, 12.0f}, true)));
    // No-break spaces tie each number to its unit, so the line can wrap between the two readings
    // but not inside one.
    ASSERT_EQ(readout->text(), "adds +12\u00a0dB (hears \u221240\u00a0dB)");
    // Each level of wrapped text settles its height in a pass of its own.
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    // Asked again after the passes: had a refresh replaced the wide text meanwhile, the
    // measurements below would be of a shorter one and prove nothing.
    ASSERT_EQ(readout->text(), "adds +12\u00a0dB (hears \u221240\u00a0dB)");

    QScrollArea& sidebar = *view_->sidebar();
    EXPECT_EQ(sidebar.parentWidget()->width(), 300);  // the column keeps its width
    QWidget* viewport = sidebar.viewport();
    // A content widget wider than the viewport is what would make the column scroll sideways.
    EXPECT_LE(sidebar.widget()->width(), viewport->width());
    const auto panels = sidebar.widget()->findChildren<SidebarPanel*>();
    ASSERT_GE(panels.size(), 7);
    // The room a panel has: the viewport less the margins of the column's layout.
    const QMargins margins = sidebar.widget()->layout()->contentsMargins();
    // For example, a 290 wide viewport with margins of 10 on either side would leave a panel 270.
    const int room = viewport->width() - margins.left() - margins.right();
    for (SidebarPanel* panel : panels) {
        // Visibility is asked relative to the column, so a panel hidden in the present state is
        // passed over instead of being measured with a stale size.
        if (!panel->isVisibleTo(&sidebar)) continue;
        const std::string title = panel->title().toStdString();
        EXPECT_LE(panel->minimumSizeHint().width(), room) << title;
        EXPECT_LE(panel->mapTo(viewport, QPoint(panel->width(), 0)).x(), viewport->width()) << title;
        // heightForWidth() gives the height the wrapped text needs at the width the panel really
        // got, or -1 where height does not depend on width, which any panel passes.
        EXPECT_GE(panel->height(), panel->heightForWidth(panel->width())) << title;  // no line cut off below
        // Looks at all descendants, not just direct children, and maps each into the panel's
        // coordinates, so that a nested widget cut off by its own container's place is found too.
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            // Menus and other popups are windows with a place of their own on the screen, so the
            // panel's edges do not bound them.
            if (child->isWindow() || !child->isVisibleTo(panel)) continue;
            const QPoint left = child->mapTo(panel, QPoint(0, 0));
            EXPECT_GE(left.x(), 0) << title << " " << child->metaObject()->className();
            EXPECT_LE(left.x() + child->width(), panel->width())
                << title << " " << child->metaObject()->className() << " "
                << child->property("text").toString().toStdString();
        }
    }
    EXPECT_GE(readout->height(), readout->heightForWidth(readout->width()));
    ASSERT_TRUE(sidebar.widget()->grab().save(picture("main-sidebar-running.png")));
}

TEST_F(ContentViewTest, WebVideoRunning) {
    make();
    rig_->controller->setInputMode(InputMode::youtube);
    rig_->controller->setYoutubeURLString("https://youtu.be/dQw4w9WgXcQ");
    // Ninety seconds typed as plain seconds reads back as 1:30 in the range line below; the empty
    // end field reads as "to the end".
    rig_->controller->setStartTimeText("90");
    // Set by the probe, so no video is fetched and the window shows a running web session without
    // a network.
    ControllerProbe::setRunning(*rig_->controller, true);
    settle();
    EXPECT_EQ(view_->topBar()->badge()->text(), "PLAYING");
    YouTubeSection& youtube = *view_->inputPanel()->youtube();
    EXPECT_EQ(view_->inputPanel()->shownPanel()->title(), "YouTube");
    EXPECT_TRUE(youtube.loadButton()->isVisible());
    EXPECT_EQ(youtube.rangeFields()->readout()->text(), "Plays 1:30 to the end (applies on the next Start or file)");
    EXPECT_FALSE(view_->controlPanel()->soundCheckButton()->isVisible());
    render(view_.get(), "main-youtube-running.png");
    ControllerProbe::setRunning(*rig_->controller, false);
}

TEST_F(ContentViewTest, LoadFailed) {
    ControllerRig::Options options;
    options.failsBase = true;
    make(std::move(options));
    ControlPanel& panel = *view_->controlPanel();
    EXPECT_FALSE(panel.startStop()->isVisible());
    EXPECT_TRUE(panel.loadFailed()->isVisible());
    // Only the beginning is compared, because the rest is the reason the engine gave. The message
    // takes the place of the Start button, which is hidden.
    EXPECT_TRUE(panel.loadFailed()->text().startsWith("Load failed: ")) << panel.loadFailed()->text().toStdString();
    render(view_.get(), "main-load-failed.png");
}

TEST_F(ContentViewTest, StatusBarWithRows) {
    make();
    rig_->controller->setStatusMessage("YouTube needs an internet connection.");
    ControllerProbe::setDiagnostics(*rig_->controller, "ASR 420 ms \u00b7 MT 380 ms");
    // The fields are set first and changed is emitted once after them, so the window takes both in
    // with one update.
    services_.waiting = "2 items waiting to be sent";
    services_.version = "1.0.55";
    services_.changed.emit();
    settle();
    // The update alert opens too: close it with "Later".
    ASSERT_TRUE(view_->alert());
    EXPECT_EQ(view_->alert()->text(), "Cantavo 1.0.55 is ready");
    render(view_->alert(), "alert-update-ready.png");
    for (auto* button : view_->alert()->buttons()) {
        if (button->text() == "Later") button->click();
    }
    settle();
    EXPECT_FALSE(view_->alert());
    EXPECT_TRUE(view_->statusBar()->isVisible());
    // Comparing the whole list pins the order too: the session's message, what waits to be sent,
    // the update, and the diagnostics last.
    EXPECT_EQ(view_->statusBar()->rowTexts(),
              (QStringList{"YouTube needs an internet connection.", "2 items waiting to be sent",
                           "Cantavo 1.0.55 is ready. It installs when you quit, or by itself 30 minutes after captions "
                           "stop.",
                           "ASR 420 ms \u00b7 MT 380 ms"}));
    render(view_.get(), "main-status-bar.png");
    // "Later" holds this version back for this window; a newer one is offered.
    services_.changed.emit();
    // The same version is announced again and must stay quiet after "Later". The answer belongs to
    // the version, not to updates as a whole, so 1.0.56 brings the alert back.
    settle();
    EXPECT_FALSE(view_->alert());
    services_.version = "1.0.56";
    services_.changed.emit();
    settle();
    ASSERT_TRUE(view_->alert());
    EXPECT_EQ(view_->alert()->text(), "Cantavo 1.0.56 is ready");
}

TEST_F(ContentViewTest, EachAlertInTurn) {
    make();
    // Four reasons for an alert are raised together. The window shows one at a time: the group
    // change, then the subtitle error, then the sessions question, then the reminder; each answer
    // has to clear its own reason before the next can come.
    services_.asks = true;
    services_.reminder = true;
    groupChange_ = std::make_pair(std::string("Main"), std::string("Youth"));
    ControllerProbe::setSubtitleError(*rig_->controller, "The folder Documents/Cantavo could not be written.");
    services_.changed.emit();
    settle();
    // The subtitle error holds the sessions question and the reminder back.
    ASSERT_TRUE(view_->shownAlert());
    EXPECT_EQ(*view_->shownAlert(), mainwindow::Alert::keepSermonPrep);
    EXPECT_EQ(view_->alert()->text(), "Keep the Sermon Prep?");
    EXPECT_TRUE(view_->alert()->informativeText().startsWith("This computer now uses Youth. the sermon prep"));
    render(view_->alert(), "alert-keep-sermon-prep.png");
    // Clicks the button with this text and lets the window bring up the next alert. It leaves the
    // loop right after the click, since the alert the buttons belong to may then be on its way
    // out, and reports a text that no button has.
    auto press = [&](const QString& text) {
        ASSERT_TRUE(view_->alert());
        bool found = false;
        for (auto* button : view_->alert()->buttons()) {
            if (button->text() == text) {
                found = true;
                button->click();
                break;
            }
        }
        ASSERT_TRUE(found) << text.toStdString();
        settle();
    };
    press("Keep");
    EXPECT_FALSE(groupChange_);
    ASSERT_TRUE(view_->shownAlert());
    EXPECT_EQ(*view_->shownAlert(), mainwindow::Alert::subtitleNotSaved);
    EXPECT_EQ(view_->alert()->informativeText(), "The folder Documents/Cantavo could not be written.");
    render(view_->alert(), "alert-subtitle-not-saved.png");
    press("OK");
    // Pressing OK has to clear the error in the controller; the alert would otherwise come back on
    // the next refresh and hold the others up for good.
    EXPECT_EQ(rig_->controller->subtitleError().get(), std::nullopt);
    ASSERT_TRUE(view_->shownAlert());
    EXPECT_EQ(*view_->shownAlert(), mainwindow::Alert::sessionsForCorrection);
    // At least once rather than exactly once, so the test does not depend on how many refreshes
    // happened while the question was up.
    EXPECT_GE(services_.questionsShown, 1);
    EXPECT_EQ(view_->alert()->defaultButton()->text(), "Allow");
    render(view_->alert(), "alert-sessions-for-correction.png");
    press("Don't Allow");
    EXPECT_EQ(services_.answered, mainwindow::WindowServices::SendChoice::declined);
    ASSERT_TRUE(view_->shownAlert());
    EXPECT_EQ(*view_->shownAlert(), mainwindow::Alert::sendLogsReminder);
    render(view_->alert(), "alert-send-logs-reminder.png");
    press("Not Now");
    EXPECT_FALSE(view_->alert());

    SermonPrep prep;
    prep.notes = "Grace";
    prep.updatedAt = Date(std::chrono::seconds(1'799'700'000));
    // The notes were last changed 300,000 seconds before the given time, about three and a half
    // days, which is old enough for check() to return a question. Both times are fixed, so the
    // result does not depend on the day the test runs.
    auto question = SermonPrepAge::check(prep, std::nullopt, Date(std::chrono::seconds(1'800'000'000)));
    ASSERT_TRUE(question);
    ControllerProbe::setPrepQuestion(*rig_->controller, question);
    settle();
    ASSERT_TRUE(view_->shownAlert());
    EXPECT_EQ(*view_->shownAlert(), mainwindow::Alert::prepQuestion);
    EXPECT_EQ(view_->alert()->defaultButton()->text(), "Clear It and Start");
    render(view_->alert(), "alert-old-sermon-prep.png");
}

TEST_F(ContentViewTest, ReturnOpensTheConfirmationWhichStartsInOneStep) {
    make();
    ControlPanel& panel = *view_->controlPanel();
    EXPECT_TRUE(panel.startStop()->isDefault());
    // The click stands for Return because the button was just found to be the window's default.
    panel.startStop()->click();  // as Return on the window presses the default button
    settle();
    ASSERT_TRUE(view_->sourceConfirmation());
    SourceConfirmation& sheet = *view_->sourceConfirmation();
    ASSERT_EQ(sheet.buttons().size(), 5u);
    EXPECT_EQ(sheet.buttons()[0]->text(), "Yes, start as Korean + English interpreter");
    // The default button keeps the current language, so pressing Return twice starts without
    // changing anything.
    EXPECT_TRUE(sheet.buttons()[0]->isDefault());
    EXPECT_EQ(sheet.buttons()[1]->text(), "Change to Auto-detect and start");
    render(&sheet, "source-confirmation.png");
    // Cancel starts nothing and keeps From.
    sheet.cancelButton()->click();
    settle();
    EXPECT_FALSE(view_->sourceConfirmation());
    EXPECT_FALSE(rig_->controller->isRunning());
    // Opened a second time and fetched again from the view: the sheet referred to above is gone
    // once it has been cancelled and settled.
    panel.startStop()->click();
    settle();
    ASSERT_TRUE(view_->sourceConfirmation());
    view_->sourceConfirmation()->buttons()[3]->click();  // "Change to Korean and start"
    settle();
    // One click does both steps: the language has changed and the session runs with it.
    EXPECT_EQ(rig_->controller->sourceLanguage().get(), SourceLanguage::korean);
    EXPECT_TRUE(rig_->controller->isRunning());
    rig_->controller->stop();
    settle();
}

// On a computer whose recognizer hears no Korean the sheet offers English and Auto-detect only, says
// why the current language is missing, and Return starts nothing in its place.
TEST_F(ContentViewTest, TheConfirmationOffersOnlyTheLanguagesThatCanRunHere) {
    make();
    // Refused after the window is made and before Start is pressed, so the sheet has to ask what
    // can be heard when it opens.
    rig_->recognizer->refuse({"ko"});
    // Makes sure that the current language is one the refusal hits; with another one the sheet
    // would have a normal default button.
    ASSERT_EQ(rig_->controller->sourceLanguage().get(), SourceLanguage::koreanInterpreted);
    view_->controlPanel()->startStop()->click();
    settle();
    ASSERT_TRUE(view_->sourceConfirmation());
    SourceConfirmation& sheet = *view_->sourceConfirmation();
    std::vector<QString> offered;
    for (auto* button : sheet.buttons()) {
        offered.push_back(button->text());
        // The button that usually has the default would start the current language, which cannot
        // run. No other takes its place, so Return cannot start a language the user did not pick.
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    }
    EXPECT_EQ(offered, (std::vector<QString>{"Change to Auto-detect and start", "Change to English and start"}));
    ASSERT_TRUE(sheet.unavailableLabel());
    EXPECT_EQ(sheet.unavailableLabel()->text(), "The test recognizer does not hear \"ko\".");
    render(&sheet, "source-confirmation-unheard.png");
    // The key is sent to the sheet itself; it must neither start a session nor close the sheet,
    // and both are checked.
    QTest::keyClick(&sheet, Qt::Key_Return);
    settle();
    EXPECT_FALSE(rig_->controller->isRunning());
    ASSERT_TRUE(view_->sourceConfirmation());
    view_->sourceConfirmation()->buttons()[1]->click();
    settle();
    EXPECT_EQ(rig_->controller->sourceLanguage().get(), SourceLanguage::english);
    EXPECT_TRUE(rig_->controller->isRunning());
    rig_->controller->stop();
    settle();
}

TEST_F(ContentViewTest, FromLanguageNoticeKoreanAndDark) {
    make();
    // Comes after make(), which sets the light appearance and would undo it.
    applyAppearance(AppAppearance::dark);
    rig_->controller->setSourceLanguage(SourceLanguage::autoDetect);
    rig_->controller->setStatusMessage("\uc124\uad50 \ub179\uc74c\uc744 \uc800\uc7a5\ud588\uc2b5\ub2c8\ub2e4");
    FromLanguageCheck::Finding finding;
    // The controller is on Auto-detect while the finding says Korean, so the notice's "From is
    // Korean" shows that its words come from the finding and not from the picker.
    finding.heard = SourceLanguage::english;
    finding.from = SourceLanguage::korean;
    ControllerProbe::setFromMismatch(*rig_->controller, finding);
    settle();
    EXPECT_EQ(view_->topBar()->toLabel()->text(), "Korean speech to");
    EXPECT_TRUE(view_->topBar()->otherDirection()->isVisible());
    EXPECT_EQ(view_->topBar()->otherDirection()->text(), "\u00b7 English speech to Korean");
    FromLanguageNotice& notice = *view_->fromLanguageNotice();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.message(), "This sounds like English. From is Korean.");
    EXPECT_EQ(notice.changeButton()->text(), "Change From to English");
    render(view_.get(), "main-from-notice-korean-dark.png");
    // The first click changes nothing yet: it turns the notice into a confirmation that warns
    // about the restart and the lines that will be cleared.
    notice.changeButton()->click();
    EXPECT_TRUE(notice.confirming());
    EXPECT_EQ(notice.message(), "The captions start again with From set to English. The lines on screen are cleared.");
    // The appearance belongs to the whole application, so it is put back to light at the end.
    applyAppearance(AppAppearance::light);
}

TEST_F(ContentViewTest, NarrowingShrinksFromToAndModeBeforeInput) {
    make();
    // Auto-detect adds the second direction to the bar, so the To part needs more room than with a
    // single language.
    rig_->controller->setSourceLanguage(SourceLanguage::autoDetect);
    settle();
    SessionTopBar& bar = *view_->topBar();
    // Wide enough for every part; the surplus must not stretch them, so each keeps the width its
    // size hint asks for.
    view_->resize(1500, 760);
    QApplication::processEvents();
    EXPECT_EQ(bar.fromItem()->width(), bar.fromItem()->sizeHint().width());  // never wider than its own width
    EXPECT_EQ(bar.modeItem()->width(), bar.modeItem()->sizeHint().width());
    // 960 is the window's minimum width, the tightest the bar can get. The input buttons must
    // still have their full width there.
    view_->resize(960, 760);
    QApplication::processEvents();
    EXPECT_EQ(bar.inputItem()->width(), bar.inputItem()->sizeHint().width());
    // The three are added up because the test asks only that the shortage is taken from them
    // together, not how it is shared out.
    EXPECT_LT(bar.fromItem()->width() + bar.toItem()->width() + bar.modeItem()->width(),
              bar.fromItem()->sizeHint().width() + bar.toItem()->sizeHint().width() +
                  bar.modeItem()->sizeHint().width());
    render(view_.get(), "main-narrow.png");
}

TEST_F(ContentViewTest, DropsChooseAMediaFile) {
    make();
    // A text file and an MP3 dropped together, while idle on the microphone: the MP3.
    drop({"/tmp/notes.txt", "/tmp/sermon.mp3"});
    // Just the one playable file reaches the action; the text file dropped before it is passed
    // over without an error.
    EXPECT_EQ(chosen_, (std::vector<std::filesystem::path>{"/tmp/sermon.mp3"}));
    EXPECT_EQ(rig_->controller->inputMode().get(), InputMode::mediaFile);
    EXPECT_EQ(view_->inputPanel()->media()->fileName()->text(), "sermon.mp3");
    render(view_.get(), "main-media-file.png");
    // Nothing playable: refused.
    drop({"/tmp/slides.pdf"});
    // Still the one from the first drop: a refused drop must not call the action at all. The same
    // count is checked again after the drop during the web session.
    EXPECT_EQ(chosen_.size(), 1u);
    // An MP3 during a web-video session is refused and the input stays.
    rig_->controller->setInputMode(InputMode::youtube);
    ControllerProbe::setRunning(*rig_->controller, true);
    drop({"/tmp/other.mp3"});
    EXPECT_EQ(chosen_.size(), 1u);
    EXPECT_EQ(rig_->controller->inputMode().get(), InputMode::youtube);
    ControllerProbe::setRunning(*rig_->controller, false);
}

TEST_F(ContentViewTest, PastedWordIsTakenBackTypingIsNot) {
    make();
    rig_->controller->setInputMode(InputMode::youtube);
    settle();
    YouTubeSection& youtube = *view_->inputPanel()->youtube();
    int rejected = 0;
    // Counts the signal itself, so the test can tell a word taken back once from one reported
    // several times or not at all.
    QObject::connect(&youtube, &YouTubeSection::pasteRejected, [&] { ++rejected; });
    QLineEdit& field = *youtube.linkField();
    field.setFocus();
    // Many characters arriving in one change is what marks a paste; typing, further down, brings
    // them one at a time.
    field.insert("hello world");  // a paste
    settle();
    EXPECT_EQ(rejected, 1);
    ASSERT_TRUE(view_->pasteAlert());
    EXPECT_EQ(view_->pasteAlert()->text(), "YouTube URL required");
    render(view_->pasteAlert(), "alert-youtube-url-required.png");
    view_->pasteAlert()->buttons().front()->click();
    settle();
    EXPECT_FALSE(view_->pasteAlert());
    EXPECT_EQ(field.text(), "");
    // The word has to leave the controller as well as the field, otherwise the next Start would
    // still use it.
    EXPECT_EQ(rig_->controller->youtubeURLString().get(), "");
    // The same kind of word entered letter by letter is left alone, since a half-typed address
    // looks like this too. The count stays at 1 and the text reaches the controller.
    for (char c : std::string("hello")) field.insert(QString(QChar(c)));  // typing
    settle();
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(rig_->controller->youtubeURLString().get(), "hello");
    field.clear();
    // Pasted in one piece like the rejected word, but a YouTube address, so it is accepted and the
    // count does not move.
    field.insert("https://www.youtube.com/playlist?list=PLabcdefghijk");
    settle();
    EXPECT_EQ(rejected, 1);
    // Return while idle asks for the spoken language first.
    QMetaObject::invokeMethod(&field, "returnPressed");
    settle();
    EXPECT_TRUE(view_->sourceConfirmation());
}

TEST_F(ContentViewTest, ClosingClosesTheDisplayWindows) {
    make();
    open_ = {"projector", "overlay", "subtitleKey"};
    view_->close();
    // The order is the window's own, projector first; open_ is a sorted set and would have given
    // overlay first.
    EXPECT_EQ(dismissed_, (std::vector<std::string>{"projector", "overlay", "subtitleKey"}));
}

// After a crash resume the display windows that were open at the crash open again, once: on the
// window's first showing and whenever the controller asks.
TEST_F(ContentViewTest, ACrashResumeReopensTheDisplayWindowsOnce) {
    struct Case {
        const char* name;
        // Three flags in the order projector, its full screen, overlay, as the expected log lines
        // show: {true, false, true} is logged as the projector, without "(full screen)", and the
        // subtitle overlay.
        CrashResume::Windows windows;
        std::set<std::string> open;  // before the resume
        bool beforeShowing;          // the resume comes before the window first shows
        std::vector<std::string> opened;
        int covers;  // one second later
        std::string line;
    };
    // The cases differ in when the resume comes and in what is open already. A projector that is
    // open is neither opened again nor covered, yet the log line still names it.
    const std::vector<Case> cases = {
        {"projector covering and overlay", {true, true, true}, {}, false, {"projector", "overlay"}, 1,
         "Crash resume: reopened the projector (full screen) and the subtitle overlay"},
        {"at the first showing", {true, false, true}, {}, true, {"projector", "overlay"}, 0,
         "Crash resume: reopened the projector and the subtitle overlay"},
        {"projector already open", {true, true, false}, {"projector"}, false, {}, 0,
         "Crash resume: reopened the projector (full screen)"},
        {"overlay alone", {false, false, true}, {}, false, {"overlay"}, 0, "Crash resume: reopened the subtitle overlay"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        std::vector<std::string> logged;
        int covers = 0;
        // Hands the controller a saved state from a session begun ten minutes before the crash and
        // a decision to resume, with the window flags of the case.
        auto resume = [&c](CantavoViewModel& model, Date at) {
            CrashResume::State state;
            state.pid = 4321;
            state.started = at - std::chrono::minutes(10);
            state.updated = at;
            state.input = "microphone";
            state.from = "en-US";
            state.to = "es";
            state.windows = c.windows;
            model.resumeAfterCrash({CrashResume::Decision::Kind::resume, at, 0, state}, true);
        };
        // The actions refer to this round's counters, and make() calls this again for each case,
        // so nothing is carried over from the one before.
        adjust_ = [&](WindowContext& context) {
            context.actions.openWindow = [&](const std::string& id) { opened.push_back(id); };
            context.actions.coverProjector = [&] { ++covers; };
            context.actions.writeLog = [&](const std::string& line) { logged.push_back(line); };
            open_ = c.open;
            // The window does not exist yet, so the request has to wait in the controller until
            // the view is first shown and picks it up.
            if (c.beforeShowing) resume(context.viewModel, rig_->executor.date());
        };
        make();
        if (!c.beforeShowing) {
            EXPECT_TRUE(opened.empty()) << c.name;
            resume(*rig_->controller, rig_->executor.date());
            settle();
        }
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(logged, std::vector<std::string>{c.line}) << c.name;
        // The request is cleared once it has been acted on; this is what keeps a later showing
        // from opening the windows again.
        EXPECT_EQ(rig_->controller->windowsToReopen().get(), std::nullopt) << c.name;
        // Covering the screen waits a second on the executor's clock. settle() does not move that
        // clock, so the count is still 0 here and changes only after advance().
        EXPECT_EQ(covers, 0) << c.name;
        rig_->executor.advance(Seconds(1));
        EXPECT_EQ(covers, c.covers) << c.name;
        // Consumed: showing the window again reopens nothing.
        view_->hide();
        view_->show();
        settle();
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(logged.size(), 1u) << c.name;
        // The view is taken down before the rig it uses, and both are gone before the next case
        // builds new ones.
        view_.reset();
        rig_.reset();
    }
    // The function refers to variables of the loop above, which no longer exist, while adjust_
    // itself lives on in the fixture.
    adjust_ = nullptr;
}

TEST_F(ContentViewTest, SystemCheckSheet) {
    make();
    // Replaces the real measurement with fixed numbers, so the lines below hold on any machine and
    // no time is spent measuring.
    view_->setSystemMeasure([] { return SystemCheck{"Test CPU", 64, 451}; });
    view_->topBar()->checkSystemAction()->trigger();
    ASSERT_TRUE(view_->systemCheck());
    SystemCheckView& sheet = *view_->systemCheck();
    EXPECT_EQ(sheet.measureButton()->text(), "Measure");
    sheet.measureButton()->click();
    // The button is locked while a measurement runs, so a second one cannot be started over it.
    EXPECT_FALSE(sheet.measureButton()->isEnabled());
    // The result may come from another thread, so the loop runs the executor and the events and
    // yields in between. It is bounded: if no result comes, the button's text fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && sheet.measuring(); ++i) {
        rig_->executor.runReady();
        QApplication::processEvents();
        std::this_thread::yield();
    }
    EXPECT_EQ(sheet.measureButton()->text(), "Measure again");
    const QStringList lines = sheet.resultLines();
    EXPECT_TRUE(lines.contains("- Memory bandwidth: 451 GB/s measured")) << lines.join("|").toStdString();
    EXPECT_TRUE(lines.contains("- Estimated translation time: ~1.0 s per typical line, ~4 s for long lines"));
    render(&sheet, "system-check.png");
}

TEST_F(ContentViewTest, InputCheckBarsSitUnderTheTopBar) {
    // Owned by the test and filled inside adjust_, because the watches need the executor and the
    // log of a rig that make() has yet to build.
    std::unique_ptr<InputAlarmWatch> alarm;
    std::unique_ptr<IdleStopWatch> idle;
    adjust_ = [&](WindowContext& context) {
        alarm = std::make_unique<InputAlarmWatch>(rig_->executor, *rig_->settings, rig_->log);
        idle = std::make_unique<IdleStopWatch>(rig_->executor, *rig_->settings, rig_->log, IdleStopWatch::Desktop{});
        context.panels.idleStopNotice = [&] {
            return new IdleStopNotice(*idle, {}, [&] { return rig_->executor.date(); });
        };
        context.panels.inputAlarmBar = [&] { return new InputAlarmBar(*alarm, {}); };
    };
    make();
    // Texts are set on the watches directly, with no twenty minutes of silence and no clipping
    // input; the bars have only to follow them.
    idle->stoppedText.set("Captions stopped after 20 minutes without speech. Press Start to caption again.");
    alarm->display.set({InputAlarm::Display::Kind::clipping, "The input is clipping. Lower the gain on the interface."});
    FromLanguageCheck::Finding finding;
    ControllerProbe::setFromMismatch(*rig_->controller, finding);
    settle();
    auto* notice = view_->findChild<IdleStopNotice*>();
    auto* bar = view_->findChild<InputAlarmBar*>();
    ASSERT_TRUE(notice && bar);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->text().isEmpty());
    // Top to bottom: the top bar, the idle-stop notice, the From-language notice, the input warning bar.
    const int topBar = view_->topBar()->geometry().bottom();
    // Places are compared by their tops, so the order holds whatever height each bar takes.
    EXPECT_LE(topBar, notice->geometry().top());
    EXPECT_LT(notice->geometry().top(), view_->fromLanguageNotice()->geometry().top());
    EXPECT_LT(view_->fromLanguageNotice()->geometry().top(), bar->geometry().top());
    render(view_.get(), "main-input-check-bars.png");
    // The bars refer to the two watches, which are locals and end with this function, before
    // TearDown runs. The view must therefore go here.
    view_.reset();
}

TEST_F(ContentViewTest, CheckSoundShowsTheGuideInPlaceOfTheCaptionsAndTheReadOutBesideTheLevels) {
    adjust_ = [&](WindowContext& context) {
        SoundCheck& sound = rig_->controller->soundCheck();
        // The panels get their own copy of the clock, since they outlive this call; it reads the
        // executor's time, which stands still unless a test moves it.
        auto clock = [this] { return rig_->executor.date(); };
        context.panels.soundGuide = [&sound, clock](QWidget* parent) { return new SoundGuideView(sound, clock, parent); };
        context.panels.soundCheck = [&sound, clock](QWidget* parent) {
            return new SoundCheckView(sound, clock, std::nullopt, parent);
        };
        // Check Sound through the controller itself.
        context.actions.toggleSoundCheck = nullptr;
    };
    make();
    rig_->loadEngines();
    // Both panels are made with the window and merely hidden, so they are found before the first
    // click and the same two are checked throughout.
    auto* guide = view_->findChild<SoundGuideView*>();
    auto* readOut = view_->findChild<SoundCheckView*>();
    ASSERT_TRUE(guide && readOut);
    auto* captionArea = static_cast<CaptionArea*>(view_->captionArea());
    EXPECT_FALSE(guide->isVisible());
    EXPECT_FALSE(readOut->isVisible());
    EXPECT_TRUE(captionArea->columns().isVisible());

    view_->controlPanel()->soundCheckButton()->click();
    settle();
    // The action was set to nullptr, so the click went to the controller; the rest means nothing
    // unless monitoring has really begun.
    ASSERT_TRUE(rig_->controller->isMonitoring().get());
    EXPECT_TRUE(guide->isVisible());
    EXPECT_FALSE(captionArea->columns().isVisible());
    EXPECT_TRUE(readOut->isVisible());
    // The read-out sits in the level strip, above the guide that took the captions' place.
    EXPECT_TRUE(captionArea->levelStrip()->isAncestorOf(readOut));
    // The two sit in different parents, so their tops are mapped to the window before they are
    // compared.
    EXPECT_LT(readOut->mapTo(view_.get(), QPoint(0, 0)).y(), guide->mapTo(view_.get(), QPoint(0, 0)).y());
    render(view_.get(), "main-check-sound.png");

    // The same button ends the check, and the guide gives the place back to the caption columns.
    view_->controlPanel()->soundCheckButton()->click();
    settle();
    EXPECT_FALSE(rig_->controller->isMonitoring().get());
    EXPECT_FALSE(guide->isVisible());
    EXPECT_FALSE(readOut->isVisible());
    EXPECT_TRUE(captionArea->columns().isVisible());
    view_.reset();
}

TEST_F(ContentViewTest, DevicePickerFollowsAPrivateSoundServer) {
    PulseServer pulse;
    // Without a running server nothing below can work, so the test stops here and prints the
    // server's own reason.
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    // Has to be set before make(), which otherwise gives the device list the rig's scripted
    // server.
    soundServer_ = pulse.connect();
    make();
    AudioInputSection& audio = *view_->inputPanel()->audio();
    auto titles = [&] {
        QStringList shown;
        for (int i = 0; i < audio.devicePicker()->count(); ++i) shown << audio.devicePicker()->itemText(i);
        return shown;
    };
    EXPECT_EQ(titles(), QStringList{"Automatic"});
    std::string error;
    // Returns the number of the module, needed to unload the device again below; a negative number
    // means failure, with the reason in error.
    const int module = pulse.addInput("stagebox", "Stage box", "device.bus=usb", &error);
    ASSERT_GE(module, 0) << error;
    // The list is read anew on the button, so the test clicks it after each change on the server
    // instead of waiting for one to be noticed.
    audio.refreshButton()->click();
    settle();
    EXPECT_EQ(titles(), (QStringList{"Automatic (Stage box)", "Stage box"}));
    audio.devicePicker()->setCurrentIndex(1);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    Q_EMIT audio.devicePicker()->activated(1);
    settle();
    // The controller keeps the device's name on the server, not the title in the list. That lets
    // the choice outlast a list in which the device is missing.
    EXPECT_EQ(rig_->controller->inputDeviceUID().get(), "stagebox");
    ASSERT_TRUE(pulse.unloadModule(module));
    audio.refreshButton()->click();
    settle();
    // The chosen device stays chosen while it is gone, shown as "Not connected".
    EXPECT_EQ(titles(), (QStringList{"Automatic", "Not connected"}));
    EXPECT_EQ(audio.devicePicker()->currentText(), "Not connected");
    // The private server is a local and ends with this function, ahead of TearDown, so the window
    // that lists its devices is taken down first.
    view_.reset();
}

}  // namespace
