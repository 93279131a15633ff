/*
 * Draws a long list while laying out few of its rows: heights sit in a Fenwick tree, start as a
 * one-line guess and are corrected when a row is measured. measuredAt_ holds the width of each
 * row's last measurement, and writing 0 there asks for a new one after a change of text, weight or
 * font. rows_, measuredAt_ and heights_ must stay the same length, since one index is used for all
 * three. The scroll bar's value is the single scroll offset; dragging, the wheel and the animation
 * all change it, and its valueChanged handler measures what came into view and repaints.
 */
#include "session/views/CaptionList.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

namespace cantavo {

// ---- Heights

void CaptionList::Heights::reset(std::size_t count, int guess) {
    values_.assign(count, guess);
    tree_.assign(count + 1, 0);
    // Builds the sums in linear time: a node adds its own guess, then hands its finished sum to
    // its parent, i plus its lowest set bit. With three rows of 20, tree_[1] = 20 goes into
    // tree_[2], which ends at 40, and tree_[3] stays 20.
    for (std::size_t i = 1; i <= count; ++i) {
        tree_[i] += guess;
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= count) tree_[parent] += tree_[i];
    }
}

// Needs an earlier reset, which creates the unused slot 0, so that node i lands at tree_[i].
void CaptionList::Heights::push(int height) {
    // The new node covers the heights of a range ending at it: its sum is read from the sums before.
    const std::size_t i = values_.size() + 1;
    values_.push_back(height);
    const std::size_t low = i & (~i + 1);
    // With heights 20, 30 and 25, pushing 40 makes node 4, whose lowest bit is 4: before(3) -
    // before(0) + 40 = 115, the sum of all four.
    tree_.push_back(before(i - 1) - before(i - low) + height);
}

