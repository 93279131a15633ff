/*
 * Turns a palette and a base font into the fonts, colours, icons and small widgets of the panel.
 * The functions keep no state, so a colour or icon made earlier doesn't follow a palette change:
 * the caller has to ask again with the new palette.
 */
#include "scripture/views/BibleQueueStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <string_view>

#include "views/Symbols.h"

namespace cantavo::biblequeuestyle {
namespace {

// Judged by the window colour alone, with half lightness as the border.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

// A base font sized in pixels reports no point size, and 10 stands in for it. From 10 points,
// callout is 9.2, caption 8.5 and caption2 8; body and headline keep the base's size.
QFont fontOf(const QFont& base, Text style, bool semibold) {
    QFont f = base;
    const qreal body = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    switch (style) {
        case Text::body: break;
        case Text::callout: f.setPointSizeF(body * 0.92); break;
        case Text::caption: f.setPointSizeF(body * 0.85); break;
        case Text::caption2: f.setPointSizeF(body * 0.8); break;
        case Text::headline: f.setBold(true); break;
    }
    // Comes last, so a semibold headline ends up DemiBold rather than bold.
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

QColor red(const QPalette& p) { return isDark(p) ? QColor(255, 69, 58) : QColor(215, 0, 21); }
QColor orange(const QPalette& p) { return isDark(p) ? QColor(255, 159, 10) : QColor(200, 100, 0); }
QColor faded(const QPalette& p, double alpha) {
    QColor c = p.color(QPalette::WindowText);
    // Replaces any transparency the text colour had instead of multiplying with it.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
QColor secondary(const QPalette& p) { return faded(p, 0.6); }
QColor tertiary(const QPalette& p) { return faded(p, 0.4); }
QColor accent(const QPalette& p, double alpha) {
    QColor c = p.color(QPalette::Highlight);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QString q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* label(QWidget* parent, const QString& text, const char* name, Text style, bool wraps) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Markup characters in the text show as typed instead of being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wraps);
    // Taken from the parent once, at creation.
    l->setFont(fontOf(parent->font(), style));
    l->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return l;
}

QIcon symbol(const char* name, const QColor& color, int size) {
    // A view, not a copy, so the drawing function depends on the caller's characters; a string
    // literal lasts long enough. An unknown name leaves the path empty and the icon blank.
    const std::string_view which(name);
    return drawnSymbol(color, size, 1.9, [which](QPainter& p) {
        QPainterPath path;
        if (which == "book") {
            path = openBookPath();
        } else if (which == "play.rectangle") {
            path.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
            path.moveTo(10, 8.8);
            path.lineTo(15, 12);
            path.lineTo(10, 15.2);
            path.closeSubpath();
        } else if (which == "chevron.left") {
            path.moveTo(15, 5);
            path.lineTo(8, 12);
            path.lineTo(15, 19);
        } else if (which == "chevron.right") {
            path.moveTo(9, 5);
            path.lineTo(16, 12);
            path.lineTo(9, 19);
        } else if (which == "eye.slash") {
            // Two curves mirrored about y = 12 meet at x = 2.5 and 21.5; the circle sits in the
            // middle and the last line crosses them all.
            path.moveTo(2.5, 12);
            path.cubicTo(5.5, 6.5, 18.5, 6.5, 21.5, 12);
            path.cubicTo(18.5, 17.5, 5.5, 17.5, 2.5, 12);
            path.addEllipse(QPointF(12, 12), 3, 3);
            path.moveTo(4, 4);
            path.lineTo(20, 20);
        }
        p.drawPath(path);
    });
}

void paintRoundedFill(QPainter& p, const QRectF& rect, qreal radius, const QColor& color) {
    // Returns before touching the painter. Otherwise the painter keeps the brush and has no pen,
    // so callers set a pen before drawing text.
    if (color.alpha() == 0) return;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(rect, radius, radius);
}

void bindKey(QAbstractButton* button, const QKeySequence& keys) {
    // A child of the button, so it goes when the button does and the captured pointer stays good.
    auto* shortcut = new QShortcut(keys, button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isEnabled() && button->isVisible()) button->click();
    });
}

QHBoxLayout* header() {
    // Has no parent yet; the layout it is added to takes it over.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace cantavo::biblequeuestyle
