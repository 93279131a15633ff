/*
 * Shows the queue's preview verses as a list with one picked verse, and lets the operator pick a
 * verse or show it. Clicks and the button change only the queue. refresh then compares the queue
 * with what it remembered from its last run, to choose between recounting and redrawing the rows
 * and to decide whether to scroll to the pick. Scrolling waits for the event loop, after which
 * scrollNow jumps or animates; settle finishes both at once.
 */
#include "scripture/views/BiblePreviewColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

#include "scripture/BibleQueue.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/views/BiblePreviewRowDelegate.h"
#include "scripture/views/BibleQueueRowList.h"
#include "scripture/views/BibleQueueStyle.h"
#include "views/TextStyles.h"

namespace cantavo {

using namespace biblequeuestyle;

BiblePreviewColumn::BiblePreviewColumn(BibleQueue& queue, QWidget* parent)
    : BiblePanelColumn(parent, 240, 0, 0), queue_(queue) {
    setObjectName("previewColumn");
    QVBoxLayout* layout = stack();
    auto* top = header();
    korean_ = label(this, biblepanel::kPreviewTitle, "previewTitle", Text::headline);
    english_ = label(this, {}, "previewEnglish", Text::body);
    top->addWidget(korean_);
    top->addWidget(english_);
    top->addStretch(1);
    showPicked_ = new QPushButton(this);
    showPicked_->setObjectName("showPicked");
    showPicked_->setToolTip(biblepanel::kPreviewShowHelp);
    bindKey(showPicked_, QKeySequence(Qt::ALT | Qt::Key_Return));
    bindKey(showPicked_, QKeySequence(Qt::ALT | Qt::Key_Enter));
    showPicked_->setFont(fontOf(font(), Text::caption, true));
    connect(showPicked_, &QPushButton::clicked, this, [this] { queue_.showPreviewVerse(); });
    top->addWidget(showPicked_);
    layout->addLayout(top);

    // The list is given a way to ask for the count, not the verses, so refresh has to tell it when
    // the preview changes.
    list_ = new BibleQueueRowList([this] { return static_cast<int>(queue_.preview().size()); }, this);
    list_->setObjectName("previewList");
    list_->setItemDelegate(new BiblePreviewRowDelegate(queue_, list_));
    list_->clicked = [this](int r, QPoint, bool twice) { rowClicked(r, twice); };
    layout->addWidget(list_, 1);

    empty_ = label(this, biblepanel::kPreviewEmpty, "previewEmpty", Text::caption, true);
    layout->addWidget(empty_);
    // Takes over the list's stretch while the list is hidden, so that the header and the empty
    // text stay at the top.
    fill_ = new QWidget(this);
    fill_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(fill_, 1);

    scrollAnimation_ = new QVariantAnimation(this);
    scrollAnimation_->setDuration(200);
    scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { list_->verticalScrollBar()->setValue(value.toInt()); });
}

QListView* BiblePreviewColumn::list() const { return list_; }

void BiblePreviewColumn::applyTones(const QPalette& p) {
    views::setTone(*english_, secondary(p));
    views::setTone(*empty_, secondary(p));
    showPicked_->setIcon(symbol("play.rectangle", Qt::white, 14));
    // The show control is the prominent one: filled with the accent colour.
    showPicked_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 8px; }"
                "QPushButton:disabled { background: %2; color: %3; }")
            .arg(accent(p).name(), faded(p, 0.12).name(QColor::HexArgb), faded(p, 0.35).name(QColor::HexArgb)));
    list_->viewport()->update();
}

// The row is checked against the present preview, which may be shorter than when the row was
// drawn. The pick is set before showing, so that a double click shows the verse under the pointer
// and not the earlier pick.
void BiblePreviewColumn::rowClicked(int row, bool twice) {
    const auto& preview = queue_.preview();
    if (row < 0 || row >= static_cast<int>(preview.size())) return;
    queue_.setPreviewVerse(preview[static_cast<std::size_t>(row)].verse);
    if (twice) queue_.showPreviewVerse();
}

