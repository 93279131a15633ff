/*
 * Maps the sound-check folder's own style and tone names to the shared ones of views/TextStyles.h,
 * and paints the small symbols that the views put in labels. Fonts and colours pass straight on
 * once their enum value is mapped, so what they look like is decided there. Symbols are drawn with
 * QPainter on a transparent pixmap, in fractions of the requested size, so that one set of numbers
 * serves any size. The order of drawing matters: marks inside filled shapes are erased out of what
 * was painted before them.
 */
#include "checks/views/CheckViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "views/TextStyles.h"

namespace cantavo::checkstyle {

namespace {

// The switch has no default case, so a compiler that checks enum switches can point out a style
// added to Text but not mapped here. The return after it serves only a value outside the
// enumerators.
views::TextStyle shared(Text style) {
    switch (style) {
        case Text::body: return views::TextStyle::body;
        case Text::callout: return views::TextStyle::callout;
        case Text::caption: return views::TextStyle::caption;
        case Text::caption2: return views::TextStyle::caption2;
        case Text::title2: return views::TextStyle::title2;
        case Text::title3: return views::TextStyle::title3;
    }
    return views::TextStyle::body;
}

// Mapped like the text styles; a value outside the enumerators falls back to the primary colour.
views::Tone shared(Tone tone) {
    switch (tone) {
        case Tone::primary: return views::Tone::primary;
        case Tone::secondary: return views::Tone::secondary;
        case Tone::green: return views::Tone::green;
        case Tone::yellow: return views::Tone::yellow;
        case Tone::orange: return views::Tone::orange;
        case Tone::red: return views::Tone::red;
        case Tone::white: return views::Tone::white;
    }
    return views::Tone::primary;
}

}  // namespace

QFont font(const QWidget& widget, Text style, QFont::Weight weight) {
    return views::font(widget, shared(style), weight);
}

QColor color(const QPalette& palette, Tone tone) { return views::color(palette, shared(tone)); }

void setTone(QLabel& label, const QColor& c) { views::setTone(label, c); }

namespace {

// Clear mode makes the pixels it touches transparent whatever the pen or brush colour, so the
// black used with it never shows. It lasts until the painter's state is restored or the painter
// ends, so coloured parts must be drawn first.
void cutOut(QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Clear); }

void exclamation(QPainter& p, double cx, double top, double bottom, double width, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double dot = width;
    p.drawRoundedRect(QRectF(cx - width / 2, top, width, bottom - top - dot * 1.8), width / 2, width / 2);
    p.drawEllipse(QRectF(cx - dot / 2, bottom - dot, dot, dot));
}

// With cutBehind a wider band is erased first, so the stroke stands apart from a filled shape of
// the same colour: at size 16 the band is 3.2 wide and the stroke 1.44, which leaves 0.88 clear on
// either side.
void slash(QPainter& p, double s, const QColor& c, bool cutBehind) {
    if (cutBehind) {
        // The restore below ends clear mode; without it the coloured stroke would erase too.
        p.save();
        cutOut(p);
        p.setPen(QPen(Qt::black, s * 0.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.12, s * 0.1), QPointF(s * 0.88, s * 0.9));
        p.restore();
    }
    p.setPen(QPen(c, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.12, s * 0.1), QPointF(s * 0.88, s * 0.9));
}

}  // namespace

