#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

namespace cantavo {

// The icon of a symbol name of the window's design ("mic", "gearshape", "play.fill" ...): the
// desktop theme's icon of the same meaning; else the Adwaita theme's symbolic picture in `tint`
// (the palette's text colour when none is given); else the style's nearest standard icon.
QIcon symbolIcon(const QString& symbol, const QColor& tint = QColor());

}  // namespace cantavo
