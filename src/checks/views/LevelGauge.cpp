/*
 * Joins a level bar and a line of advice and keeps both up to date from the sound check. A timer
 * calls refresh with the clock's time, and an owner may call it as well with a time of its own.
 * The sound check is held by reference and must outlive the gauge.
 */
#include "checks/views/LevelGauge.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "checks/SoundCheck.h"
#include "checks/views/CheckViewStyle.h"
#include "checks/views/LevelBar.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;

LevelGauge::LevelGauge(SoundCheck& sound, bool large, std::function<Date()> clock, QWidget* parent)
    : QWidget(parent), sound_(sound), large_(large), clock_(std::move(clock)), timer_(new QTimer(this)) {
    setAccessibleName("Level gauge");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const int markerHeight = large ? 26 : 16;
    // The marker stands out by half the difference in height: (16 - 10) / 2 = 3 pixels above and
    // below in the small form, (26 - 18) / 2 = 4 in the large one. The zones match the range named
    // in the tool tip.
    bar_ = new LevelBar({-24, -12}, {-32, -6}, markerHeight, large ? 18 : 10, this);
    bar_->setFixedSize(large ? 360 : 200, markerHeight);
    bar_->setToolTip(
        "Speech level over the last 2 seconds. Keep the marker in the green zone (-24 to -12 dB) by turning the "
        "mixer's send or the interface's gain.");
    text_ = new QLabel(this);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(clock_()); });
    timer_->start();
    // Fills the bar and the text at once instead of after the first 200 ms; both must exist by
    // now.
    refresh(clock_());
}

QString LevelGauge::text() const { return text_->text(); }

// Only the clipping test depends on now; the level is simply the latest one.
void LevelGauge::refresh(Date now) {
    const auto level = sound_.recentSpeechDb(40);
    bar_->setLevel(level);
    const Text size = large_ ? Text::title3 : Text::caption;
    QFont f = checkstyle::font(*this, size, level ? QFont::Bold : QFont::Normal);
    text_->setFont(f);
    // Without a level there is nothing to advise on, so the text turns faded and the bar, given no
    // value, drops its marker.
    if (!level) {
        text_->setText("Level: listening…");
        checkstyle::setTone(*text_, checkstyle::color(palette(), Tone::secondary));
        return;
    }
    const auto advice = SoundGuide::levelAdvice(*level, sound_.clippedRecently(now));
    // Only the number shown is rounded, the advice uses the exact level: -12.4 reads "-12 dB" but
    // is judged as -12.4.
    text_->setText(QString::number(std::llround(*level)) + " dB · " + QString::fromStdString(advice.text));
    const Tone tone = advice.status == SoundGuide::Status::ok       ? Tone::green
                      : advice.status == SoundGuide::Status::adjust ? Tone::orange
                                                                    : Tone::red;
    checkstyle::setTone(*text_, checkstyle::color(palette(), tone));
}

}  // namespace cantavo
