/*
 * Paints a level scale with coloured zones and a marker that glides to new values. setLevel either
 * starts the animation or places the marker at once; the animation writes markerX_ and asks for
 * repaints. Zones and marker share position, so they stay aligned at any width.
 */
#include "checks/views/LevelBar.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "checks/views/CheckViewStyle.h"

namespace cantavo {

using checkstyle::Tone;

LevelBar::LevelBar(Range good, Range usable, int markerHeight, int barHeight, QWidget* parent)
    : QWidget(parent),
      good_(good),
      usable_(usable),
      markerHeight_(markerHeight),
      barHeight_(barHeight),
      motion_(new QVariantAnimation(this)) {
    setMinimumHeight(std::max(markerHeight, barHeight));
    motion_->setDuration(200);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        markerX_ = v.toDouble();
        update();
    });
}

// On a 200 wide bar -30 dB stands at 200 × 30 / 60 = 100, and -70 dB stands at 0, as -60 does.
double LevelBar::position(float dB, double width) {
    const double clamped = std::clamp(static_cast<double>(dB), -60.0, 0.0);
    return width * (clamped + 60) / 60;
}

void LevelBar::setLevel(std::optional<float> dB) {
    if (dB == level_) return;
    const bool hadLevel = level_.has_value();
    level_ = dB;
    if (!dB) {
        // A motion still running would go on asking for repaints although there is no marker to
        // draw.
        motion_->stop();
        update();
        return;
    }
    const double target = position(*dB, width());
    // markerX_ keeps the place last drawn, so a new value in mid-glide carries on from there
    // without a jump.
    motion_->stop();
    // After a gap markerX_ is out of date, so the marker appears straight at its level instead of
    // gliding in from the old one.
    if (isVisible() && hadLevel) {
        motion_->setStartValue(markerX_);
        motion_->setEndValue(target);
        motion_->start();
    } else {
        markerX_ = target;
        update();
    }
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double top = (height() - barHeight_) / 2.0;
    const QRectF bar(0, top, w, barHeight_);
    QPainterPath track;
    track.addRoundedRect(bar, barHeight_ / 2.0, barHeight_ / 2.0);
    QColor trackColor = checkstyle::color(palette(), Tone::primary);
    trackColor.setAlphaF(0.18 * 0.55);
    p.fillPath(track, trackColor);
    p.save();
    // The zones are plain rectangles; the clip gives the outer ones the track's rounded ends. It
    // must be lifted before the marker, which is taller than the bar.
    p.setClipPath(track);
    auto zone = [&](float from, float to, Tone tone) {
        QColor c = checkstyle::color(palette(), tone);
        c.setAlphaF(0.45);
        const double x0 = position(from, w), x1 = position(to, w);
        // A zone whose limits are reversed gets no width.
        p.fillRect(QRectF(x0, top, std::max(0.0, x1 - x0), barHeight_), c);
    };
    // Expects usable to enclose good. With good -24 to -12 and usable -32 to -6 on a width of 200,
    // yellow runs from 93.3 to 120, green to 160, yellow to 180 and red to 200.
    zone(usable_.lower, good_.lower, Tone::yellow);
    zone(good_.lower, good_.upper, Tone::green);
    zone(good_.upper, usable_.upper, Tone::yellow);
    zone(usable_.upper, 0, Tone::red);
    p.restore();
    if (level_) {
        // The animation may have started before the width was known.
        const double x = motion_->state() == QAbstractAnimation::Running ? markerX_ : position(*level_, w);
        QPainterPath marker;
        marker.addRoundedRect(QRectF(x - 1.5, (height() - markerHeight_) / 2.0, 3, markerHeight_), 1.5, 1.5);
        p.fillPath(marker, checkstyle::color(palette(), Tone::primary));
    }
}

}  // namespace cantavo
