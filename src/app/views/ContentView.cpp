/*
 * Builds the main window's content around the session controller and keeps it in step with it. A
 * change in the controller, its engines or the window's services schedules a refresh on the next
 * event loop turn, which rereads the current state and passes it to the child views, the title and
 * the questions. Questions are decided from a snapshot of facts and shown in window-modal boxes,
 * one alert at a time, and their answers go back through the services, the actions or the
 * controller. The constructor must fill in missing actions before it makes the children, and make
 * the children before the first refresh, which uses most of them unchecked. Showing the widget
 * starts the engine load and the questions; hiding it cancels a load still under way and closes
 * the display windows.
 */
#include "app/views/ContentView.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/MainWindowTexts.h"
#include "app/MainWindowTitle.h"
#include "app/views/CaptionArea.h"
#include "app/views/ControlPanel.h"
#include "app/views/InputPanel.h"
#include "app/views/RecordingControls.h"
#include "app/views/SessionTopBar.h"
#include "app/views/SidebarPanel.h"
#include "app/views/SourceConfirmation.h"
#include "app/views/StatusBar.h"
#include "app/views/SystemCheckView.h"
#include "audio/MediaFile.h"
#include "controller/CantavoViewModel.h"
#include "core/MainExecutor.h"
#include "language/views/FromLanguageNotice.h"

