/*
 * Builds the view for the chosen layout (web video, media file, worship or microphone) around one
 * set of caption columns that outlives each rebuild. Signals from the view model and a one-second
 * timer lead to small refresh methods; followModes() and chooseLayout() decide whether build()
 * must replace the content or the existing views just need updating. View pointers are null where
 * a layout lacks that view, so the refresh methods test them first. Caption times go through a
 * shared map that copyTimeline() refills before rows are made. A dragged queue height stays in
 * memory until release, then goes to the settings.
 */
#include "app/views/CaptionArea.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/MainWindowTexts.h"
#include "audio/views/InputLevelView.h"
#include "audio/views/MediaPlayerView.h"
#include "audio/views/YouTubePlayerPane.h"
#include "controller/CantavoViewModel.h"
#include "core/Settings.h"
#include "session/views/CaptionColumns.h"

namespace cantavo {
namespace {

namespace rules = captionArea;
// The settings key of the height the user chose; under another name, heights already stored would
// no longer be found.
constexpr const char* kQueueHeightKey = "bibleQueueHeight";

QColor faded(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QWidget* line(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet("color: palette(mid);");
    return divider;
}

}  // namespace

// ---- The divider under the verse queue

class CaptionArea::Divider : public QWidget {
public:
    explicit Divider(CaptionArea& area, QWidget* parent) : QWidget(parent), area_(area) {
        setFixedHeight(rules::kDividerBand);
        setCursor(Qt::SizeVerCursor);
        setAccessibleName("Resize Bible verses; double-click for the usual height");
        setToolTip(accessibleName());
    }

protected:
    // The line is one pixel high, but the whole band around it takes the mouse, so it is easier to
    // grab.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() / 2, width(), 1), palette().color(QPalette::Mid));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Global coordinates, because the divider itself moves during the drag: a position local
        // to it would shift under a still pointer.
        if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressedAt_) return;
        const double translation = event->globalPosition().y() - *pressedAt_;
        // Applies only until the drag has begun. After that a translation near zero counts too, so
        // the divider can be brought back to where it started.
        if (!dragging_ && std::abs(translation) < 1) return;  // the least distance of a drag
        dragging_ = true;
        area_.dragQueue(translation);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // A click without movement stores nothing, since the drag never began.
        if (dragging_) area_.endQueueDrag();
        dragging_ = false;
        pressedAt_.reset();
    }
    // Qt sends this event in place of the second press, so pressedAt_ stays empty and moving the
    // pointer afterwards starts no drag.
    void mouseDoubleClickEvent(QMouseEvent*) override { area_.resetQueueHeight(); }

private:
    CaptionArea& area_;
    // Global y of the left press, empty while no press is held.
    std::optional<double> pressedAt_;
    bool dragging_ = false;
};

// ---- The verse queue, its divider and the captions under them

class CaptionArea::QueueBlock : public QWidget {
public:
    QueueBlock(CaptionArea& area, QWidget* parent) : QWidget(parent), area_(area) {}

    // The queue may be null, and its space is then still kept. The divider and the part below must
    // be set before the first place(), which uses them untested.
    QWidget* queue = nullptr;
    QWidget* divider = nullptr;
    QWidget* below = nullptr;

