#pragma once
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "checks/IdleStopWatch.h"
#include "core/Signal.h"
#include "core/Time.h"

class QLabel;
class QPushButton;

namespace cantavo {

class AlertSound;
class InputChecksController;

// The idle-stop banner at the top of the main window: during a warning an orange bar with the
// count-down and Keep Running; after an idle stop a pale note until the next session starts. When
// it first comes on screen it attaches the watch to the session controller; while it exists, a
// click, key press or scroll anywhere in the application counts as the operator's doing.
class IdleStopNotice : public QWidget {
    Q_OBJECT
public:
    IdleStopNotice(IdleStopWatch& watch, std::weak_ptr<InputChecksController> controller, std::function<Date()> clock,
                   QWidget* parent = nullptr);
    ~IdleStopNotice() override;

    QString text() const;  // empty when nothing shows
    QPushButton& keepRunningButton() const { return *keepRunning_; }

    // What the watch needs of the desktop: an open modal window or sheet, the alert sound (or the
    // beep), and the window asking for attention.
    static IdleStopWatch::Desktop desktop(std::shared_ptr<AlertSound> sound, std::function<QWidget*()> window);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    IdleStopWatch& watch_;
    std::weak_ptr<InputChecksController> controller_;
    std::function<Date()> clock_;
    QWidget* row_;
    QLabel* symbol_;
    QLabel* text_;
    QPushButton* keepRunning_;
    bool warning_ = false;
    Connection state_;
    Connection stopped_;
};

}  // namespace cantavo
