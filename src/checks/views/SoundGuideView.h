#pragma once
#include <functional>
#include <optional>

#include <QWidget>

#include "checks/SoundGuide.h"
#include "core/Time.h"

class QGridLayout;
class QLabel;
class QTimer;

namespace cantavo {

class LevelGauge;
class SoundCheck;

// The guided sound check that takes the place of the captions while Check Sound listens and no
// session runs: what to do, the large level gauge, and the guide's rows with their state and
// advice, topped by the one next step or the word that the sound is ready. Twice a second.
class SoundGuideView : public QWidget {
    Q_OBJECT
public:
    SoundGuideView(SoundCheck& sound, std::function<Date()> clock, QWidget* parent = nullptr);

    void refresh(Date now);

    LevelGauge& gauge() const { return *gauge_; }
    QString summaryText() const;  // empty while listening
    const std::optional<SoundGuide::Guide>& guide() const { return guide_; }

private:
    void rebuildGrid(const SoundGuide::Guide& guide);

    SoundCheck& sound_;
    std::function<Date()> clock_;
    LevelGauge* gauge_;
    QWidget* listening_;
    QWidget* summary_;
    QLabel* summaryIcon_;
    QLabel* summaryText_;
    QWidget* gridHolder_;
    QGridLayout* grid_;
    std::optional<SoundGuide::Guide> guide_;
    QTimer* timer_;
};

}  // namespace cantavo
