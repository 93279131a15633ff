#pragma once
#include <optional>

#include <QWidget>

class QVariantAnimation;

namespace cantavo {

// A horizontal level bar from -60 dB to 0 dB: a track, yellow, green, yellow and red zones, and a
// marker at the level that stands out above and below the bar.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    struct Range {
        float lower = 0;
        float upper = 0;
    };

    // `barHeight` is the bar's thickness; the widget is as tall as the taller of it and the marker.
    LevelBar(Range good, Range usable, int markerHeight, int barHeight, QWidget* parent = nullptr);

    // None while no level is measured. A change moves the marker with a short ease-out while shown.
    void setLevel(std::optional<float> dB);
    std::optional<float> level() const { return level_; }

    // Where a level stands on a bar `width` wide: clamped to -60…0 dB.
    static double position(float dB, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Range good_;
    Range usable_;
    int markerHeight_;
    int barHeight_;
    std::optional<float> level_;
    double markerX_ = 0;
    QVariantAnimation* motion_;
};

}  // namespace cantavo