void CaptionList::Heights::set(std::size_t index, int height) {
    const long long delta = height - values_[index];
    values_[index] = height;
    // Climbs through the nodes whose range covers the row and shifts them by the difference. With
    // four rows, index 2 touches nodes 3 and 4.
    for (std::size_t i = index + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

long long CaptionList::Heights::before(std::size_t index) const {
    long long sum = 0;
    // Dropping the lowest set bit jumps to the range just before: before(3) is tree_[3] +
    // tree_[2].
    for (std::size_t i = index; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

std::size_t CaptionList::Heights::rowBelow(long long offset) const {
    // The largest prefix whose sum stays at or under the offset.
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        // Heights 20, 30, 25, 40 and offset 60: step 4 fails (115), step 2 fits (50) and leaves
        // 10, step 1 fails (25), so the answer is row 2, spanning 50 to 75. An offset on a
        // boundary belongs to the lower row, and one at or past the total gives the row count.
        if (position + step < tree_.size() && tree_[position + step] <= offset) {
            position += step;
            offset -= tree_[position];
        }
    }
    return position;
}

// ---- The list

CaptionList::CaptionList(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
    style_ = RowStyle::from(palette(), font());
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setRange(0, 0);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this] {
        // Measuring may change the range and so the value, which enters this handler again. That
        // ends because a row already measured at this width reports no change.
        measureInView();
        update();
    });
    animation_ = new QPropertyAnimation(scrollBar_, "value", this);
    // The operator's hand on the scroll bar stops a follow under way.
    connect(scrollBar_, &QScrollBar::sliderPressed, animation_, &QPropertyAnimation::stop);
    animation_->setDuration(250);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
}

CaptionList::~CaptionList() = default;

// The floor is for a widget narrower than the gap, where RowView::height would otherwise halve a
// negative width.
int CaptionList::rowWidth() const { return std::max(width(), 2 * RowStyle::kCellGap); }

int CaptionList::guessHeight() const {
    return QFontMetrics(style_.body).height() + 2 * RowStyle::kCellInsideY + kRowSpacing;
}

bool CaptionList::highlighted(std::size_t index) const {
    return highlightsNewest_ && !rows_.empty() && index == rows_.size() - 1;
}

bool CaptionList::measure(std::size_t index) {
    const int width = rowWidth();
    // A resize needs no clearing of the stamps: the old width no longer matches, so the row is
    // measured when next looked at.
    if (measuredAt_[index] == width) return false;
    measuredAt_[index] = width;
    // The highlight is part of the measurement because a highlighted caption is semibold and may
    // wrap differently.
    const int height = RowView(rows_[index], highlighted(index)).height(width, style_) + kRowSpacing;
    if (height == heights_.at(index)) return false;
    heights_.set(index, height);
    return true;
}

int CaptionList::rowHeight(std::size_t index) const { return heights_.at(index); }
long long CaptionList::rowTop(std::size_t index) const { return kPadding + heights_.before(index); }

int CaptionList::partialHeight() const {
    if (partial_.isEmpty()) return 0;
    return partialMeasured_;
}

long long CaptionList::contentHeight() const {
    return kPadding + heights_.total() + partialHeight() + 1 + kPadding;  // 1: the bottom marker
}

void CaptionList::updateRange() {
    // Content of 500 in a view of 300 gives a range of 0 to 200. Content that fits gives 0, which
    // hides the bar and makes isAtBottom true. The cap keeps the value within an int.
    const long long extra = std::max<long long>(0, contentHeight() - height());
    scrollBar_->setRange(0, static_cast<int>(std::min<long long>(extra, 1LL << 30)));
    scrollBar_->setPageStep(height());
    scrollBar_->setSingleStep(QFontMetrics(style_.body).height());
    scrollBar_->setVisible(extra > 0);
}

void CaptionList::measureInView() {
    if (rows_.empty()) return;
    bool changed = false;
    const long long top = scrollBar_->value();
    for (std::size_t i = heights_.rowBelow(std::max<long long>(0, top - kPadding)); i < rows_.size(); ++i) {
        changed |= measure(i);
        // Tested after measuring, so the tops of the following rows already rest on real heights.
        if (rowTop(i) >= top + height()) break;
    }
    if (changed) updateRange();
}

// The bottom can't be placed while the last rows hold guesses, so they are measured upwards until
// they fill the view: with a height of 100 and rows of 40, three of them.
void CaptionList::measureFromBottom() {
    long long filled = 0;
    bool changed = false;
    for (std::size_t i = rows_.size(); i > 0 && filled < height(); --i) {
        changed |= measure(i - 1);
        filled += rowHeight(i - 1);
    }
    (void)changed;
    updateRange();
}

void CaptionList::setRows(std::vector<CaptionRows::Row> rows) {
    rows_ = std::move(rows);
    measuredAt_.assign(rows_.size(), 0);
    heights_.reset(rows_.size(), guessHeight());
    // A running animation would overwrite the 0 set next. The three containers are already in step
    // here, because setValue may run measureInView at once.
    animation_->stop();
    scrollBar_->setValue(0);
    updateRange();
    // Called directly as well, since a value that was already 0 sends no signal. The list is left
    // at the top; going to the bottom is a separate call.
    measureInView();
    update();
}

void CaptionList::appendRow(CaptionRows::Row row) {
    const bool hadNewest = highlightsNewest_ && !rows_.empty();
    rows_.push_back(std::move(row));
    measuredAt_.push_back(0);
    heights_.push(guessHeight());
    const std::size_t index = rows_.size() - 1;
    bool moved = false;
    if (hadNewest) {
        // The row before is no longer the newest: measured and drawn plain again. Plain it may
        // take fewer lines; then the new row and what was drawn under the old one move up.
        measuredAt_[index - 1] = 0;
        // Must follow the push_back: highlighted() goes by the last index, so the old row counts
        // as plain only once the new one is there.
        moved = measure(index - 1);
        repaintRow(index - 1);
    }
    measure(index);
    updateRange();
    // The new row takes the place where the running text was drawn, which may have taken more
    // lines; the running text, while there is one, moves under it. Everything from the first row
    // that changed down is drawn again, the gaps between rows too, so that no line of the old
    // places stays on the screen.
    const int top = static_cast<int>(rowTop(moved ? index - 1 : index) - scrollBar_->value());
    update(QRect(0, top, width(), height() - top));
}

void CaptionList::replaceRow(std::size_t index, CaptionRows::Row row) {
    // An index past the end is ignored.
    if (index >= rows_.size()) return;
    rows_[index] = std::move(row);
    measuredAt_[index] = 0;
    if (measure(index)) {
        // Taller or shorter: what lies below moves.
        updateRange();
        const int top = static_cast<int>(rowTop(index) - scrollBar_->value());
        update(QRect(0, top, width(), height() - top));
        return;
    }
    repaintRow(index);
}

void CaptionList::setHighlightsNewest(bool on) {
    if (on == highlightsNewest_) return;
    highlightsNewest_ = on;
    if (rows_.empty()) return;
    // Only the last row's look depends on the flag, so it alone is measured again.
    measuredAt_.back() = 0;
    if (measure(rows_.size() - 1)) updateRange();
    update();
}

void CaptionList::setPartialText(const QString& text) {
    if (text == partial_) return;
    const int top = static_cast<int>(rowTop(rows_.size()) - scrollBar_->value());
    const int before = partialHeight();
    partial_ = text;
    partialMeasured_ = partial_.isEmpty() ? 0 : PartialRow(partial_).height(rowWidth(), style_);
    if (partialHeight() != before) updateRange();
    // Covers the taller of the old and new text, so a shrinking one leaves nothing behind: from 60
    // to 20, the strip is 60 + 6 + 1 high.
    update(QRect(0, top, width(), std::max(before, partialHeight()) + kPadding + 1));
}

void CaptionList::repaintRow(std::size_t index) {
    const QRect rect = rowRect(index);
    if (rect.intersects(this->rect())) update(rect);
}

std::optional<std::size_t> CaptionList::indexOf(const std::string& id) const {
    // From the end: changes come to the newest rows.
    for (std::size_t i = rows_.size(); i > 0; --i) {
        if (rows_[i - 1].id == id) return i - 1;
    }
    return std::nullopt;
}

QRect CaptionList::rowRect(std::size_t index) const {
    if (index >= rows_.size()) return {};
    const long long top = rowTop(index) - scrollBar_->value();
    return QRect(0, static_cast<int>(top), width(), rowHeight(index) - kRowSpacing);
}

std::optional<std::size_t> CaptionList::rowAt(QPoint point) const {
    const long long offset = point.y() + scrollBar_->value() - kPadding;
    if (offset < 0) return std::nullopt;
    const std::size_t index = heights_.rowBelow(offset);
    if (index >= rows_.size()) return std::nullopt;
    // A row of height 22 answers for its first 20 pixels; the last 2 are spacing and hit nothing.
    if (offset >= heights_.before(index) + rowHeight(index) - kRowSpacing) return std::nullopt;  // the gap
    return index;
}

void CaptionList::scrollToBottom(bool animated) {
    // Comes before reading the maximum, which measuring may change.
    measureFromBottom();
    const int target = scrollBar_->maximum();
    animation_->stop();
    if (animated && isVisible() && scrollBar_->value() != target) {
        animation_->setStartValue(scrollBar_->value());
        // The end is fixed here, so content that grows during the animation needs another call to
        // reach the new bottom.
        animation_->setEndValue(target);
        animation_->start();
    } else {
        scrollBar_->setValue(target);
    }
}

void CaptionList::stopScrolling() { animation_->stop(); }

bool CaptionList::isAtBottom() const { return scrollBar_->value() >= scrollBar_->maximum(); }

void CaptionList::paintEvent(QPaintEvent* event) {
    // Comes before any rectangle is computed, since a guess replaced later would move the rows
    // below it.
    measureInView();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect dirty = event->rect();
    const long long scrolled = scrollBar_->value();
    const long long top = scrolled + dirty.top();
    std::size_t i = rows_.empty() ? 0 : heights_.rowBelow(std::max<long long>(0, top - kPadding));
    for (; i < rows_.size(); ++i) {
        const QRect rect = rowRect(i);
        if (rect.top() > dirty.bottom()) break;
        // The dirty area may begin in the gap under this row, so a miss here does not end the
        // loop.
        if (!rect.intersects(dirty)) continue;
        RowView(rows_[i], highlighted(i)).paint(painter, rect, style_);
        if (watchingPaint_) painted_.push_back(i);
    }
    if (!partial_.isEmpty()) {
        const QRect rect(0, static_cast<int>(rowTop(rows_.size()) - scrolled), width(), partialHeight());
        if (rect.intersects(dirty)) PartialRow(partial_).paint(painter, rect, style_);
    }
}

void CaptionList::resizeEvent(QResizeEvent*) {
    // Read before the range changes, or a view that was at the bottom would no longer be
    // recognised as such.
    const bool atBottom = isAtBottom();
    const int barWidth = scrollBar_->sizeHint().width();
    scrollBar_->setGeometry(width() - barWidth, 0, barWidth, height());
    if (!partial_.isEmpty()) partialMeasured_ = PartialRow(partial_).height(rowWidth(), style_);
    updateRange();
    // Rows out of view keep the heights of the old width until they are scrolled to.
    measureInView();
    if (atBottom) scrollToBottom(false);
}

void CaptionList::wheelEvent(QWheelEvent* event) {
    // Otherwise the animation's next step would undo the wheel's movement.
    animation_->stop();
    QApplication::sendEvent(scrollBar_, event);
}

void CaptionList::contextMenuEvent(QContextMenuEvent* event) {
    auto index = rowAt(event->pos());
    if (!index || !onRowMenu) return;
    onRowMenu(*index, event->globalPos());
}

void CaptionList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        style_ = RowStyle::from(palette(), font());
        // Row heights depend on the fonts, so the stamps are cleared; the old heights still count
        // until each row comes into view.
        std::fill(measuredAt_.begin(), measuredAt_.end(), 0);
        measureInView();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace cantavo
