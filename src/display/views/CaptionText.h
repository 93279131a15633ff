#pragma once
// Caption text as the displays draw it: the semibold system font at a size in points (a point is
// one logical pixel of the window), wrapped to a width, shrinking to half its size before it
// overflows its box; and the heights of lines, measured through Qt and cached for every display.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <string_view>

#include "display/CaptionFitting.h"

class QPainter;

namespace cantavo {

QFont captionFont(double size);

// Qt's font metrics behind the display side's measuring interface.
class QtTextMeasure final : public TextMeasure {
public:
    double boundingHeight(std::string_view text, double width, double fontSize) const override;
};

// The one height cache every display shares.
HeightCache& captionHeights();
// The height of a line at a width and size, in whole points, cached.
double captionHeight(std::string_view text, double width, double fontSize);

// Draws wrapped text in `box` with its alignment (Qt::AlignLeft or Qt::AlignHCenter), its first line
// at the top; the size shrinks, down to half, until the text fits the box's height.
void drawCaption(QPainter& painter, const QRectF& box, const QString& text, double size, const QColor& color,
                 Qt::Alignment alignment);

}  // namespace cantavo