namespace cantavo {
namespace {

using mainwindow::Alert;

QString q(const std::string& text) { return QString::fromStdString(text); }

QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    // A plain frame is drawn in its foreground role, so the line takes the palette's Mid colour
    // set below instead of a raised or sunken edge.
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}  // namespace

ContentView::ContentView(WindowContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    // The running state is read when the check measures, not now. The lambda holds the
    // controller's address, so the controller must outlive it.
    measure_ = [running = &context_.viewModel] { return SystemCheck::run(running->isRunning()); };
    // Done before any child is made, so that whatever a child takes from context_ in its
    // constructor already has the defaults in it.
    useControllerOperations();
    setMinimumSize(960, 600);
    setAcceptDrops(true);
    // Must exist before makeSidebar, which dereferences it for the input panel.
    recordingsBytes_ = new RecordingsBytes(context_.executor, context_.actions.countRecordings, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    topBar_ = new SessionTopBar(context_, [this] { checkSystem(); }, this);
    column->addWidget(topBar_);
    if (context_.panels.idleStopNotice) {
        // The maker gets no parent; adding the widget to the column puts it under this one, which
        // then owns it. The alarm bar below works the same way.
        idleNotice_ = context_.panels.idleStopNotice();
        column->addWidget(idleNotice_);
    }
    fromNotice_ = new FromLanguageNotice(
        {[this] {
             if (context_.actions.changeFromToHeard) context_.actions.changeFromToHeard();
         },
         [this] {
             if (context_.actions.dismissFromMismatch) context_.actions.dismissFromMismatch();
         }},
        this);
    column->addWidget(fromNotice_);
    if (context_.panels.inputAlarmBar) {
        alarmBar_ = context_.panels.inputAlarmBar();
        column->addWidget(alarmBar_);
    }
    column->addWidget(divider(Qt::Horizontal, this));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(makeSidebar());
    body->addWidget(divider(Qt::Vertical, this));
    captionArea_ = makeCaptionArea();
    // Stretch 1 gives the captions all width the sidebar leaves. At the smallest window, 960 wide,
    // the fixed sidebar takes 300 and the captions get about 660, well above their own minimum of
    // 300.
    body->addWidget(captionArea_, 1);
    column->addLayout(body, 1);

    statusBar_ = new StatusBar(context_, context_.actions.relaunch, this);
    column->addWidget(statusBar_);

    watchController();
    // The widget is not visible yet, so this fills the views but asks nothing: refreshQuestions
    // returns at once and waits for showEvent.
    refresh();
}

ContentView::~ContentView() {
    // The connections are dropped while the members their handlers use still exist, and before the
    // cancelled load can bring about another change.
    watching_.clear();
    // The task is empty if the window was never shown, since showEvent is what starts it.
    if (engineLoad_.valid()) engineLoad_.cancel();
}

// Fills in just the actions the caller left empty, so a given one is never replaced. The lambdas
// refer to the controller, and one to the defaults, without owning them, so both must outlive
// context_.
void ContentView::useControllerOperations() {
    // What the caller does not give, the session controller does itself.
    CantavoViewModel& model = context_.viewModel;
    WindowActions& actions = context_.actions;
    if (!actions.chooseMediaFile)
        actions.chooseMediaFile = [&model](const std::filesystem::path& file) { model.chooseMediaFile(file); };
    if (!actions.submitURL) actions.submitURL = [&model] { model.submitURL(); };
    if (!actions.toggleSoundCheck) actions.toggleSoundCheck = [&model] { model.toggleSoundCheck(); };
    if (!actions.soundCheckNotice) actions.soundCheckNotice = [&model] { return model.soundCheckNotice().get(); };
    if (!actions.screenshotNeedsPermission)
        actions.screenshotNeedsPermission = [&model] { return model.screenshotNeedsPermission().get(); };
    if (!actions.answerPrepQuestion) {
        actions.answerPrepQuestion = [&model, &defaults = context_.defaults](SermonPrepAge::Answer answer) {
            model.answerPrepQuestion(answer, defaults);
        };
    }
    if (!actions.prepAfterGroupChange) {
        // Turns the controller's change into a plain pair, with from first and to second. The
        // keepSermonPrep alert reads the second for its message; no change gives an empty
        // optional.
        actions.prepAfterGroupChange = [&model]() -> std::optional<std::pair<std::string, std::string>> {
            const auto& change = model.prepAfterGroupChange().get();
            if (!change) return std::nullopt;
            return std::make_pair(change->from, change->to);
        };
    }
    if (!actions.clearPrepAfterGroupChange) actions.clearPrepAfterGroupChange = [&model] { model.clearPrepAfterGroupChange(); };
    if (!actions.clearSermonPrep) actions.clearSermonPrep = [&model] { model.setSermonPrep(SermonPrep()); };
    if (!actions.changeFromToHeard) actions.changeFromToHeard = [&model] { model.changeFromToHeard(); };
    if (!actions.dismissFromMismatch) actions.dismissFromMismatch = [&model] { model.dismissFromMismatch(); };
    if (!actions.crashNotice) actions.crashNotice = [&model] { return model.crashNotice().get(); };
}

// Null while no confirmation is open: both of its callbacks clear the pointer. The system check
// below is handled the same way.
SourceConfirmation* ContentView::sourceConfirmation() const { return confirmation_; }
SystemCheckView* ContentView::systemCheck() const { return systemCheck_; }
QMessageBox* ContentView::alert() const { return alert_; }
QMessageBox* ContentView::pasteAlert() const { return pasteAlert_; }

QWidget* ContentView::makeCaptionArea() {
    // Named fields are set one by one after this. The web player maker is left empty, so the
    // caption area makes its own.
    CaptionArea::Parts parts{context_.defaults};
    // The window's problem report opens without the line: its service takes no opening text yet.
    parts.reportProblem = [this](const std::string&) { context_.services.reportProblem(); };
    parts.bibleQueue = context_.panels.bibleQueue;
    parts.soundGuide = context_.panels.soundGuide;
    parts.soundCheck = context_.panels.soundCheck;
    auto* area = new CaptionArea(context_.viewModel, std::move(parts), this);
    area->setObjectName("captionArea");
    area->setMinimumWidth(300);
    return area;
}

// Gives the panel's real content, or a greyed, wrapping label when no maker was supplied, so a
// panel is never without content for want of a maker. The label has no parent yet; the caller
// hands it to a SidebarPanel.
QWidget* ContentView::panelContent(const std::function<QWidget*()>& make, const QString& placeholder) {
    if (make) return make();
    auto* label = new QLabel(placeholder);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Stacks a scrolling column of panels over the control panel, which stays outside the scroll area
// and so remains in view however far the panels are scrolled. It also sets inputPanel_,
// subtitleRow_ and controlPanel_, which refresh later uses without a null check.
QWidget* ContentView::makeSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(300);
    auto* stack = new QVBoxLayout(sidebar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    sidebar_ = new QScrollArea(sidebar);
    // The scrolled widget follows the viewport's width, so the panels fit across and the
    // horizontal bar can stay off.
    sidebar_->setWidgetResizable(true);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* scrolled = new QWidget(sidebar_);
    auto* panels = new QVBoxLayout(scrolled);
    panels->setContentsMargins(12, 12, 12, 12);
    panels->setSpacing(12);

    // The input panel's start and the control panel's start both lead to confirmStart, so neither
    // can skip the language confirmation.
    inputPanel_ = new InputPanel(context_, *recordingsBytes_, [this] { confirmStart(); }, scrolled);
    panels->addWidget(inputPanel_);
    connect(inputPanel_->youtube(), &YouTubeSection::pasteRejected, this, [this] {
        // A paste refused while the box is still up adds no second box.
        if (pasteAlert_) return;
        auto* box = new QMessageBox(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setText("YouTube URL required");
        box->setInformativeText(q(mainwindow::pasteRefusedMessage()));
        // With OK as the escape button, the Esc key closes the box just as the button does.
        box->setEscapeButton(box->addButton("OK", QMessageBox::RejectRole));
        pasteAlert_ = box;
        box->open();
    });
    const auto& make = context_.panels;
    // Panels appear in the order of these calls. The lambda refers to locals of this method, so it
    // must not be kept beyond it.
    auto add = [&](const QString& title, const QString& symbol, QWidget* accessory, QWidget* content) {
        auto* panel = new SidebarPanel(title, symbol, accessory, std::nullopt, content, scrolled);
        panels->addWidget(panel);
        panels_.push_back(panel);
    };
    add("Sermon Prep", "text.book.closed", nullptr,
        panelContent(make.sermonPrep, "Sermon notes and passages for the next service."));
    QWidget* worshipButton = nullptr;
    if (make.worshipButton) {
        // The button sits in an expanding row behind a stretch, which pushes it to the right end
        // of the panel's header space.
        worshipButton = new QWidget;
        worshipButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(worshipButton);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(make.worshipButton());
    }
    add("Worship", "music.note.list", worshipButton,
        panelContent(make.worship, "Lyrics follow the singing in worship mode."));
    add("Projector & Display", "display", make.displaysCount ? make.displaysCount() : nullptr,
        panelContent(make.projector, "The projector window and its display."));
    add("Subtitle Overlay", "captions.bubble", nullptr,
        panelContent(make.overlay, "Subtitles for the video switcher."));
    add("Stream Feed", "antenna.radiowaves.left.and.right", make.feedViewers ? make.feedViewers() : nullptr,
        panelContent(make.feed, "Captions for browsers and phones."));
    // Made without a parent and handed to its panel by add; the pointer is kept because refresh
    // updates the row directly.
    subtitleRow_ = new SubtitleRow(context_);
    add("Subtitles", "doc.text", nullptr, subtitleRow_);
    // Spare height collects below the last panel instead of being spread between the panels.
    panels->addStretch(1);
    sidebar_->setWidget(scrolled);
    stack->addWidget(sidebar_, 1);

    controlPanel_ = new ControlPanel(context_, [this] { confirmStart(); }, sidebar);
    stack->addWidget(controlPanel_);
    return sidebar;
}

// Connects the state that the views, the title and the questions are drawn from. A new property
// shown by any of them needs its connection here as well, or the window shows its old value until
// something else causes a refresh.
void ContentView::watchController() {
    CantavoViewModel& model = context_.viewModel;
    // Takes any signal's arguments and drops them, because the refresh reads the values afresh
    // from the controller.
    auto again = [this](const auto&...) { scheduleRefresh(); };
    watching_.push_back(model.inputMode().changed.connect(again));
    watching_.push_back(model.sourceLanguage().changed.connect(again));
    watching_.push_back(model.targetLanguageProperty().changed.connect(again));
    watching_.push_back(model.isRunningProperty().changed.connect([this](bool) {
        scheduleRefresh();
        // An update held back during a session is offered when it ends; the recordings are counted again.
        offerUpdate();
        if (!context_.viewModel.isRunning()) recordingsBytes_->refresh();
    }));
    watching_.push_back(model.saveSubtitles().changed.connect(again));
    watching_.push_back(model.recordAudio().changed.connect(again));
    watching_.push_back(model.sendsForCorrection().changed.connect(again));
    watching_.push_back(model.inputDeviceUID().changed.connect(again));
    watching_.push_back(model.inputChoice().changed.connect(again));
    watching_.push_back(model.inputGainDb().changed.connect(again));
    watching_.push_back(model.captionsAutoLevel().changed.connect(again));
    watching_.push_back(model.youtubeURLString().changed.connect(again));
    watching_.push_back(model.playWholePlaylist().changed.connect(again));
    watching_.push_back(model.mediaFileURL().changed.connect(again));
    watching_.push_back(model.startTimeText().changed.connect(again));
    watching_.push_back(model.endTimeText().changed.connect(again));
    watching_.push_back(model.prepQuestion().changed.connect(again));
    watching_.push_back(model.youtubePlaylist().changed.connect(again));
    watching_.push_back(model.playlist().changed.connect(again));
    watching_.push_back(model.playlistCount().changed.connect(again));
    watching_.push_back(model.activeRange().changed.connect(again));
    watching_.push_back(model.statusMessage().changed.connect(again));
    watching_.push_back(model.diagnosticsText().changed.connect(again));
    watching_.push_back(model.restartNotice().changed.connect(again));
    watching_.push_back(model.savedRecordingURL().changed.connect(again));
    watching_.push_back(model.subtitleError().changed.connect(again));
    watching_.push_back(model.isMonitoring().changed.connect(again));
    watching_.push_back(model.fromMismatch().changed.connect(again));
    watching_.push_back(model.sessionStart().changed.connect(again));
    watching_.push_back(model.soundCheckNotice().changed.connect(again));
    watching_.push_back(model.screenshotNeedsPermission().changed.connect(again));
    watching_.push_back(model.prepAfterGroupChange().changed.connect(again));
    watching_.push_back(model.crashNotice().changed.connect(again));
    // A crash resume asks for the display windows from inside the controller's own work: they open
    // on the window's next turn.
    watching_.push_back(model.windowsToReopen().changed.connect([this](const auto&) {
        // With this as the receiver, the queued call is dropped if the window is deleted first. If
        // the request was handled in the meantime, for example by showEvent, reopenWindows finds
        // nothing and returns.
        QMetaObject::invokeMethod(this, [this] { reopenWindows(); }, Qt::QueuedConnection);
    }));
    EngineSet& engines = model.engines();
    watching_.push_back(engines.baseChanged().connect(again));
    watching_.push_back(engines.progressChanged().connect(again));
    watching_.push_back(engines.baseErrorChanged().connect(again));
    watching_.push_back(engines.translationChanged().connect(again));
    watching_.push_back(context_.services.changed.connect([this] {
        scheduleRefresh();
        offerUpdate();
    }));
}

// Joins a burst of changes into one refresh. If status, range and playlist change in the same
// turn, the first sets the flag and starts the timer, the other two return here, and one refresh
// then reads all three new values.
void ContentView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call to refresh in the meantime has cleared the flag, and the timer then has
        // nothing left to do.
        if (refreshPending_) refresh();
    });
}

void ContentView::refresh() {
    // Cleared first, so that a change raised by the work below schedules a further refresh instead
    // of being lost.
    refreshPending_ = false;
    CantavoViewModel& model = context_.viewModel;
    topBar_->refresh(model.pipeline() != nullptr);
    fromNotice_->setFinding(model.fromMismatch().get());
    inputPanel_->refresh();
    subtitleRow_->refresh();
    controlPanel_->refresh();
    // The bar's refresh tells whether it should show. It has to run even while the bar is hidden,
    // since nothing else here brings it back.
    statusBar_->setVisible(statusBar_->refresh());
    refreshTitle();
    refreshQuestions();
}

void ContentView::refreshTitle() {
    QWidget* top = window();
    // window() returns this widget itself when it has no parent window; the title is set only on a
    // real enclosing window, and only if the caller supplies its wording.
    if (!top || top == this || !context_.actions.windowTitle) return;
    CantavoViewModel& model = context_.viewModel;
    std::optional<std::string> device;
    // A device name is looked up for the microphone alone. In other modes, or when the plan finds
    // no input, it stays empty and the description has to do with the mode and the media file.
    if (model.inputMode().get() == InputMode::microphone) {
        const auto plan =
            AudioInputPlan::make(model.inputDeviceUID().get(), context_.inputs, false, false, std::nullopt);
        if (plan.input) device = plan.input->name;
    }
    const auto input = mainwindow::inputDescription(model.inputMode().get(), device, model.mediaFileURL().get());
    const auto viewers = context_.actions.feedViewers ? context_.actions.feedViewers() : std::nullopt;
    top->setWindowTitle(q(mainwindow::mainWindowTitle(context_.actions.windowTitle(input), viewers)));
}

// ---- Starting, the system check and drops

void ContentView::confirmStart() {
    // Starting goes through this confirmation: the session begins in its accept callback, not
    // here. A second press while it is open does nothing.
    if (confirmation_) return;
    CantavoViewModel& model = context_.viewModel;
    // The confirmation belongs to the Start face: none while the engines are not ready.
    if (model.loadState().kind != LoadState::Kind::ready || model.isRunning()) return;
    // Only the spoken languages a loaded recognizer hears can run here.
    const SourceLanguage current = model.sourceLanguage().get();
    std::vector<SourceLanguage> offered;
    for (SourceLanguage language : mainwindow::orderedSources(current)) {
        // A language with a hearing failure is left out of the list. If the current one fails, it
        // is missing from offered too, which is why its failure is passed to the confirmation
        // separately.
        if (!model.hearingFailure(language)) offered.push_back(language);
    }
    confirmation_ = new SourceConfirmation(
        current, std::move(offered), model.hearingFailure(current),
        [this](SourceLanguage language) {
            // The callback is run by the confirmation itself, so it is deleted later and not under
            // its own feet. The pointer is cleared at once, which lets confirmStart open a new
            // one.
            if (confirmation_) confirmation_->deleteLater();
            confirmation_ = nullptr;
            // The language is set before toggle, so that the session starts with the one just
            // chosen.
            context_.viewModel.setSourceLanguage(language);
            context_.viewModel.toggle();
        },
        [this] {
            if (confirmation_) confirmation_->deleteLater();
            confirmation_ = nullptr;
        },
        this);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->show();
}

// Opens the check at most once at a time and not during a session. Its close callback deletes the
// view later, since the call comes from the view itself.
void ContentView::checkSystem() {
    if (systemCheck_ || context_.viewModel.isRunning()) return;
    systemCheck_ = new SystemCheckView(context_.executor, measure_, [this] {
        if (systemCheck_) systemCheck_->deleteLater();
        systemCheck_ = nullptr;
    }, this);
    systemCheck_->setWindowModality(Qt::WindowModal);
    systemCheck_->show();
}

// Returns true when a file was handed on, which is what makes dropEvent accept the drop.
bool ContentView::dropFiles(const std::vector<std::filesystem::path>& files) {
    const auto file = mainwindow::droppedMediaFile(files);
    if (!file) return false;
    CantavoViewModel& model = context_.viewModel;
    // A running session keeps its mode. Dropping a file while the microphone is running therefore
    // fails the next test and returns false, while a drop during a media file session still
    // reaches chooseMediaFile. When idle, the drop itself switches the mode.
    if (!model.isRunning()) model.setInputMode(InputMode::mediaFile);
    if (model.inputMode().get() != InputMode::mediaFile) return false;
    if (!context_.actions.chooseMediaFile) return false;
    context_.actions.chooseMediaFile(*file);
    return true;
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts anything with URLs, since the files are not examined until the drop; a drag accepted
    // here can still be ignored there.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ContentView::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Links that are not local files, such as a web address dragged from a browser, are left
        // out. If several files remain, dropFiles picks one at most.
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    if (dropFiles(files)) event->acceptProposedAction();
    else event->ignore();
}

// ---- Showing and going away

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // They are passed over here and in hideEvent, so minimising neither cancels the engine load
    // nor closes the projector.
    if (event->spontaneous()) return;
    // Picks up a request made before watchController was connected, for which no change signal
    // would arrive.
    reopenWindows();
    offerUpdate();
    // Forgets what was last reported, so that a question about sessions counts as shown again each
    // time the window is opened.
    asksAboutSessions_.reset();
    refreshQuestions();
    // A load still under way is kept; one that has finished, or was never started, is followed by
    // a new one.
    if (!engineLoad_.valid() || engineLoad_.isDone()) engineLoad_ = spawn(context_.executor, context_.viewModel.engines().load());
}

