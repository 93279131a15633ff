#pragma once
// One row of the chapter preview, for one verse: its number (red while on the display), its Korean
// text and its English text, each at most two lines, tinted when picked or in the selected item's
// range. Drawn from the queue at paint time. Main thread only.
#include <QStyledItemDelegate>

class QListView;
class QTextLayout;

namespace cantavo {

class BibleQueue;

class BiblePreviewRowDelegate final : public QStyledItemDelegate {
public:
    static constexpr int kRowGap = 2;  // the preview's rows stand 2 apart
    static constexpr int kNumberWidth = 28;
    static constexpr int kSpacing = 8;

    BiblePreviewRowDelegate(const BibleQueue& queue, QListView* view);

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int textWidth() const;
    // The first two wrapped lines of a text, laid out as they are drawn: a line's height is that
    // of the tallest font in it, so Korean set in a fallback font takes the room it needs.
    static QTextLayout* twoLines(QTextLayout& layout, int width);
    static int twoLinesHeight(const QFont& font, int width, const QString& text);

    const BibleQueue& queue_;
    QListView* view_;
};

}  // namespace cantavo
