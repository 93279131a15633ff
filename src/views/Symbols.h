#pragma once
#include <functional>

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QString>

class QPainter;

namespace cantavo {

// The icon of a symbol name of the window's design ("mic", "gearshape", "play.fill" ...): the
// desktop theme's icon of the same meaning; else the Adwaita theme's symbolic picture in `tint`
// (the palette's text colour when none is given); else the style's nearest standard icon.
QIcon symbolIcon(const QString& symbol, const QColor& tint = QColor());

// A symbol the views draw themselves, on a 24 × 24 grid scaled to `size` device-independent pixels,
// with a picture at one and at two device pixels a pixel: `draw` paints it with a round-capped,
// round-joined pen of `color`, `penWidth` grid units wide, and no brush.
QIcon drawnSymbol(const QColor& color, int size, qreal penWidth, const std::function<void(QPainter&)>& draw);
// An open book on that grid: two pages meeting at the spine.
QPainterPath openBookPath();

}  // namespace cantavo