void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    if (engineLoad_.valid() && !engineLoad_.isDone()) engineLoad_.cancel();
    closeDisplayWindows();
}

// Once per crash resume: the projector and the overlay that were open at the crash open again, and
// the projector covers its display again a second later, as the operator left it.
void ContentView::reopenWindows() {
    CantavoViewModel& model = context_.viewModel;
    // Held as a copy, because the controller's value is cleared below while this one is still
    // being read.
    const auto windows = model.windowsToReopen().get();
    if (!windows) return;
    // Cleared before any window opens, so that a second call, from showEvent or the queued signal,
    // cannot open them again.
    model.clearWindowsToReopen();
    const auto& actions = context_.actions;
    // Without a way to ask, a window counts as closed and is opened.
    auto closed = [&](const char* id) { return !actions.windowIsOpen || !actions.windowIsOpen(id); };
    if (windows->projector && closed("projector") && actions.openWindow) {
        actions.openWindow("projector");
        if (windows->projectorCovering && actions.coverProjector) {
            // The window may be gone within that second, so the delayed call holds a guarded
            // pointer and checks it first. Covering is asked for only when the projector was
            // opened just now; one that was already open is left as it is.
            context_.executor.postAfter(Seconds(1), [view = QPointer<ContentView>(this)] {
                if (view && view->context_.actions.coverProjector) view->context_.actions.coverProjector();
            });
        }
    }
    if (windows->overlay && closed("overlay") && actions.openWindow) actions.openWindow("overlay");
    const auto line = mainwindow::reopenedLine(windows->projector, windows->projectorCovering, windows->overlay);
    if (line && actions.writeLog) actions.writeLog(*line);
}

