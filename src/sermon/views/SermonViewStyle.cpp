#include "sermon/views/SermonViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace cantavo::sermonstyle {
namespace {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

// Draws a symbol on a 24 × 24 grid.
void draw(QPainter& p, std::string_view name) {
    if (name == "checkmark.circle") {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        QPainterPath check;
        check.moveTo(7.5, 12.5);
        check.lineTo(10.8, 15.8);
        check.lineTo(16.8, 8.6);
        p.drawPath(check);
    } else if (name == "person.crop.circle") {
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawEllipse(QRectF(8.8, 6.5, 6.4, 6.4));
        QPainterPath shoulders;
        shoulders.moveTo(6.2, 18.6);
        shoulders.cubicTo(7.5, 15.6, 9.6, 14.6, 12, 14.6);
        shoulders.cubicTo(14.4, 14.6, 16.5, 15.6, 17.8, 18.6);
        p.drawPath(shoulders);
    } else if (name == "book") {
        // An open book: two pages meeting at the spine.
        QPainterPath pages;
        pages.moveTo(12, 6.5);
        pages.cubicTo(9.5, 5, 6, 4.8, 3, 5.5);
        pages.lineTo(3, 18.5);
        pages.cubicTo(6, 17.8, 9.5, 18, 12, 19.5);
        pages.cubicTo(14.5, 18, 18, 17.8, 21, 18.5);
        pages.lineTo(21, 5.5);
        pages.cubicTo(18, 4.8, 14.5, 5, 12, 6.5);
        pages.lineTo(12, 19.5);
        p.drawPath(pages);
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

QPixmap drawn(std::string_view name, const QColor& color, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.7);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p, name);
    return pixmap;
}

}  // namespace

QFont font(const QWidget& widget, Text style) {
    QFont f = widget.font();
    const qreal body = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (style) {
        case Text::body: break;
        case Text::caption: f.setPointSizeF(body * 0.85); break;
        case Text::caption2: f.setPointSizeF(body * 0.8); break;
        case Text::headline: f.setBold(true); break;
        case Text::title2:
            f.setPointSizeF(body * 1.3);
            f.setBold(true);
            break;
    }
    return f;
}

QColor color(const QPalette& palette, Tone tone) {
    const bool dark = isDark(palette);
    QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
        case Tone::primary: return text;
        case Tone::secondary: text.setAlphaF(0.6); return text;
        case Tone::tertiary: text.setAlphaF(0.4); return text;
        case Tone::green: return dark ? QColor(48, 209, 88) : QColor(30, 140, 55);
        case Tone::orange: return dark ? QColor(255, 159, 10) : QColor(200, 100, 0);
        case Tone::red: return dark ? QColor(255, 69, 58) : QColor(200, 20, 30);
    }
    return text;
}

void setTone(QLabel& label, Tone tone, const QPalette& from) {
    const QColor c = color(from, tone);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, c);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, c);
    label.setPalette(palette);
}

QIcon symbol(std::string_view name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(drawn(name, color, size, 1));
    icon.addPixmap(drawn(name, color, size, 2));
    return icon;
}

}  // namespace cantavo::sermonstyle
