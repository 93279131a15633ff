#pragma once
#include <functional>
#include <optional>

#include <QWidget>

#include "checks/SoundGuide.h"
#include "core/Time.h"

class QLabel;
class QTimer;

namespace cantavo {

class LevelBar;
class SoundCheck;

// The live speech level with its advice in one line: a level bar and a coloured text, five times a
// second. Large in the guided sound check, small beside the input level bars.
class LevelGauge : public QWidget {
    Q_OBJECT
public:
    LevelGauge(SoundCheck& sound, bool large, std::function<Date()> clock, QWidget* parent = nullptr);

    // Reads the sound check as at `now`.
    void refresh(Date now);

    LevelBar& bar() const { return *bar_; }
    QString text() const;

private:
    SoundCheck& sound_;
    bool large_;
    std::function<Date()> clock_;
    LevelBar* bar_;
    QLabel* text_;
    QTimer* timer_;
};

}  // namespace cantavo