void ContentView::closeDisplayWindows() {
    const auto& actions = context_.actions;
    if (!actions.windowIsOpen || !actions.dismissWindow) return;
    // The subtitleKey window is closed along with the other two, though reopenWindows does not
    // bring it back.
    for (const char* id : {"projector", "overlay", "subtitleKey"}) {
        if (actions.windowIsOpen(id)) actions.dismissWindow(id);
    }
}

// ---- Questions

void ContentView::offerUpdate() {
    auto& services = context_.services;
    // A true result means the prompt has changed what should be asked. The alert is not opened
    // here: the refresh finds it through promptVersion in the question facts.
    if (updateOffer_.offer(services.updateVersion(), context_.viewModel.isRunning(), services.installStarted()))
        scheduleRefresh();
}

// Gathers the state in one go, so that the alerts and the sheet of one pass are decided on the
// same facts.
mainwindow::QuestionFacts ContentView::questionFacts() const {
    CantavoViewModel& model = context_.viewModel;
    auto& services = context_.services;
    mainwindow::QuestionFacts facts;
    facts.running = model.isRunning();
    facts.worshipOn = model.worshipOn();
    facts.playlistEmpty = model.playlist().get().empty();
    facts.subtitleError = model.subtitleError().get().has_value();
    facts.prepAfterGroupChange = context_.actions.prepAfterGroupChange && context_.actions.prepAfterGroupChange();
    facts.prepQuestion = model.prepQuestion().get().has_value();
    facts.updatePromptVersion = updateOffer_.promptVersion();
    facts.asksOperator = services.asksOperator();
    facts.reminderShows = services.reminderShows();
    facts.acceptedPrivacyVersion = services.acceptedPrivacyVersion();
    // Asked twice, as if idle and as things are now. Without a session both calls pass false;
    // during one, the second passes true.
    facts.wantsSignInIdle = services.wantsSignIn(false);
    facts.wantsSignInNow = services.wantsSignIn(facts.running);
    return facts;
}