    double shownHeight() const {
        // A drag in progress wins over the stored height. Either is fitted to the block's present
        // height on each call and the result is not written back, so a small window does not
        // change the stored choice.
        const double wanted = area_.queueDrag_.value_or(area_.storedQueueHeight());
        return rules::queueHeight(height(), wanted);
    }
    void place() {
        const int queueHeight = static_cast<int>(shownHeight());
        if (queue) queue->setGeometry(0, 0, width(), queueHeight);
        divider->setGeometry(0, queueHeight, width(), rules::kDividerBand);
        const int top = queueHeight + rules::kDividerBand;
        // The lower part takes what is left, held at zero when the block is too short for the
        // queue and the divider band.
        below->setGeometry(0, top, width(), std::max(0, height() - top));
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    CaptionArea& area_;
};

// ---- The area

CaptionArea::CaptionArea(CantavoViewModel& viewModel, Parts parts, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), parts_(std::move(parts)), map_(std::make_shared<MediaTimeline::Map>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    columns_ = new CaptionColumns(viewModel_.transcript(), this);
    columns_->onReport = [this](const std::string& prefill) {
        if (parts_.reportProblem) parts_.reportProblem(prefill);
    };
    // The lambda keeps its own share of the map object. copyTimeline() assigns into that same
    // object, so later anchors reach the columns without setting the function again.
    columns_->setTimeMap([map = map_](double t) { return map->media(t); });

    auto& vm = viewModel_;
    watch_.push_back(vm.transcriptEntryChanged.connect([this](const Transcript::Change& c) { entryChanged(c); }));
    watch_.push_back(vm.transcriptChanged.connect([this] { transcriptChanged(); }));
    watch_.push_back(vm.partialText().changed.connect([this](const std::string& text) { columns_->setPartialText(text); }));
    watch_.push_back(vm.inputMode().changed.connect([this](InputMode) {
        // followModes() comes first because chooseLayout() reads the worshipOn_ it updates. If it
        // has already rebuilt for the new mode, chooseLayout() finds the layout unchanged and just
        // refreshes the players.
        followModes();
        chooseLayout();
        refreshTexts();
    }));
    watch_.push_back(vm.bibleLookup().changed.connect([this](bool) { followModes(); }));
    watch_.push_back(vm.bibleFiles().changed.connect([this](const auto&) { followModes(); }));
    watch_.push_back(vm.worshipStarting().changed.connect([this](bool) { followModes(); }));
    watch_.push_back(vm.youtubeRefused().changed.connect([this](const std::optional<int>& code) {
        if (webPane_) webPane_->setRefused(code);
    }));
    // A second video or file of the same kind keeps the layout, and the existing player is then
    // given the new one by refreshPlayers().
    watch_.push_back(vm.loadedVideoID().changed.connect([this](const auto&) { chooseLayout(); }));
    watch_.push_back(vm.loadedMediaURL().changed.connect([this](const auto&) { chooseLayout(); }));
    watch_.push_back(vm.activeRange().changed.connect([this](const auto&) { refreshPlayers(); }));
    watch_.push_back(vm.isRunningProperty().changed.connect([this](bool) {
        refreshTexts();
        refreshPlayers();
        refreshLevelStrip();
        showSoundGuideOrCaptions();
    }));
    watch_.push_back(vm.isMonitoring().changed.connect([this](bool) {
        refreshLevelStrip();
        showSoundGuideOrCaptions();
    }));
    watch_.push_back(vm.sourceLanguage().changed.connect([this](SourceLanguage) { refreshNames(); }));
    watch_.push_back(vm.targetLanguageProperty().changed.connect([this](TargetLanguage) { refreshNames(); }));
    watch_.push_back(vm.recognitionTimes().changed.connect([this](const auto&) { refreshTexts(); }));
    watch_.push_back(vm.translationTimes().changed.connect([this](const auto&) { refreshTexts(); }));
    watch_.push_back(vm.recentTranslationEngines().changed.connect([this](const auto&) { refreshTexts(); }));
    watch_.push_back(vm.recordingSummary().changed.connect([this](const auto&) { refreshLevelStrip(); }));
    // The engines' load state and worship mode have no signal of their own here: what shows them
    // is looked at again each second.
    auto* texts = new QTimer(this);
    texts->setInterval(1000);
    connect(texts, &QTimer::timeout, this, [this] {
        refreshTexts();
        followModes();
    });
    texts->start();

    // These copies must be set before build(), which reads them to choose its content;
    // followModes() later compares against them to notice a change.
    worshipOn_ = vm.worshipOn();
    showsBibleQueue_ = vm.showsBibleQueue();
    layout_ = rules::layout(vm.inputMode().get(), vm.loadedVideoID().get().has_value(),
                            vm.loadedMediaURL().get().has_value(), worshipOn_);
    build();
    refreshNames();
    refreshTexts();
    // The map is filled before reload(), so that the first rows are made with the current anchors.
    copyTimeline();
    shownEntries_ = vm.transcript().entries().size();
    columns_->reload();
}

// The callbacks hold this, so their connections are dropped before the members and child widgets
// go.
CaptionArea::~CaptionArea() { watch_.clear(); }

void CaptionArea::followModes() {
    const bool worship = viewModel_.worshipOn();
    const bool queue = viewModel_.showsBibleQueue();
    if (worship != worshipOn_) {
        worshipOn_ = worship;
        showsBibleQueue_ = queue;
        // Forces a rebuild even if the layout value stays the same: under a player, captionPlace()
        // gives other content in worship mode than outside it.
        built_ = false;
        chooseLayout();
    } else if (queue != showsBibleQueue_) {
        showsBibleQueue_ = queue;
        // The microphone layout is the one that shows the queue. In the others the new value waits
        // in showsBibleQueue_ for the next build.
        if (layout_ == rules::Layout::microphone) build();
    }
}

void CaptionArea::chooseLayout() {
    const auto& vm = viewModel_;
    const auto chosen = rules::layout(vm.inputMode().get(), vm.loadedVideoID().get().has_value(),
                                      vm.loadedMediaURL().get().has_value(), worshipOn_);
    // Rebuilding would destroy the player and start it afresh, so an unchanged layout is kept and
    // the player just gets the current file, range and running state.
    if (chosen == layout_ && built_) {
        refreshPlayers();
        return;
    }
    layout_ = chosen;
    build();
}

// Takes the caption columns out of the layout being replaced: they keep their search and scroll.
QWidget* CaptionArea::takeColumns() {
    columns_->setParent(this);
    columns_->hide();
    return columns_;
}

// Replaces the whole content. The columns must be moved out first, because deleting content_
// deletes every widget inside it. The pointers to the old views are cleared next, as the refresh
// methods take a pointer that is not null for a live view.
void CaptionArea::build() {
    takeColumns();
    delete content_;  // the old layout and every view it made, but the columns
    content_ = nullptr;
    levelStrip_ = levelIdle_ = levelLive_ = nullptr;
    recording_ = nullptr;
    levelView_ = nullptr;
    soundGuide_ = captionsStack_ = nullptr;
    queueBlock_ = nullptr;
    divider_ = nullptr;
    mediaView_ = nullptr;
    webPane_ = nullptr;

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    switch (layout_) {
        case rules::Layout::webVideo:
        case rules::Layout::mediaFile: {
            auto* split = new QSplitter(Qt::Vertical, content_);
            // Dragging the splitter cannot close the player or the captions completely; each stops
            // at its minimum height.
            split->setChildrenCollapsible(false);
            QWidget* player = nullptr;
            if (layout_ == rules::Layout::webVideo) {
                webPane_ = parts_.webPlayer
                               ? parts_.webPlayer(split)
                               : new YouTubePlayerPane(viewModel_.playerReports(), YouTubePlayerView::Options{}, split);
                webPane_->setMinimumHeight(rules::kWebPlayerMinimum);
                webPane_->setOnPlayInBrowser([this] { viewModel_.playInBrowser(); });
                // The signal reports later changes alone, so a new pane must be told of a refusal
                // that came before it was made.
                webPane_->setRefused(viewModel_.youtubeRefused().get());
                player = webPane_;
            } else {
                if (const auto& mediaPlayer = viewModel_.mediaPlayer()) {
                    mediaView_ = new MediaPlayerView(*mediaPlayer, split);
                    mediaView_->onFinished = [this] { viewModel_.playbackFinished(); };
                    player = mediaView_;
                } else {
                    // Without a media player an empty widget holds the place, so the splitter
                    // still has its two parts.
                    player = new QWidget(split);
                }
                const auto& file = viewModel_.loadedMediaURL().get();
                const bool audio = file && rules::isAudioFile(*file);
                player->setMinimumHeight(audio ? rules::kAudioPlayerHeight : rules::kVideoPlayerMinimum);
                // For audio the minimum and maximum are equal, which fixes the player's height; a
                // video can be made taller with the splitter.
                if (audio) player->setMaximumHeight(rules::kAudioPlayerHeight);
            }
            split->addWidget(player);
            QWidget* below = captionPlace(split);
            below->setMinimumHeight(rules::belowPlayerMinimum(worshipOn_));
            split->addWidget(below);
            // When the area grows, the added height goes to the captions and the player keeps its
            // size.
            split->setStretchFactor(0, 0);
            split->setStretchFactor(1, 1);
            const auto& file = viewModel_.loadedMediaURL().get();
            const bool audio = layout_ == rules::Layout::mediaFile && file && rules::isAudioFile(*file);
            const int ideal = layout_ == rules::Layout::webVideo ? rules::kWebPlayerMinimum * 3 / 2
                              : audio                            ? rules::kAudioPlayerHeight
                                                                 : rules::kVideoPlayerIdeal;
            // The area may be lower than the ideal height: 300 minus 400 would ask for -100. The
            // floor of 1 matters because QSplitter hides a part given size 0; the minimum heights
            // then settle the real split.
            split->setSizes({ideal, std::max(1, height() - ideal)});
            column->addWidget(split);
            break;
        }
        case rules::Layout::worship: column->addWidget(captionPlace(content_)); break;
        case rules::Layout::microphone: {
            levelStrip_ = makeLevelStrip(content_);
            column->addWidget(levelStrip_);
            column->addWidget(line(content_));
            if (showsBibleQueue_) {
                queueBlock_ = new QueueBlock(*this, content_);
                queueBlock_->queue = parts_.bibleQueue ? parts_.bibleQueue(queueBlock_) : nullptr;
                // The block has no layout of its own: place() sets the geometry of its three
                // parts, which is why they are handed over as plain pointers here.
                divider_ = new Divider(*this, queueBlock_);
                queueBlock_->divider = divider_;
                queueBlock_->below = audioInputCaptions(queueBlock_);
                if (queueBlock_->queue) queueBlock_->queue->setAttribute(Qt::WA_NoSystemBackground, false);
                column->addWidget(queueBlock_, 1);
            } else {
                column->addWidget(audioInputCaptions(content_), 1);
            }
            break;
        }
    }
    layout()->addWidget(content_);
    built_ = true;
    // The new views know nothing of the current state, so the file, the running state, the level
    // strip and the visible caption page are all set here instead of waiting for the next signal.
    refreshPlayers();
    refreshLevelStrip();
    showSoundGuideOrCaptions();
    columns_->show();
}

// In worship mode the captions are not placed: the operator view takes their place, or an empty
// widget if none is supplied. captionsStack_ then stays null and showSoundGuideOrCaptions() does
// nothing.
QWidget* CaptionArea::captionPlace(QWidget* parent) {
    if (worshipOn_ && parts_.worshipOperator) return parts_.worshipOperator(parent);
    if (worshipOn_) return new QWidget(parent);
    return audioInputCaptions(parent);
}

// The sound guide while Check Sound listens without a session, else the captions.
QWidget* CaptionArea::audioInputCaptions(QWidget* parent) {
    captionsStack_ = new QWidget(parent);
    auto* stack = new QStackedLayout(captionsStack_);
    // Adding the columns makes them children of this stack, and so of content_, which is why
    // build() has to take them out again before it deletes the content.
    stack->addWidget(columns_);
    soundGuide_ = parts_.soundGuide ? parts_.soundGuide(captionsStack_) : nullptr;
    if (soundGuide_) stack->addWidget(soundGuide_);
    return captionsStack_;
}

void CaptionArea::showSoundGuideOrCaptions() {
    if (!captionsStack_) return;
    auto* stack = static_cast<QStackedLayout*>(captionsStack_->layout());
    // A running session wins: with both monitoring and running true, the captions show. They also
    // show whenever no guide was supplied.
    const bool guide = soundGuide_ && viewModel_.isMonitoring().get() && !viewModel_.isRunningProperty().get();
    stack->setCurrentWidget(guide ? soundGuide_ : columns_);
}

// Makes both pages of the strip at once, idle and live, and leaves the choice between them to
// refreshLevelStrip(). The strip's layout must stay a QStackedLayout, because that method casts it
// without a test.
QWidget* CaptionArea::makeLevelStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setMinimumHeight(rules::kLevelStripMinimum);
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* stack = new QStackedLayout(strip);

