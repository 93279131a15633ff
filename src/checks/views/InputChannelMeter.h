#pragma once
#include <QWidget>

class QLabel;

namespace cantavo {

// One input channel's meter: its label, a 70 × 6 bar whose fill follows the square root of the
// peak, red with "CLIP" when the channel reached full scale in the last 2 s.
class InputChannelMeter : public QWidget {
    Q_OBJECT
public:
    InputChannelMeter(const QString& label, float peak, bool clipped, QWidget* parent = nullptr);

    void set(float peak, bool clipped);
    bool clipped() const { return clipped_; }

    // How much of a bar `width` wide a linear peak fills.
    static double fill(float peak, double width);

private:
    class Bar;
    Bar* bar_;
    QLabel* clip_;
    bool clipped_ = false;
};

}  // namespace cantavo
