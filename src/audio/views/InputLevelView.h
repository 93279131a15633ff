#pragma once
// The input level bars: the last five seconds of the captions audio as 100 bars, the newest at the
// right, read from the level meter the audio thread fills, redrawn twenty times a second while shown.
#include <memory>

#include <QWidget>

#include "audio/AudioLevelMeter.h"

class QTimer;

namespace cantavo {

class InputLevelView : public QWidget {
    Q_OBJECT
public:
    // The meter outlives the view.
    explicit InputLevelView(const AudioLevelMeter& meter, QWidget* parent = nullptr);

    // How tall a bar of that peak stands, from 0 to 1: 60 dB of range, so that speech at a usual
    // level fills about half and a clipped peak all of it.
    static double barHeight(float peak);
    // The bar's colour: green, orange from 6 dB below full scale, red at full scale.
    static QColor barColor(float peak);

    QSize sizeHint() const override { return {400, 48}; }
    QSize minimumSizeHint() const override { return {100, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const AudioLevelMeter& meter_;
    QTimer* timer_ = nullptr;
};

}  // namespace cantavo
