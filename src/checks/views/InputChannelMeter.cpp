/*
 * Shows one channel's peak as a small bar between its name and a CLIP mark. set hands the values
 * to the bar and asks for a repaint, and the bar works out its filled width in paintEvent through
 * the static fill.
 */
#include "checks/views/InputChannelMeter.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "checks/views/CheckViewStyle.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;

// Keeps the last values as plain fields; whoever changes them must call update, as set does.
class InputChannelMeter::Bar : public QWidget {
public:
    explicit Bar(QWidget* parent) : QWidget(parent) { setFixedSize(70, 6); }
    float peak = 0;
    bool clipped = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor track = checkstyle::color(palette(), Tone::primary);
        // The track is the text colour at an alpha of 0.11, so it stays faint in light and dark
        // palettes.
        track.setAlphaF(0.2 * 0.55);
        QPainterPath whole;
        whole.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(whole, track);
        const double w = fill(peak, width());
        // Without a signal just the track is drawn.
        if (w <= 0) return;
        QPainterPath filled;
        filled.addRoundedRect(QRectF(0, 0, w, height()), 3, 3);
        p.fillPath(filled, checkstyle::color(palette(), clipped ? Tone::red : Tone::green));
    }
};

InputChannelMeter::InputChannelMeter(const QString& label, float peak, bool clipped, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* name = new QLabel(label, this);
    name->setFont(checkstyle::font(*this, Text::caption2));
    checkstyle::setTone(*name, checkstyle::color(palette(), Tone::secondary));
    bar_ = new Bar(this);
    clip_ = new QLabel("CLIP", this);
    clip_->setFont(checkstyle::font(*this, Text::caption2, QFont::Bold));
    checkstyle::setTone(*clip_, checkstyle::color(palette(), Tone::red));
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addWidget(clip_, 0, Qt::AlignVCenter);
    set(peak, clipped);
}

double InputChannelMeter::fill(float peak, double width) {
    // Written as a negation so that NaN, for which each comparison is false, also gives 0.
    if (!(peak > 0)) return 0;
    return width * std::min(std::sqrt(static_cast<double>(peak)), 1.0);
}

void InputChannelMeter::set(float peak, bool clipped) {
    clipped_ = clipped;
    bar_->peak = peak;
    bar_->clipped = clipped;
    // The mark stands last in the row, so showing or hiding it does not move the name or the bar.
    clip_->setVisible(clipped);
    bar_->update();
}

}  // namespace cantavo
