/*
 * Paints recent audio peaks as bars centred on a baseline. A timer that runs only while the widget
 * is shown asks for repaints, and each paint takes one reading from the meter, then sizes and
 * colours its bars through barHeight and barColor.
 */
#include "audio/views/InputLevelView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTimer>

namespace cantavo {
namespace {

constexpr double kRangeDb = 60;
constexpr double kBarGap = 0.3;  // of a bar's slot

}  // namespace

InputLevelView::InputLevelView(const AudioLevelMeter& meter, QWidget* parent) : QWidget(parent), meter_(meter) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

double InputLevelView::barHeight(float peak) {
    // Written as a negation so that NaN gives 0 as well; the logarithm needs a peak above 0.
    if (!(peak > 0)) return 0;
    // Peaks above 1 count as full scale. A peak of 0.1 is -20 dB and gives 40/60, about 0.67;
    // 0.001 is -60 dB and gives 0.
    const double db = 20 * std::log10(std::min(1.0f, peak));
    return std::clamp((db + kRangeDb) / kRangeDb, 0.0, 1.0);
}

QColor InputLevelView::barColor(float peak) {
    if (peak >= 0.999f) return QColor(255, 59, 48);
    if (peak >= 0.5f) return QColor(255, 149, 0);
    return QColor(52, 199, 89);
}

void InputLevelView::showEvent(QShowEvent*) { timer_->start(); }
void InputLevelView::hideEvent(QHideEvent*) { timer_->stop(); }

void InputLevelView::paintEvent(QPaintEvent*) {
    const auto reading = meter_.read();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double slot = width() / static_cast<double>(AudioLevelMeter::kBars);
    const double barWidth = std::max(1.0, slot * (1 - kBarGap));
    const double middle = height() / 2.0;
    // A faint line for silence, so that an idle input still shows where the bars stand.
    QColor baseline = palette().color(QPalette::WindowText);
    baseline.setAlphaF(0.15f);
    p.fillRect(QRectF(0, middle - 0.5, width(), 1), baseline);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < AudioLevelMeter::kBars; ++i) {
        const float peak = reading.bars[static_cast<std::size_t>(i)];
        const double h = std::max(2.0, barHeight(peak) * height());
        // Peaks at or below -60 dB leave only the baseline; the 2 pixel minimum is for those just
        // above it.
        if (barHeight(peak) <= 0) continue;
        p.setBrush(barColor(peak));
        p.drawRoundedRect(QRectF(i * slot, middle - h / 2, barWidth, h), barWidth / 2, barWidth / 2);
    }
}

}  // namespace cantavo
