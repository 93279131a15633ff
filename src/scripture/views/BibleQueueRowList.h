#pragma once
// A list of the Bible queue panel: rows counted by a function and drawn by the list's delegate
// straight from the queue, so that only the rows in view are drawn. It reports a click or a double
// click on a row with where in the row it fell, and keeps no selection of its own: what is
// selected is the queue's. Main thread only.
#include <QListView>
#include <QPersistentModelIndex>

#include <functional>

namespace cantavo {

class BibleQueueRowList final : public QListView {
public:
    BibleQueueRowList(std::function<int()> count, QWidget* parent);

    std::function<void(int row, QPoint inRow, bool twice)> clicked;

    // After the rows changed (others, or more or fewer): counts and lays them out anew.
    void recount();
    // After what the rows show changed: draws them again.
    void redraw();
    QModelIndex rowIndex(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent*) override {}

private:
    class Rows;
    Rows* rows_ = nullptr;
    QPersistentModelIndex pressed_;
};

}  // namespace cantavo