    levelIdle_ = new QWidget(strip);
    auto* idleRow = new QHBoxLayout(levelIdle_);
    idleRow->setContentsMargins(14, 4, 14, 4);
    idleRow->setSpacing(16);
    auto* idle = new QLabel(QString::fromUtf8("〰  ") + rules::kIdleLevelText, levelIdle_);
    QPalette quiet = idle->palette();
    quiet.setColor(QPalette::WindowText, faded(palette().color(QPalette::WindowText), 0.4));
    idle->setPalette(quiet);
    idleRow->addWidget(idle);
    idleRow->addStretch(1);
    stack->addWidget(levelIdle_);

    levelLive_ = new QWidget(strip);
    auto* liveRow = new QHBoxLayout(levelLive_);
    liveRow->setContentsMargins(14, 4, 14, 4);
    liveRow->setSpacing(16);
    levelView_ = new InputLevelView(viewModel_.inputMeter(), levelLive_);
    liveRow->addWidget(levelView_, 1);
    auto* side = new QVBoxLayout;
    side->setSpacing(4);
    if (parts_.soundCheck) side->addWidget(parts_.soundCheck(levelLive_));
    recording_ = new QLabel(levelLive_);
    QFont caption = font();
    // Scales with the widget's font: 13 points give 10, and 26 give 20.
    caption.setPointSizeF(font().pointSizeF() * 10.0 / 13.0);
    recording_->setFont(caption);
    QPalette secondary = recording_->palette();
    secondary.setColor(QPalette::WindowText, faded(palette().color(QPalette::WindowText), 0.6));
    recording_->setPalette(secondary);
    side->addWidget(recording_);
    side->addStretch(1);
    liveRow->addLayout(side, 0);
    stack->addWidget(levelLive_);
    return strip;
}

