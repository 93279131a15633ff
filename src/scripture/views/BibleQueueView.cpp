/*
 * Puts the three columns side by side and decides which of them redraws when something changes.
 * The columns don't talk to each other: a click in one changes the queue, the queue's signal comes
 * back here, and refresh has all three read it again. Changes of the controller, the stream feed
 * or the two projector settings reach only the live column. Colours take a separate path, from a
 * palette change through applyTones.
 */
#include "scripture/views/BibleQueueView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>

#include "core/Settings.h"
#include "display/ProjectorSettings.h"
#include "display/StreamFeedState.h"
#include "scripture/BibleQueue.h"
#include "scripture/BibleQueueController.h"
#include "scripture/views/BibleLiveColumn.h"
#include "scripture/views/BiblePreviewColumn.h"
#include "scripture/views/BibleQueueColumn.h"
#include "scripture/views/BibleQueueRowDelegate.h"

namespace cantavo {
namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// Lets code that knows only the panel find a row's button by the same rule the delegate draws it
// with.
QRect BibleQueueView::showButtonRect(const QRect& row, const QFont& font, bool live) {
    return BibleQueueRowDelegate::showButtonRect(row, font, live);
}

BibleQueueView::BibleQueueView(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                               BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent)
    : QWidget(parent) {
    setObjectName("bibleQueue");
    setAutoFillBackground(true);
    // The panel is filled with the palette's Base colour, the background the columns' labels are
    // read against.
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BibleQueue& queue = controller.bibleQueue();
    queueColumn_ = new BibleQueueColumn(queue, this);
    previewColumn_ = new BiblePreviewColumn(queue, this);
    liveColumn_ = new BibleLiveColumn(controller, defaults, displays, display, streamFeed, this);
    row->addWidget(queueColumn_, 0);
    row->addWidget(divider(this));
    // The only column with a stretch factor, so spare width goes to the preview first.
    row->addWidget(previewColumn_, 1);
    row->addWidget(divider(this));
    row->addWidget(liveColumn_, 0);

    // Set once the columns exist. A palette change can arrive earlier, and applyTones would then
    // use columns that aren't there.
    built_ = true;
    auto refreshLive = [this] { liveColumn_->refresh(); };
    // The callbacks capture this, so the connections must not outlast the panel.
    connections_.push_back(queue.changed.connect([this] { refresh(); }));
    connections_.push_back(controller.observe(refreshLive));
    connections_.push_back(streamFeed.changed.connect(refreshLive));
    connections_.push_back(defaults.observe(projectorKeys::kText, refreshLive));
    connections_.push_back(defaults.observe(projectorKeys::kBackground, refreshLive));
    // The connections are for later changes, so the first colours and contents are asked for here.
    applyTones();
    refresh();
}

BibleQueueView::~BibleQueueView() = default;

// The widgets handed out here and below belong to their columns; callers may use them but must not
// delete them.
QLineEdit* BibleQueueView::referenceField() const { return queueColumn_->referenceField(); }
QListView* BibleQueueView::queueList() const { return queueColumn_->list(); }
QListView* BibleQueueView::previewList() const { return previewColumn_->list(); }
QPushButton* BibleQueueView::showPickedButton() const { return previewColumn_->showPickedButton(); }
QToolButton* BibleQueueView::previousButton() const { return liveColumn_->previousButton(); }
QToolButton* BibleQueueView::nextButton() const { return liveColumn_->nextButton(); }
QPushButton* BibleQueueView::hideButton() const { return liveColumn_->hideButton(); }
QLabel* BibleQueueView::badge() const { return liveColumn_->badge(); }
BibleDisplayPicker* BibleQueueView::picker() const { return liveColumn_->picker(); }
BibleVerseView* BibleQueueView::livePicture() const { return liveColumn_->livePicture(); }
int BibleQueueView::previewScrollTarget() const { return previewColumn_->scrollTarget(); }

// Ends a running preview scroll, so that code needing the final position doesn't have to wait for
// the animation.
void BibleQueueView::settle() { previewColumn_->settle(); }

void BibleQueueView::applyTones() {
    // The panel's own palette: during its palette change its columns have not taken the new one yet.
    const QPalette& p = palette();
    queueColumn_->applyTones(p);
    previewColumn_->applyTones(p);
    liveColumn_->applyTones(p);
}

void BibleQueueView::changeEvent(QEvent* event) {
    // The base class comes first so that QWidget has dealt with the change before the columns are
    // recoloured.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && built_) applyTones();
}

// Runs for every change the queue signals, even one that concerns a single column. The queue
// column limits the cost by laying its rows out again only when the item ids differ.
void BibleQueueView::refresh() {
    queueColumn_->refresh();
    previewColumn_->refresh();
    liveColumn_->refresh();
}

}  // namespace cantavo
