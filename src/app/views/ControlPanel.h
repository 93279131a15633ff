#pragma once
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace cantavo {

class StartStopButton;
struct WindowContext;

// The fixed footer of the sidebar: the Screenshot menu, Check Sound (Audio Input, between
// sessions), the Start/Stop button ("Load failed: …" in its place when the engines failed) and,
// while a session runs, the elapsed time, redrawn once a second.
class ControlPanel : public QWidget {
    Q_OBJECT
public:
    // `confirmStart`: Start asks for the spoken language first.
    ControlPanel(WindowContext& context, std::function<void()> confirmStart, QWidget* parent = nullptr);
    void refresh();

    QPushButton* screenshotButton() const { return screenshot_; }
    QPushButton* soundCheckButton() const { return soundCheck_; }
    QLabel* soundCheckNotice() const { return notice_; }
    StartStopButton* startStop() const { return startStop_; }
    QLabel* loadFailed() const { return loadFailed_; }
    QLabel* elapsed() const { return elapsed_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshElapsed();

    WindowContext& context_;
    QPushButton* screenshot_;
    QWidget* permissionRow_;
    QWidget* soundCheckBlock_;
    QPushButton* soundCheck_;
    QWidget* noticeBlock_;
    QLabel* notice_;
    StartStopButton* startStop_;
    QLabel* loadFailed_;
    QLabel* elapsed_;
    QTimer* elapsedTimer_;
};

}  // namespace cantavo
