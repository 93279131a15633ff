#pragma once
// The text styles, colours and symbols the sermon views share (internal to the folder): the styles
// and colours are the shared ones of views/TextStyles.h under the folder's names.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

class QLabel;
class QWidget;

namespace cantavo::sermonstyle {

enum class Text { body, caption, caption2, headline, title2 };
enum class Tone { primary, secondary, tertiary, green, orange, red };

// The font of a text style, scaled from the widget's own (body) font.
QFont font(const QWidget& widget, Text style);
// A colour of the palette: secondary and tertiary are the text colour faded; the others are the
// system colours, brighter on a dark window.
QColor color(const QPalette& palette, Tone tone);
// Sets a label's text colour for its enabled states (a disabled label still greys out), from the
// palette of the view it belongs to: the label's own holds the tone set before, and its parent's
// may not have taken a new palette yet.
void setTone(QLabel& label, Tone tone, const QPalette& from);
// A symbol drawn in `color` at `size` device-independent pixels: "checkmark.circle",
// "person.crop.circle", "book", "text.book.closed", "note.text"; a plain circle for another name.
QIcon symbol(std::string_view name, const QColor& color, int size);

}  // namespace cantavo::sermonstyle
