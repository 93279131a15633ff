/*
 * Measures and paints one verse of the chapter preview. Both sizeHint and paint fetch the verse
 * from the queue by row number on each call, so nothing is stored here and the list must be told
 * when the preview changes. Both wrap text through twoLines, and the insets and gaps that paint
 * uses are added up again in sizeHint and textWidth, so a spacing changed in one place has to be
 * changed in the others.
 */
#include "scripture/views/BiblePreviewRowDelegate.h"

#include <QListView>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "scripture/BibleQueue.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/views/BibleQueueStyle.h"

namespace cantavo {

using namespace biblequeuestyle;

BiblePreviewRowDelegate::BiblePreviewRowDelegate(const BibleQueue& queue, QListView* view)
    : QStyledItemDelegate(view), queue_(queue), view_(view) {}

// The 12 is the 6 pixel inset paint leaves at either side. A viewport 300 wide gives 300 - 12 - 28
// - 8 = 252; the floor of 40 keeps wrapping workable in a very narrow one.
int BiblePreviewRowDelegate::textWidth() const {
    return std::max(40, view_->viewport()->width() - 12 - kNumberWidth - kSpacing);
}

// Works on the caller's layout and returns its address only so that calls can be chained. Text
// beyond the second line gets no line, so it is neither measured nor drawn, and no ellipsis marks
// the cut.
QTextLayout* BiblePreviewRowDelegate::twoLines(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width comes first: a line has its text and height only once its width is set.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return &layout;
}

int BiblePreviewRowDelegate::twoLinesHeight(const QFont& font, int width, const QString& text) {
    QTextLayout layout(text, font);
    return static_cast<int>(std::ceil(twoLines(layout, width)->boundingRect().height()));
}

QSize BiblePreviewRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto& preview = queue_.preview();
    // A row beyond the preview, as when the queue shrank before the list was recounted, is skipped
    // here and in paint.
    if (index.row() >= static_cast<int>(preview.size())) return {};
    const auto& verse = preview[static_cast<std::size_t>(index.row())];
    const QFont base = view_->font();
    int height = 0;
    if (verse.korean) height += twoLinesHeight(fontOf(base, Text::callout), textWidth(), q(*verse.korean)) + 1;
    if (verse.english) height += twoLinesHeight(fontOf(base, Text::caption), textWidth(), q(*verse.english)) + 1;
    // A verse with neither text still gets room for its number.
    height = std::max(height, QFontMetrics(fontOf(base, Text::callout, true)).height());
    // Texts 30 and 26 high give 31 + 27 = 58, then 6 for the insets above and below and 2 for the
    // gap: 66.
    return {100, height + 6 + kRowGap};
}

void BiblePreviewRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& preview = queue_.preview();
    if (index.row() >= static_cast<int>(preview.size())) return;
    const auto& verse = preview[static_cast<std::size_t>(index.row())];
    const auto marks = biblepanel::previewRowMarks(queue_, verse.verse);
    const QPalette& palette = view_->palette();
    const QFont base = view_->font();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(0, 0, 0, -kRowGap);
    // The picked tint wins where a verse is both picked and in range.
    const QColor fill = marks.picked    ? accent(palette, 0.25)
                        : marks.inRange ? accent(palette, 0.08)
                                        : QColor(Qt::transparent);
    paintRoundedFill(*p, row, 5, fill);
    // Drawn after the fill so that it stays visible, and within the 6 pixel inset, clear of the
    // number.
    if (marks.live) p->fillRect(QRect(row.left(), row.top(), 3, row.height()), red(palette));

    const QRect inner = row.adjusted(6, 3, -6, -3);
    const QFont number = fontOf(base, Text::callout, true);
    p->setFont(number);
    p->setPen(marks.live ? red(palette) : secondary(palette));
    p->drawText(QRect(inner.left(), inner.top(), kNumberWidth, QFontMetrics(number).height()),
                Qt::AlignRight | Qt::AlignTop, QString::number(verse.verse));

    int y = inner.top();
    const int x = inner.left() + kNumberWidth + kSpacing;
    const int width = std::max(10, inner.right() - x);
    // Moves y down past what it drew, so the English text follows the Korean, or takes the top
    // when there is none.
    auto lines = [&](const std::string& text, const QFont& font, const QColor& color) {
        QTextLayout layout(q(text), font);
        twoLines(layout, width);
        p->setPen(color);
        layout.draw(p, QPointF(x, y));
        y += static_cast<int>(std::ceil(layout.boundingRect().height())) + 1;
    };
    if (verse.korean) lines(*verse.korean, fontOf(base, Text::callout), palette.color(QPalette::WindowText));
    if (verse.english) lines(*verse.english, fontOf(base, Text::caption), secondary(palette));
    p->restore();
}

}  // namespace cantavo