QPixmap symbol(std::string_view name, const QColor& c, int size) {
    const qreal ratio = 2;
    // A size of 16 gives 32 by 32 real pixels. The ratio is set before the painter opens, so the
    // drawing below still counts in units of 0 to 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    const QRectF circle(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    // Matched by prefix, so the outlined and the filled triangle share one path;
    // "exclamationmark.circle.fill" does not match and goes to the circle branch below.
    if (name.starts_with("exclamationmark.triangle")) {
        QPainterPath tri;
        tri.moveTo(s * 0.5, s * 0.08);
        tri.lineTo(s * 0.95, s * 0.9);
        tri.lineTo(s * 0.05, s * 0.9);
        tri.closeSubpath();
        if (name.ends_with(".fill")) {
            p.fillPath(tri, c);
            cutOut(p);
            exclamation(p, s * 0.5, s * 0.36, s * 0.8, s * 0.1, Qt::black);
        } else {
            p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tri);
            exclamation(p, s * 0.5, s * 0.38, s * 0.78, s * 0.09, c);
        }
    } else if (name == "mic.slash.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(s * 0.35, s * 0.06, s * 0.3, s * 0.52), s * 0.15, s * 0.15);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, s * 0.07, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // this is the lower half of the ellipse, from left to right. Its lowest point, 0.22 + 0.5
        // = 0.72, is where the stem begins.
        p.drawArc(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.5), 180 * 16, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.72), QPointF(s * 0.5, s * 0.9));
        p.drawLine(QPointF(s * 0.35, s * 0.9), QPointF(s * 0.65, s * 0.9));
        slash(p, s, c, true);
    } else if (name == "waveform") {
        p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {0.2, 0.45, 0.75, 0.5, 0.3, 0.6, 0.25};
        // Seven bars stand 0.12 apart from 0.14 to 0.86, so the row is centred; each also grows
        // equally up and down from the middle line.
        for (int i = 0; i < 7; ++i) {
            const double x = s * (0.14 + i * 0.12), h = s * heights[i];
            p.drawLine(QPointF(x, s * 0.5 - h / 2), QPointF(x, s * 0.5 + h / 2));
        }
    } else if (name == "speaker.slash") {
        QPainterPath body;
        body.moveTo(s * 0.12, s * 0.36);
        body.lineTo(s * 0.3, s * 0.36);
        body.lineTo(s * 0.55, s * 0.14);
        body.lineTo(s * 0.55, s * 0.86);
        body.lineTo(s * 0.3, s * 0.64);
        body.lineTo(s * 0.12, s * 0.64);
        body.closeSubpath();
        p.setPen(QPen(c, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(body);
        // The speaker is only an outline, so the slash crosses it without a cleared band.
        slash(p, s, c, false);
    } else if (name.ends_with(".circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(circle);
        // From here on the marks are holes in the disc, through which the label's background
        // shows.
        cutOut(p);
        QPen mark(Qt::black, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        if (name.starts_with("checkmark")) {
            p.drawPolyline(
                QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.44, s * 0.66), QPointF(s * 0.7, s * 0.36)}));
        } else if (name.starts_with("xmark")) {
            p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
            p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        } else if (name.starts_with("arrow.right")) {
            p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.7, s * 0.5));
            p.drawPolyline(
                QPolygonF({QPointF(s * 0.52, s * 0.32), QPointF(s * 0.7, s * 0.5), QPointF(s * 0.52, s * 0.68)}));
        } else {
            // Any other name ending in ".circle.fill" gets the exclamation mark.
            exclamation(p, s * 0.5, s * 0.24, s * 0.76, s * 0.11, Qt::black);
        }
    } else if (name == "ear") {
        p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        QPainterPath ear;
        ear.moveTo(s * 0.3, s * 0.4);
        ear.cubicTo(s * 0.3, s * 0.05, s * 0.82, s * 0.05, s * 0.78, s * 0.42);
        ear.cubicTo(s * 0.76, s * 0.6, s * 0.58, s * 0.62, s * 0.56, s * 0.78);
        ear.cubicTo(s * 0.54, s * 0.95, s * 0.36, s * 0.95, s * 0.32, s * 0.82);
        p.drawPath(ear);
        QPainterPath inner;
        inner.moveTo(s * 0.44, s * 0.42);
        inner.cubicTo(s * 0.44, s * 0.26, s * 0.64, s * 0.26, s * 0.62, s * 0.42);
        p.drawPath(inner);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
    }
    return pixmap;
}

}  // namespace cantavo::checkstyle
