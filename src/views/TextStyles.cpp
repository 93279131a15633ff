/*
 * Works out fonts by multiplying a base font's point size, and colours by fading the palette's
 * text colour or choosing a fixed shade by how light the window is. Both come back as new values,
 * leaving the base font and the palette as they were. Only setTone changes its argument, writing
 * the colour into the label's palette.
 */
#include "views/TextStyles.h"

#include <algorithm>

#include <QLabel>
#include <QWidget>

namespace cantavo::views {
namespace {

double scale(TextStyle style) {
    switch (style) {
        case TextStyle::body:
        case TextStyle::headline: return 1;
        case TextStyle::callout: return 0.94;
        case TextStyle::subheadline: return 0.88;
        case TextStyle::caption: return 0.85;
        case TextStyle::caption2: return 0.78;
        case TextStyle::title2: return 1.6;
        case TextStyle::title3: return 1.3;
    }
    return 1;
}

}  // namespace

QFont font(const QFont& base, TextStyle style, QFont::Weight weight) {
    QFont f = base;
    // A font sized in pixels reports a point size of -1, so 10 takes its place; title2 then comes
    // out at 16 points.
    const double body = f.pointSizeF() > 0 ? f.pointSizeF() : 10;
    f.setPointSizeF(body * scale(style));
    // Bold is a floor for a headline: a heavier weight passed in is kept.
    f.setWeight(style == TextStyle::headline ? std::max(weight, QFont::Bold) : weight);
    return f;
}

QFont font(const QWidget& widget, TextStyle style, QFont::Weight weight) { return font(widget.font(), style, weight); }

QFont monospacedDigits(QFont font) {
    font.setStyleHint(QFont::Monospace);
    font.setFamily("monospace");
    return font;
}

QColor color(const QPalette& palette, Tone tone) {
    // Lightness runs from 0 to 255, so a window of 127 counts as dark and one of 128 as light.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
        case Tone::primary: return text;
        case Tone::secondary: text.setAlphaF(0.55); return text;
        case Tone::tertiary: text.setAlphaF(0.4); return text;
        case Tone::green: return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
        case Tone::yellow: return dark ? QColor(255, 214, 10) : QColor(230, 180, 0);
        case Tone::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
        case Tone::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        case Tone::white: return QColor(Qt::white);
    }
    return text;
}

void setTone(QLabel& label, const QColor& c) {
    QPalette palette = label.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, c);
        palette.setColor(group, QPalette::Text, c);
    }
    label.setPalette(palette);
}

}  // namespace cantavo::views
