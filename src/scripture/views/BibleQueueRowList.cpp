/*
 * Shows as many rows as a function reports and turns mouse events into calls of clicked. The model
 * has no data, so the delegate must supply both the drawing and the size of a row. The mouse
 * handlers don't call the base class, which leaves Qt's own click and selection handling out.
 */
#include "scripture/views/BibleQueueRowList.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QMouseEvent>

#include <utility>

namespace cantavo {

// Rows counted by a function; the delegates draw them from the queue.
class BibleQueueRowList::Rows final : public QAbstractListModel {
public:
    Rows(std::function<int()> count, QObject* parent) : QAbstractListModel(parent), count_(std::move(count)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_(); }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    // Also invalidates pressed_, so a press made before a recount doesn't become a click on
    // whatever row is there afterwards.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    void redraw() {
        // An empty list has no first or last index to report.
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }

private:
    std::function<int()> count_;
};

BibleQueueRowList::BibleQueueRowList(std::function<int()> count, QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // A click on a row leaves the keyboard focus where it was, such as in the reference field.
    setFocusPolicy(Qt::NoFocus);
    rows_ = new Rows(std::move(count), this);
    setModel(rows_);
}

void BibleQueueRowList::recount() { rows_->reset(); }

void BibleQueueRowList::redraw() { rows_->redraw(); }

QModelIndex BibleQueueRowList::rowIndex(int row) const { return rows_->index(row); }

void BibleQueueRowList::mousePressEvent(QMouseEvent* event) { pressed_ = indexAt(event->position().toPoint()); }

// A click needs press and release on the same row; dragging to another row cancels it.
void BibleQueueRowList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index == pressed_ && clicked)
        clicked(index.row(), event->position().toPoint() - visualRect(index).topLeft(), false);
    pressed_ = QPersistentModelIndex();
}

// Comes after the first click was already reported with false. The release that follows finds
// pressed_ empty, so it reports nothing more.
void BibleQueueRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && clicked)
        clicked(index.row(), event->position().toPoint() - visualRect(index).topLeft(), true);
}

}  // namespace cantavo
