/*
 * Measures and draws one row as two half-width cells, and the running text as a left half alone.
 * Both jobs go through wrapped() with the same font and width, so the height given to the list
 * beforehand is the height the painting fills. A change of font, inset or label in contentHeight
 * therefore needs its twin in paintCell, or text overlaps the next row. The views keep no
 * geometry: the caller passes the width, the rectangle and a RowStyle.
 */
#include "session/views/RowView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "session/CaptionColumnsRules.h"

namespace cantavo {
namespace {

using Kind = CaptionRows::Caption::Kind;

// Lays the text out in lines of at most `width`, breaking between words, and inside a word only
// when it is longer than a line (a long address, say); gives the height. With a painter, draws it
// from `origin`.
int wrapped(const QFont& font, int width, const QString& text, QPainter* painter = nullptr, QPoint origin = {}) {
    // Empty text still takes one line, so a row without a source text keeps its normal height.
    if (text.isEmpty()) return QFontMetrics(font).height();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    const double leading = QFontMetricsF(font).leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // In a very narrow window the insets can exceed the cell and make the width negative,
        // hence the floor of 1.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    layout.endLayout();
    if (painter) layout.draw(painter, origin);
    // Leading separates lines and is not wanted after the last. Three lines of 18 with a leading
    // of 1.2 add up to 57.6, less 1.2 is 56.4, rounded up to 57 so that no line is cut.
    return static_cast<int>(std::ceil(y - leading));
}

int wrappedHeight(const QFont& font, int width, const QString& text) { return wrapped(font, width, text); }

// Only the top left corner and the width of `rect` count; its height neither clips nor limits the
// text.
void drawWrapped(QPainter& painter, const QRect& rect, const QFont& font, const QString& text) {
    painter.setFont(font);
    wrapped(font, rect.width(), text, &painter, rect.topLeft());
}

QColor faded(QColor color, double alpha) {
    // Replaces the alpha the colour had, rather than multiplying it.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

// Sizes are proportions of the widget's font, so they follow it: a base of 13 points gives 15 for
// the body, 12 for the time and 10 for the label.
RowStyle RowStyle::from(const QPalette& palette, const QFont& base) {
    RowStyle s;
    s.body = base;
    s.body.setPointSizeF(base.pointSizeF() * 15.0 / 13.0);
    // Copied after the body is sized, so semibold and italic share its size.
    s.semibold = s.body;
    s.semibold.setWeight(QFont::DemiBold);
    s.italic = s.body;
    s.italic.setItalic(true);
    s.time = base;
    s.time.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    s.label = base;
    s.label.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    s.label.setWeight(QFont::DemiBold);
    s.primary = palette.color(QPalette::Text);
    s.secondary = faded(s.primary, 0.6);
    s.tertiary = faded(s.primary, 0.4);
    s.accent = palette.color(QPalette::Highlight);
    return s;
}

QString RowView::captionText(const CaptionRows::Caption& caption) {
    // A kind that has a placeholder shows it in place of the caption's own text.
    if (auto text = captionColumns::placeholder(caption.kind)) return QString::fromStdString(*text);
    return QString::fromStdString(caption.text);
}

RowView::Cells RowView::cells(const QRect& rect) {
    const int half = (rect.width() - RowStyle::kCellGap) / 2;
    QRect left(rect.left(), rect.top(), half, rect.height());
    // Anchored to the right edge, so an odd pixel lost in halving widens the gap and both cells
    // stay equally wide. QRect::right() is the last pixel inside, hence the + 1.
    QRect right(rect.right() + 1 - half, rect.top(), half, rect.height());
    return {left, right};
}

// The width left for a cell's content: the cell less its paddings and the time column.
static int contentWidth(int cellWidth) {
    // Must equal the width paintCell is left with after its insets, otherwise lines would break
    // differently when drawn.
    return cellWidth - 2 * RowStyle::kCellOutside - 2 * RowStyle::kCellInsideX - RowStyle::kTimeWidth -
           RowStyle::kTimeGap;
}

int RowView::contentHeight(int cellWidth, const RowStyle& style, bool left) const {
    const int width = contentWidth(cellWidth);
    if (left) return wrappedHeight(style.body, width, QString::fromStdString(row_.source.value_or("")));
    const auto& caption = row_.caption;
    switch (caption.kind) {
        case Kind::done:
            // Semibold letters are usually wider, so the highlighted caption may need a line more
            // than the plain one.
            return wrappedHeight(highlighted_ ? style.semibold : style.body, width,
                                 QString::fromStdString(caption.text));
        case Kind::interpreter:
            return QFontMetrics(style.label).height() + RowStyle::kLabelGap +
                   wrappedHeight(style.body, width, QString::fromStdString(caption.text));
        case Kind::pending:
        case Kind::failed:
        case Kind::untranslated: return wrappedHeight(style.italic, width, captionText(caption));
    }
    return 0;
}

int RowView::height(int width, const RowStyle& style) const {
    const int half = (width - RowStyle::kCellGap) / 2;
    // The taller side sets the height for both cells. The spacing between rows is not included;
    // the list adds it.
    const int content = std::max(contentHeight(half, style, true), contentHeight(half, style, false));
    return content + 2 * RowStyle::kCellInsideY;
}

void RowView::paint(QPainter& painter, const QRect& rect, const RowStyle& style) const {
    auto [left, right] = cells(rect);
    paintCell(painter, left, true, style);
    paintCell(painter, right, false, style);
}

void RowView::paintCell(QPainter& painter, const QRect& cell, bool left, const RowStyle& style) const {
    // Inset at the sides only; each cell gets its own rounded background, and the gap between them
    // stays clear.
    const QRect background = cell.adjusted(RowStyle::kCellOutside, 0, -RowStyle::kCellOutside, 0);
    if (highlighted_) {
        QPainterPath path;
        path.addRoundedRect(background, RowStyle::kCellRadius, RowStyle::kCellRadius);
        painter.fillPath(path, faded(style.accent, 0.12));
    }
    const QRect inside = background.adjusted(RowStyle::kCellInsideX, RowStyle::kCellInsideY, -RowStyle::kCellInsideX,
                                             -RowStyle::kCellInsideY);
    // The time and the content share their first baseline.
    const int ascent = QFontMetrics(style.body).ascent();
    const bool interpreter = row_.caption.kind == Kind::interpreter;
    // The kind is the caption's, but the test runs for both cells, so an interpreter row shows no
    // time on either side. Its column stays reserved, which keeps the texts lined up.
    if (!interpreter) {
        painter.setFont(style.time);
        painter.setPen(style.secondary);
        // The smaller time font has a smaller ascent, so it starts lower by the difference: with
        // ascents of 14 and 11, by 3 pixels.
        const int timeTop = inside.top() + ascent - QFontMetrics(style.time).ascent();
        painter.drawText(QRect(inside.left(), timeTop, RowStyle::kTimeWidth, inside.height()),
                         Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(CaptionRows::clock(row_.time)));
    }
    QRect content = inside.adjusted(RowStyle::kTimeWidth + RowStyle::kTimeGap, 0, 0, 0);
    if (left) {
        // The spoken text shows the highlight by colour alone and keeps the body font, as
        // contentHeight assumes for the left cell.
        painter.setPen(highlighted_ ? style.accent : style.primary);
        drawWrapped(painter, content, style.body, QString::fromStdString(row_.source.value_or("")));
        return;
    }
    const auto& caption = row_.caption;
    switch (caption.kind) {
        case Kind::done:
            painter.setPen(highlighted_ ? style.accent : style.primary);
            drawWrapped(painter, content, highlighted_ ? style.semibold : style.body, QString::fromStdString(caption.text));
            break;
        case Kind::interpreter: {
            painter.setFont(style.label);
            painter.setPen(style.secondary);
            painter.drawText(content, Qt::AlignLeft | Qt::AlignTop, captionColumns::kInterpreterLabel);
            // Moves the top edge only, by the same label height and gap that contentHeight added;
            // the width for wrapping is unchanged.
            content.setTop(content.top() + QFontMetrics(style.label).height() + RowStyle::kLabelGap);
            drawWrapped(painter, content, style.body, QString::fromStdString(caption.text));
            break;
        }
        case Kind::pending:
        case Kind::failed:
        case Kind::untranslated:
            painter.setPen(style.tertiary);
            drawWrapped(painter, content, style.italic, captionText(caption));
            break;
    }
}

QRect PartialRow::textRect(const QRect& rect) const {
    // The left half only, lined up with the cells' text above.
    const int half = (rect.width() - RowStyle::kCellGap) / 2;
    // Shared by height and paint, so both wrap the text at the same width.
    return QRect(rect.left(), rect.top(), half, rect.height())
        .adjusted(RowStyle::kPartialInsideX + RowStyle::kTimeWidth + RowStyle::kTimeGap, RowStyle::kCellInsideY,
                  -RowStyle::kPartialInsideX, -RowStyle::kCellInsideY);
}

int PartialRow::height(int width, const RowStyle& style) const {
    // The 100 is arbitrary: only the width of the result is used.
    const int textWidth = textRect(QRect(0, 0, width, 100)).width();
    return wrappedHeight(style.italic, textWidth, text_) + 2 * RowStyle::kCellInsideY;
}

void PartialRow::paint(QPainter& painter, const QRect& rect, const RowStyle& style) const {
    painter.setPen(style.secondary);
    drawWrapped(painter, textRect(rect), style.italic, text_);
}

}  // namespace cantavo