void ContentView::refreshQuestions() {
    // No question opens over a hidden window; showEvent calls this again when it appears.
    if (!isVisible()) return;
    const auto facts = questionFacts();
    const bool asks = mainwindow::asksAboutSessions(facts);
    // After showEvent the stored value is empty and so differs from both true and false, and the
    // first pass always gets in. Later passes get in only on a change, so questionShown is not
    // repeated at each refresh while the same question stands.
    if (asks != asksAboutSessions_) {
        asksAboutSessions_ = asks;
        if (asks) context_.services.questionShown();
    }
    const auto open = mainwindow::openAlerts(facts);
    // An alert on screen stays as long as its question is still open, even if another now stands
    // before it in the list. If B is showing and the list becomes A, B, then B remains and A
    // follows once B is answered.
    if (shownAlert_ && std::find(open.begin(), open.end(), *shownAlert_) == open.end()) closeAlert();
    if (!shownAlert_ && !open.empty()) showAlert(open.front());

    // The sign-in sheet is made with the session as it is then.
    const auto sheet = mainwindow::sheet(facts);
    // An open sheet is kept while the same kind is wanted, so a refresh does not wipe what was
    // typed in it. The comparison must come before sheetKind_ takes the new value.
    if (sheet_ && sheet != sheetKind_) {
        sheet_->hide();
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    sheetKind_ = sheet;
    if (sheet == mainwindow::Sheet::none || sheet_) return;
    QDialog* made = nullptr;
    if (sheet == mainwindow::Sheet::signIn && context_.panels.signInSheet)
        made = context_.panels.signInSheet(this, facts.running);
    else if (sheet == mainwindow::Sheet::privacyAgreement && context_.panels.privacySheet)
        made = context_.panels.privacySheet(this);
    if (made) {
        made->setWindowModality(Qt::WindowModal);
        // Opened once the window is on the screen, so that it lies above it even where no window
        // manager keeps it there.
        QTimer::singleShot(0, made, [made] { made->open(); });
        sheet_ = made;
        return;
    }
    // Without a maker for the wanted sheet, a plain box points the operator to Settings. It is
    // kept in sheet_ like a real one, so the next refresh does not add another.
    auto* box = new QMessageBox(QMessageBox::Information, sheet == mainwindow::Sheet::privacyAgreement ? "Privacy" : "Sign in",
                                sheet == mainwindow::Sheet::privacyAgreement
                                    ? "Read and accept the privacy agreement in Settings."
                                    : "Sign in to this church's account in Settings \u203a Account.",
                                QMessageBox::NoButton, this);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    sheet_ = box;
}

void ContentView::closeAlert() {
    if (alert_) {
        // Disconnected first: an alert withdrawn because its question no longer stands must
        // neither give an answer nor run its onClose.
        alert_->disconnect(this);
        alert_->hide();
        alert_->deleteLater();
    }
    alert_ = nullptr;
    shownAlert_.reset();
}

// Each case sets the texts, the buttons with their actions and, where needed, onClose; one handler
// at the end serves them all.
void ContentView::showAlert(Alert which) {
    CantavoViewModel& model = context_.viewModel;
    auto& services = context_.services;
    // The button actions run after this method has returned. They may hold services and actions by
    // reference because these refer to what context_ holds, not to locals.
    auto& actions = context_.actions;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The texts can hold sermon topics and group names; as plain text, a character such as < in
    // them is shown and not read as markup.
    box->setTextFormat(Qt::PlainText);
    std::vector<std::pair<QPushButton*, std::function<void()>>> answers;
    auto button = [&](const QString& text, QMessageBox::ButtonRole role, std::function<void()> action,
                      bool isDefault = false) {
        QPushButton* b = box->addButton(text, role);
        if (isDefault) box->setDefaultButton(b);
        // The reject button also answers the Esc key: Cancel for the prep question, Keep for the
        // group change, Later for an update.
        if (role == QMessageBox::RejectRole) box->setEscapeButton(b);
        answers.emplace_back(b, std::move(action));
    };
    // What closing the alert itself clears.
    std::function<void()> onClose;
    switch (which) {
        case Alert::sessionsForCorrection:
            box->setText("Upload sessions for correction?");
            box->setInformativeText(
                "Sessions are uploaded for your church's volunteers to correct. Turn off in Settings.");
            button("Allow", QMessageBox::AcceptRole,
                   [&services] { services.answerSending(mainwindow::WindowServices::SendChoice::allowed); }, true);
            button("Don't Allow", QMessageBox::RejectRole,
                   [&services] { services.answerSending(mainwindow::WindowServices::SendChoice::declined); });
            break;
        case Alert::sendLogsReminder: {
            box->setText("Help improve Cantavo");
            box->setInformativeText(
                "Session logs (the sermon text and its translation, and what was heard during worship) help us fix "
                "mishearings and improve translation for your church. They are sent only after a session, and you "
                "can turn this off at any time in Settings.");
            auto answer = [this](mainwindow::WindowServices::ReminderAnswer a) {
                // The date is taken when the button is pressed, not when the reminder opens.
                return [this, a] { context_.services.answerReminder(a, context_.executor.date()); };
            };
            button("Turn On", QMessageBox::AcceptRole, answer(mainwindow::WindowServices::ReminderAnswer::turnOn), true);
            button("Not Now", QMessageBox::RejectRole, answer(mainwindow::WindowServices::ReminderAnswer::notNow));
            button("Don't Ask Again", QMessageBox::DestructiveRole,
                   answer(mainwindow::WindowServices::ReminderAnswer::dontAskAgain));
            break;
        }
        case Alert::updateReady:
            box->setText(q(mainwindow::updateAlertTitle(updateOffer_.promptVersion())));
            box->setInformativeText(q(mainwindow::updatePromptMessage(services.installsAt())));
            button("Restart Now", QMessageBox::AcceptRole, [&services] { services.restartNow(); });
            // Nothing to do here, because onClose ends the offer for either button.
            button("Later", QMessageBox::RejectRole, [] {});
            onClose = [this] { updateOffer_.closed(); };
            break;
        case Alert::keepSermonPrep: {
            box->setText("Keep the Sermon Prep?");
            const auto change = actions.prepAfterGroupChange ? actions.prepAfterGroupChange() : std::nullopt;
            const auto& prep = model.sermonPrep().get();
            box->setInformativeText(q(mainwindow::keepSermonPrepMessage(
                change ? change->second : std::string(), model.preparedSermon().get().topic, prep.updatedAt)));
            button("Clear Sermon Prep", QMessageBox::DestructiveRole, [&actions] {
                if (actions.clearSermonPrep) actions.clearSermonPrep();
            });
            button("Keep", QMessageBox::RejectRole, [] {});
            // Run for Clear and for Keep alike. If the change were left standing, questionFacts
            // would report it again at the next refresh.
            onClose = [&actions] {
                if (actions.clearPrepAfterGroupChange) actions.clearPrepAfterGroupChange();
            };
            break;
        }
        case Alert::subtitleNotSaved:
            box->setText("Subtitle file not saved");
            box->setInformativeText(q(model.subtitleError().get().value_or("")));
            button("OK", QMessageBox::RejectRole, [] {});
            // Drops the error once it has been read, so that the next refresh no longer finds it
            // among the facts.
            onClose = [this] { context_.viewModel.clearSubtitleError(); };
            break;
        case Alert::prepQuestion: {
            const auto& question = model.prepQuestion().get();
            const SermonPrepAge::GroupName name = [&services](const std::string& id) { return services.groupName(id); };
            // The question is read anew from the controller; should it be gone by now, a general
            // title and an empty message stand in.
            box->setText(question ? q(question->title()) : QString("Use the Sermon Prep?"));
            box->setInformativeText(question ? q(question->message(model.preparedSermon().get().topic, name)) : QString());
            // No onClose in this case: all three buttons, Cancel included, pass their answer on
            // through answerPrepQuestion.
            auto answer = [&actions](SermonPrepAge::Answer a) {
                return [&actions, a] {
                    if (actions.answerPrepQuestion) actions.answerPrepQuestion(a);
                };
            };
            button("Clear It and Start", QMessageBox::AcceptRole, answer(SermonPrepAge::Answer::clear), true);
            button("Keep It and Start", QMessageBox::AcceptRole, answer(SermonPrepAge::Answer::keep));
            button("Cancel", QMessageBox::RejectRole, answer(SermonPrepAge::Answer::cancel));
            break;
        }
    }
    // The answers and onClose are captured by copy, since the locals are gone when a button is
    // pressed.
    connect(box, &QMessageBox::buttonClicked, this, [this, answers, onClose](QAbstractButton* pressed) {
        // Closed first: the answer may open the next question.
        alert_ = nullptr;
        shownAlert_.reset();
        for (const auto& [b, action] : answers) {
            if (b == pressed) action();
        }
        // Runs after the button's own action, so that action still finds the pending change or
        // error in place.
        if (onClose) onClose();
        // Brings up the next open question, if there is one, on the following turn.
        scheduleRefresh();
    });
    // Both are set before the box opens, so a refresh that comes while it is up sees the alert as
    // shown and makes no second one. open() returns at once; the answer arrives through the
    // handler above.
    alert_ = box;
    shownAlert_ = which;
    box->open();
}

}  // namespace cantavo
