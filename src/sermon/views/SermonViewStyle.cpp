/*
 * Turns the sermon views' own style, tone and symbol names into Qt fonts, colours and icons. Fonts
 * and colours are looked up case by case in the shared `views` functions, so a change there shows
 * here too. Symbols are painted: symbol() hands drawnSymbol() a callback that runs draw() for the
 * name. Nothing is kept between calls; each result depends on the widget, palette or colour passed
 * in.
 */
#include "sermon/views/SermonViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo::sermonstyle {
namespace {

// Draws a symbol on a 24 × 24 grid.
void draw(QPainter& p, std::string_view name) {
    if (name == "checkmark.circle") {
        // The circle runs from 2.5 to 21.5, which leaves the same 2.5 margin on each side of the
        // 24-unit grid.
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        QPainterPath check;
        check.moveTo(7.5, 12.5);
        check.lineTo(10.8, 15.8);
        check.lineTo(16.8, 8.6);
        p.drawPath(check);
    } else if (name == "person.crop.circle") {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        // The head is centred on x = 12 (8.8 + 3.2), and the shoulders below run from 6.2 to 17.8,
        // mirrored about the same axis; move one and the other must follow.
        p.drawEllipse(QRectF(8.8, 6.5, 6.4, 6.4));
        QPainterPath shoulders;
        shoulders.moveTo(6.2, 18.6);
        shoulders.cubicTo(7.5, 15.6, 9.6, 14.6, 12, 14.6);
        shoulders.cubicTo(14.4, 14.6, 16.5, 15.6, 17.8, 18.6);
        p.drawPath(shoulders);
    } else if (name == "book") {
        p.drawPath(openBookPath());
    } else if (name == "text.book.closed") {
        p.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2, 2);
        p.drawLine(QPointF(8, 2.5), QPointF(8, 21.5));
        p.drawLine(QPointF(10.5, 8), QPointF(16, 8));
        p.drawLine(QPointF(10.5, 11.5), QPointF(16, 11.5));
    } else if (name == "note.text") {
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        p.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
        p.drawLine(QPointF(7.5, 12.5), QPointF(16.5, 12.5));
        p.drawLine(QPointF(7.5, 16), QPointF(13, 16));
    } else {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    }
}

}  // namespace

QFont font(const QWidget& widget, Text style) {
    switch (style) {
        case Text::body: return views::font(widget, views::TextStyle::body);
        case Text::caption: return views::font(widget, views::TextStyle::caption);
        case Text::caption2: return views::font(widget, views::TextStyle::caption2);
        case Text::headline: return views::font(widget, views::TextStyle::headline);
        // The sheet's title: a bold line a third larger than the body.
        case Text::title2: return views::font(widget, views::TextStyle::title3, QFont::Bold);
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new style is left out.
    return widget.font();
}

QColor color(const QPalette& palette, Tone tone) {
    switch (tone) {
        case Tone::primary: return views::color(palette, views::Tone::primary);
        case Tone::secondary: return views::color(palette, views::Tone::secondary);
        case Tone::tertiary: return views::color(palette, views::Tone::tertiary);
        case Tone::green: return views::color(palette, views::Tone::green);
        case Tone::orange: return views::color(palette, views::Tone::orange);
        case Tone::red: return views::color(palette, views::Tone::red);
    }
    return palette.color(QPalette::WindowText);
}

void setTone(QLabel& label, Tone tone, const QPalette& from) { views::setTone(label, color(from, tone)); }

QIcon symbol(std::string_view name, const QColor& color, int size) {
    // The callback captures the view, not the characters, so the text behind `name` must live as
    // long as the callback may run; a string literal does.
    return drawnSymbol(color, size, 1.7, [name](QPainter& p) { draw(p, name); });
}

}  // namespace cantavo::sermonstyle
