#pragma once
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QMessageBox;
class QPushButton;

namespace cantavo {

// The restart banner of the main window's status bar: the session controller's restart text with
// a button that relaunches the application, asking first while captions run. Shows nothing while
// there is no text.
class RestartNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kConfirmation =
        "Restart now? Captions stop until Cantavo is back and you press Start (about 30 seconds). The session is "
        "saved.";

    // `relaunch`: the application's relaunch (saves the choices, reopens, quits).
    explicit RestartNotice(std::function<void()> relaunch, QWidget* parent = nullptr);

    void setNotice(const std::optional<std::string>& text);
    void setRunning(bool running);

    QPushButton* restartButton() const { return button_; }
    // The confirmation while it is shown; none otherwise.
    QMessageBox* confirmation() const;

private:
    void restartPressed();

    std::function<void()> relaunch_;
    QLabel* text_ = nullptr;
    QPushButton* button_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    bool running_ = false;
};

}  // namespace cantavo