void CaptionArea::refreshLevelStrip() {
    // The strip exists in the microphone layout alone. Its pages and recording label are made and
    // cleared together with it, so this one test covers them all.
    if (!levelStrip_) return;
    const bool running = viewModel_.isRunningProperty().get();
    const bool listening = running || viewModel_.isMonitoring().get();
    static_cast<QStackedLayout*>(levelStrip_->layout())->setCurrentWidget(listening ? levelLive_ : levelIdle_);
    const auto& summary = viewModel_.recordingSummary().get();
    recording_->setVisible(summary.has_value());
    if (summary) recording_->setText(QString::fromUtf8("⏺ ") + QString::fromStdString(rules::recordingLabel(*summary, running)));
}

// Both names are set together, since the translation column's label depends on the source language
// as well as the target.
void CaptionArea::refreshNames() {
    const auto source = viewModel_.sourceLanguage().get();
    columns_->setNames(rules::sourceColumnName(source),
                       mainwindow::directionLabels(source, viewModel_.targetLanguageProperty().get()).column);
}

void CaptionArea::refreshTexts() {
    auto& vm = viewModel_;
    const bool running = vm.isRunningProperty().get();
    columns_->setStatus(rules::status(running, vm.inputMode().get()));
    columns_->setWaitingText(CantavoViewModel::captionWaitingText(running, vm.loadState(), vm.directionText()));
    auto timings = TimingsLine::make(vm.recognitionTimes().get().median(), vm.translationTimes().get().median(),
                                     vm.recentTranslationEngines().get(), vm.engines().translation(),
                                     vm.chosenTranslationState());
    // This runs at least once a second while the event loop is free, so the timings are passed on
    // only when they differ from those last shown.
    if (timings != timings_) {
        timings_ = timings;
        columns_->setTimings(timings_);
    }
}

