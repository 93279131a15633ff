#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/Time.h"

class QHBoxLayout;
class QLabel;
class QTimer;

namespace cantavo {

class InputChannelMeter;
class LevelGauge;
class SoundCheck;

// The compact live read-out of the sound check beside the input level bars during a session or
// Check Sound: the speech level gauge, a meter per input channel when the device has several, and
// the verdict with its reason; for the interfaces whose gain is set in their maker's application,
// a hint with its download link. Ten times a second.
class SoundCheckView : public QWidget {
    Q_OBJECT
public:
    // `downloadURL` is the maker's download page (none: the hint shows without its link).
    SoundCheckView(SoundCheck& sound, std::function<Date()> clock, std::optional<std::string> downloadURL,
                   QWidget* parent = nullptr);

    void refresh(Date now);

    LevelGauge& gauge() const { return *gauge_; }
    const std::vector<InputChannelMeter*>& meters() const { return meters_; }
    QString verdictText() const;
    QString reasonText() const;  // empty when hidden
    QString hintText() const;    // empty when hidden

private:
    SoundCheck& sound_;
    std::function<Date()> clock_;
    std::optional<std::string> downloadURL_;
    LevelGauge* gauge_;
    QWidget* meterRow_;
    QHBoxLayout* meterLayout_;
    std::vector<InputChannelMeter*> meters_;
    QLabel* listening_;
    QWidget* verdictRow_;
    QLabel* dot_;
    QLabel* verdict_;
    QLabel* numbers_;
    QLabel* reason_;
    QWidget* hintRow_;
    QLabel* hint_;
    QLabel* download_;
    QTimer* timer_;
};

}  // namespace cantavo
