/*
 * Paints the lyrics in the style of the current look. Setting a look stores it, switches the
 * shadow and asks for a repaint; painting then lays the lines out from y = 0, and each style moves
 * the finished stack to its place, by the total height where it is centred or stands on the
 * bottom. Layout and drawing use the same size, so the lines fit the boxes measured for them.
 */
#include "display/views/LyricsSlide.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include "display/LyricBlocks.h"
#include "display/views/CaptionText.h"

namespace cantavo {
namespace {

struct Placed {
    QRectF box;
    QString text;
    double size;
};

// The blocks laid out top down from y = 0 within `width`: gaps of size × 48 / 60 between blocks
// and size × 12 / 60 between lines. Gives the lines and the total height.
std::vector<Placed> stack(const std::vector<std::vector<std::string>>& blocks, double size, double x, double width,
                          double& total) {
    // At size 60, two blocks of two lines, each 72 high, start at 0, 84, 204 and 288, and the
    // total is 360.
    std::vector<Placed> out;
    double y = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) y += size * 48 / 60;
        for (std::size_t l = 0; l < blocks[b].size(); ++l) {
            if (l > 0) y += size * 12 / 60;
            const double h = captionHeight(blocks[b][l], width, size);
            out.push_back({QRectF(x, y, width, h), QString::fromStdString(blocks[b][l]), size});
            y += h;
        }
    }
    total = y;
    return out;
}

}  // namespace

LyricsSlide::LyricsSlide(QWidget* parent) : QWidget(parent), shadow_(new QGraphicsDropShadowEffect(this)) {
    // Clicks go through to whatever lies beneath the lyrics.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an offset the blur spreads evenly, as a dark rim around the letters.
    shadow_->setOffset(0, 0);
    shadow_->setBlurRadius(4);
    shadow_->setColor(QColor(0, 0, 0, qRound(0.9 * 255)));
    setGraphicsEffect(shadow_);
}

void LyricsSlide::setLook(Look look) {
    look_ = std::move(look);
    // The corner style has its shadow whatever the look says, the lower style only on request; the
    // other two paint their own background behind the text.
    const bool shadow = look_.style == LyricStyle::corner || (look_.style == LyricStyle::lower && look_.shadow);
    shadow_->setEnabled(shadow);
    update();
}

void LyricsSlide::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = look_.inset;
    const double W = width(), H = height();
    double total = 0;
    switch (look_.style) {
        case LyricStyle::slide: {
            painter.fillRect(rect(), Qt::black);
            const auto lines = stack(slideBlocks(look_.pairs), look_.size, inset, W - 2 * inset, total);
            // With H 1080, inset 48 and total 360, 624 is left over; half of it goes above, so top
            // is 360. Lyrics taller than the space start at the inset, where a negative rest would
            // push the first lines off the top.
            const double top = inset + std::max(0.0, (H - 2 * inset - total) / 2);
            for (const auto& p : lines)
                drawCaption(painter, p.box.translated(0, top), p.text, p.size, Qt::white, Qt::AlignHCenter);
            break;
        }
        case LyricStyle::lower: {
            const auto lines = stack(look_.pairs, look_.size, inset, W - 2 * inset, total);
            // The stack grows upwards: its last line ends two insets above the bottom edge.
            const double top = H - 2 * inset - total;
            for (const auto& p : lines)
                drawCaption(painter, p.box.translated(0, top), p.text, p.size, look_.color, Qt::AlignHCenter);
            break;
        }
        case LyricStyle::banner: {
            // With no lyrics the total is 0, and a bare band 48 high would still be painted.
            if (look_.pairs.empty()) break;
            const double textWidth = W - 4 * inset;
            const auto lines = stack(look_.pairs, look_.size, 2 * inset, textWidth, total);
            // The 48 is the padding of 24 above and below the text: a total of 156 gives a band
            // 204 high.
            const QRectF band(inset, H - inset - (total + 48), W - 2 * inset, total + 48);
            QPainterPath path;
            path.addRoundedRect(band, 18, 18);
            painter.fillPath(path, look_.banner);
            for (const auto& p : lines)
                drawCaption(painter, p.box.translated(0, band.top() + 24), p.text, p.size, Qt::white, Qt::AlignHCenter);
            break;
        }
        case LyricStyle::corner: {
            // 60 becomes 36, and the gaps in stack() shrink with it, the one between lines from 12
            // to 7.2.
            const double size = look_.size * 0.6;
            const auto lines = stack(look_.pairs, size, inset, W - 2 * inset, total);
            const double top = H - inset - total;
            for (const auto& p : lines)
                drawCaption(painter, p.box.translated(0, top), p.text, p.size, look_.color, Qt::AlignLeft);
            break;
        }
    }
}

}  // namespace cantavo