void CaptionArea::refreshPlayers() {
    const bool running = viewModel_.isRunningProperty().get();
    if (mediaView_) {
        // The file and range go in before the playing state, so that a start applies to the
        // current file and not the one before it.
        mediaView_->setFile(viewModel_.loadedMediaURL().get(), viewModel_.activeRange().get());
        mediaView_->setPlaying(running);
    }
    if (webPane_) {
        if (const auto& id = viewModel_.loadedVideoID().get()) {
            // This method also runs on each start and stop, so the video is set again only when
            // its id or range differs. With no id loaded, the pane keeps the video it has.
            if (webPane_->player().videoID() != *id || webPane_->player().range() != viewModel_.activeRange().get()) {
                webPane_->player().setVideo(*id, viewModel_.activeRange().get());
            }
        }
        webPane_->player().setPlaying(running);
    }
}

void CaptionArea::copyTimeline() {
    // The rows made from now on map their times with the anchors marked so far.
    const auto& timeline = viewModel_.timeline();
    *map_ = timeline ? timeline->map() : MediaTimeline::Map{};
}

void CaptionArea::entryChanged(const Transcript::Change& change) {
    // The map comes first, because the columns may make a row for this entry at once.
    copyTimeline();
    columns_->entryChanged(change);
    // Keeps transcriptChanged() from reloading for the same change. If an entry takes the count
    // from 4 to 5, 5 is noted here, and a general signal that follows finds 5 and returns. A new
    // session drops it to 0, which differs, so the rows are reloaded.
    shownEntries_ = viewModel_.transcript().entries().size();
}