void BiblePreviewColumn::refresh() {
    const auto title = biblepanel::previewTitle(queue_);
    korean_->setText(q(title.korean));
    english_->setVisible(title.english.has_value());
    english_->setText(title.english ? q(*title.english) : QString());
    showPicked_->setText(q(biblepanel::previewShowLabel(queue_)));
    showPicked_->setEnabled(biblepanel::canShowPreviewVerse(queue_));
    const bool selectionMoved = queue_.selected() != shownSelection_;
    // An equal count alone proves nothing, since another selection may have just as many verses; a
    // moved selection therefore always recounts.
    const bool previewChanged = selectionMoved || queue_.preview().size() != shownPreviewCount_;
    if (previewChanged) {
        list_->recount();
    } else {
        list_->redraw();
    }
    const bool anyVerse = !queue_.preview().empty();
    const bool firstShown = anyVerse && !previewShown_;
    list_->setVisible(anyVerse);
    empty_->setVisible(!anyVerse);
    fill_->setVisible(!anyVerse);
    const bool pickMoved = queue_.previewVerse() != shownPreviewVerse_;
    shownSelection_ = queue_.selected();
    shownPreviewVerse_ = queue_.previewVerse();
    shownPreviewCount_ = queue_.preview().size();
    previewShown_ = anyVerse;
    // A refresh that moves neither selection nor pick leaves the operator's own scroll position
    // alone. A list that has just appeared jumps to the pick, while one already in view glides
    // there.
    if (anyVerse && (firstShown || selectionMoved || pickMoved)) scroll(!firstShown);
}

void BiblePreviewColumn::scroll(bool animated) {
    // After the rows and the column have been laid out anew.
    scrollPending_ = true;
    // Requests made before the timer fires merge into one scroll, animated if any of them asked
    // for it. The first timer to fire does the work and the later ones find nothing pending.
    scrollAnimated_ = scrollAnimated_ || animated;
    QTimer::singleShot(0, this, [this] { scrollNow(); });
}

void BiblePreviewColumn::scrollNow() {
    if (!scrollPending_) return;
    scrollPending_ = false;
    // Cleared before the early returns below, so that a scroll without a picked verse does not
    // leave its animation to the next one.
    const bool animated = std::exchange(scrollAnimated_, false);
    const auto& preview = queue_.preview();
    const auto& picked = queue_.previewVerse();
    if (!picked) return;
    const auto found = std::find_if(preview.begin(), preview.end(), [&](const auto& v) { return v.verse == *picked; });
    if (found == preview.end()) return;
    const QModelIndex index = list_->rowIndex(static_cast<int>(found - preview.begin()));
    QScrollBar* bar = list_->verticalScrollBar();
    // Stopped before the position is read, so a new scroll starts from where a running one had got
    // to.
    scrollAnimation_->stop();
    const int from = bar->value();
    // The rows must have their places now, or scrollTo would measure the old layout.
    list_->doItemsLayout();
    list_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // scrollTo jumps the bar, which is how the target is found. Example: from 40 it lands on 200;
    // an animated scroll puts the bar back to 40 and glides to 200, any other is already done.
    scrollTarget_ = bar->value();
    if (!animated || !isVisible() || from == scrollTarget_) return;
    bar->setValue(from);
    scrollAnimation_->setStartValue(from);
    scrollAnimation_->setEndValue(scrollTarget_);
    scrollAnimation_->start();
}

// Brings the list to its final position without waiting. A pending scroll is carried out as a
// jump, and its timer then does nothing. Stopping a running animation leaves the bar midway, so
// the target is set by hand.
void BiblePreviewColumn::settle() {
    if (scrollPending_) {
        scrollAnimated_ = false;
        scrollNow();
    }
    if (scrollAnimation_->state() == QAbstractAnimation::Running) {
        scrollAnimation_->stop();
        list_->verticalScrollBar()->setValue(scrollTarget_);
    }
}

}  // namespace cantavo
