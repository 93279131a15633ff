/*
 * Measures and draws wrapped caption text with the same font and wrapping, so that measured
 * heights agree with what is painted. Line heights for layout go through the shared cache; drawing
 * measures directly, as it tries sizes of its own.
 */
#include "display/views/CaptionText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

namespace cantavo {
namespace {

constexpr int kWrap = Qt::TextWordWrap;

double wrappedHeight(const QString& text, double width, double size) {
    const QFontMetricsF metrics(captionFont(size));
    // The rectangle has practically no bottom, so only the width limits the text.
    return metrics.boundingRect(QRectF(0, 0, width, std::numeric_limits<double>::max() / 4), kWrap, text).height();
}

}  // namespace

QFont captionFont(double size) {
    QFont font = QFont();
    // Held at 1 or more, since Qt does not accept a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(QFont::DemiBold);
    return font;
}

double QtTextMeasure::boundingHeight(std::string_view text, double width, double fontSize) const {
    return wrappedHeight(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), width, fontSize);
}

HeightCache& captionHeights() {
    static const QtTextMeasure measure;
    static HeightCache cache(measure);
    return cache;
}

double captionHeight(std::string_view text, double width, double fontSize) {
    return captionHeights().height(text, width, fontSize);
}

void drawCaption(QPainter& painter, const QRectF& box, const QString& text, double size, const QColor& color,
                 Qt::Alignment alignment) {
    // A size of 60 is tried as 60, 57, 54 and so on; at 30 the loop ends, fitting or not.
    double used = size;
    // Shrink in steps of a twentieth until the text fits, never below half.
    while (used > size * 0.5 && wrappedHeight(text, box.width(), used) > box.height() + 0.5)
        used = std::max(size * 0.5, used - size * 0.05);
    painter.setFont(captionFont(used));
    painter.setPen(color);
    painter.drawText(box, static_cast<int>(alignment | Qt::AlignTop) | kWrap, text);
}

}  // namespace cantavo
