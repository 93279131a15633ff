#pragma once
// The text styles and colours every window's views share, so that a caption or a secondary line
// reads the same in each. Sizes scale from the widget's own (body) font; colours follow the palette,
// so that a light and a dark appearance both read well.
#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QWidget;

namespace cantavo::views {

enum class TextStyle { body, callout, subheadline, caption, caption2, headline, title2, title3 };
enum class Tone { primary, secondary, tertiary, green, yellow, orange, red, white };

// The font of a text style, scaled from `base`, with a weight; a headline is bold at least.
QFont font(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);
// The same from the widget's own font.
QFont font(const QWidget& widget, TextStyle style, QFont::Weight weight = QFont::Normal);
// The font with digits of one width, for figures that change in place.
QFont monospacedDigits(QFont font);
// A colour of the palette: secondary and tertiary are the text colour faded; the others are the
// system colours, brighter on a dark window.
QColor color(const QPalette& palette, Tone tone);
// Sets a label's text colour where it is enabled; a disabled label still greys out.
void setTone(QLabel& label, const QColor& color);

}  // namespace cantavo::views
