#pragma once
#include <QPushButton>

#include <functional>

#include "app/MainWindowTexts.h"

class QLabel;

namespace cantavo {

// The large Start/Stop button: a disabled spinner with the engines' loading status, "Start"
// (the window's default action, so Return presses it) or a red "Stop" that Return never presses.
// It decides nothing: the caller gives the load state, whether a session runs and the actions.
class StartStopButton : public QPushButton {
    Q_OBJECT
public:
    StartStopButton(std::function<void()> start, std::function<void()> stop, QWidget* parent = nullptr);

    void setState(const mainwindow::LoadFacts& load, bool running);
    mainwindow::StartStopFace face() const { return face_; }
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void pressed();

    std::function<void()> start_;
    std::function<void()> stop_;
    mainwindow::StartStopFace face_;
    int spinTimer_ = 0;
    int spinStep_ = 0;
};

}  // namespace cantavo
