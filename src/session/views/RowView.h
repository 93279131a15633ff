#pragma once
// One caption row as the caption columns draw it: the spoken cell and the caption cell side by
// side, each with its time in a narrow column, both as tall as the taller; and the running text of
// the utterance still being recognised under the rows. They measure and paint into the list's
// viewport, which lays out only the rows it shows.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

#include "session/CaptionRows.h"

class QPainter;

namespace cantavo {

// The fonts and colours of the rows, from the list's palette and font.
struct RowStyle {
    QFont body;       // the rows' text (a title size)
    QFont semibold;   // the highlighted caption
    QFont italic;     // placeholders and the running text
    QFont time;       // the time column (monospaced digits)
    QFont label;      // "Interpreter"
    QColor primary, secondary, tertiary, accent;

    static RowStyle from(const QPalette& palette, const QFont& base);

    // Layout, in pixels.
    static constexpr int kCellGap = 12;       // between the two cells
    static constexpr int kCellOutside = 6;    // left and right, outside a cell's background
    static constexpr int kCellInsideX = 10;   // inside it, left and right
    static constexpr int kCellInsideY = 8;    // top and bottom
    static constexpr int kTimeWidth = 64;
    static constexpr int kTimeGap = 12;
    static constexpr int kCellRadius = 8;
    static constexpr int kLabelGap = 2;       // between "Interpreter" and the words
    static constexpr int kPartialInsideX = 16;
};

class RowView {
public:
    RowView(const CaptionRows::Row& row, bool highlighted) : row_(row), highlighted_(highlighted) {}

    // The row's height at the given width, both cells as tall as the taller.
    int height(int width, const RowStyle& style) const;
    void paint(QPainter& painter, const QRect& rect, const RowStyle& style) const;

    // The caption cell's text and whether it is a placeholder.
    static QString captionText(const CaptionRows::Caption& caption);

private:
    struct Cells {
        QRect left, right;
    };
    static Cells cells(const QRect& rect);
    int contentHeight(int cellWidth, const RowStyle& style, bool left) const;
    void paintCell(QPainter& painter, const QRect& cell, bool left, const RowStyle& style) const;

    const CaptionRows::Row& row_;
    bool highlighted_;
};

class PartialRow {
public:
    explicit PartialRow(const QString& text) : text_(text) {}
    int height(int width, const RowStyle& style) const;
    void paint(QPainter& painter, const QRect& rect, const RowStyle& style) const;

private:
    QRect textRect(const QRect& rect) const;
    const QString& text_;
};

}  // namespace cantavo