void CaptionArea::transcriptChanged() {
    // A new session empties the transcript without naming an entry: every row is made again.
    const std::size_t now = viewModel_.transcript().entries().size();
    if (now == shownEntries_) return;
    copyTimeline();
    shownEntries_ = now;
    columns_->reload();
}

double CaptionArea::storedQueueHeight() const {
    return parts_.defaults.number(kQueueHeightKey, rules::kUsualQueueHeight);
}

QWidget* CaptionArea::queueDivider() const { return divider_; }

// The height as shown, after fitting to the block, or 0 in a layout without the queue.
double CaptionArea::queueHeight() const { return queueBlock_ ? queueBlock_->shownHeight() : 0; }

void CaptionArea::dragQueue(double translation) {
    if (!queueBlock_) return;
    // The drag starts from the height on screen, which can differ from the stored one in a small
    // window. It is taken once: the translation is measured from the press, so moves of 30 and
    // then 20 give start plus 20 before fitting, not start plus 50.
    if (!queueDragStart_) queueDragStart_ = queueBlock_->shownHeight();
    queueDrag_ = rules::draggedHeight(queueBlock_->height(), *queueDragStart_, translation);
    queueBlock_->place();
}

void CaptionArea::endQueueDrag() {
    // The settings are written once, at release, and not for each mouse move. The drag values are
    // cleared after that and before place(), which then reads the height just stored.
    if (queueDrag_) parts_.defaults.setNumber(kQueueHeightKey, *queueDrag_);
    queueDrag_.reset();
    queueDragStart_.reset();
    if (queueBlock_) queueBlock_->place();
}

void CaptionArea::resetQueueHeight() {
    parts_.defaults.setNumber(kQueueHeightKey, rules::kUsualQueueHeight);
    // With no drag in progress, place() takes the height just written, so the change shows at
    // once.
    if (queueBlock_) queueBlock_->place();
}

}  // namespace cantavo
