#pragma once
// One row of the queue list, for one queued item: its reference, English reference and "check";
// the verse text; the time and " · typed"; and the Show (or Live) button at the trailing edge,
// with its help text. Drawn from the queue at paint time. Main thread only.
#include <QStyledItemDelegate>

namespace cantavo {

class BibleQueue;

class BibleQueueRowDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kRowGap = 4;  // the queue's rows stand 4 apart

    BibleQueueRowDelegate(const BibleQueue& queue, QWidget* view);

    // Where a row's Show button lies within the row (without the gap below it).
    static QRect showButtonRect(const QRect& row, const QFont& font, bool live);

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    static int buttonHeight(const QFont& base);

    const BibleQueue& queue_;
    QWidget* view_;
};

}  // namespace cantavo
