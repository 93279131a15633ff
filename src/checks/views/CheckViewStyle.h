#pragma once
// The text styles, colours and symbols the sound-check views share (internal to the folder): the
// styles and colours are the shared ones of views/TextStyles.h under the folder's names.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>

class QLabel;
class QWidget;

namespace cantavo::checkstyle {

enum class Text { body, callout, caption, caption2, title2, title3 };
enum class Tone { primary, secondary, green, yellow, orange, red, white };

// The font of a text style scaled from the widget's own (body) font, with a weight.
QFont font(const QWidget& widget, Text style, QFont::Weight weight = QFont::Normal);
// A colour of the palette: secondary is the text colour faded; the others are system colours.
QColor color(const QPalette& palette, Tone tone);
// Sets a label's text colour.
void setTone(QLabel& label, const QColor& color);
// A symbol drawn in `color`, `size` pixels square: "exclamationmark.triangle(.fill)", "mic.slash.fill",
// "waveform", "speaker.slash", "checkmark.circle.fill", "exclamationmark.circle.fill",
// "xmark.circle.fill", "arrow.right.circle.fill", "ear"; a plain dot for another name.
QPixmap symbol(std::string_view name, const QColor& color, int size);

}  // namespace cantavo::checkstyle
