#pragma once
// The text styles, colours, symbols and small builders the parts of the Bible queue panel share
// (internal to the folder). Colours follow the palette they are given, so that a light and a dark
// appearance both read well. The labels stand on the panel's control background, whose text role is
// Text: views::setTone gives both roles the tone, so that a label reads in it whichever it draws with.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <string>

class QAbstractButton;
class QHBoxLayout;
class QKeySequence;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace cantavo::biblequeuestyle {

enum class Text { body, callout, caption, caption2, headline };

// The font of a text style, scaled from `base` (the body font).
QFont fontOf(const QFont& base, Text style, bool semibold = false);

// The system colours, brighter on a dark window; secondary and tertiary are the text colour faded.
QColor red(const QPalette& p);
QColor orange(const QPalette& p);
QColor faded(const QPalette& p, double alpha);
QColor secondary(const QPalette& p);
QColor tertiary(const QPalette& p);
QColor accent(const QPalette& p, double alpha = 1);

QString q(const std::string& text);

// A plain-text label in a text style of its parent's font, leading and top aligned.
QLabel* label(QWidget* parent, const QString& text, const char* name, Text style, bool wraps = false);

// Symbols drawn on a 24 × 24 grid: "book", "play.rectangle", "chevron.left", "chevron.right",
// "eye.slash".
QIcon symbol(const char* name, const QColor& color, int size = 16);

// A rounded rectangle filled with `color`; nothing for a clear one.
void paintRoundedFill(QPainter& p, const QRectF& rect, qreal radius, const QColor& color);

// A key that works its button while the button is enabled, clicking it at once (a button's own
// shortcut clicks it a moment later, after showing it pressed).
void bindKey(QAbstractButton* button, const QKeySequence& keys);

// A column's header row: its title first, its controls at the trailing edge after a stretch.
QHBoxLayout* header();

}  // namespace cantavo::biblequeuestyle
