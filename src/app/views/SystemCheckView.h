#pragma once
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "checks/SystemCheck.h"
#include "core/Task.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cantavo {

class MainExecutor;

// "Is this computer fast enough?": measures this computer's memory bandwidth on request, off the
// main thread, and shows a verdict, the figures and the translation delay to expect per line. It
// changes no setting. Closing it does not stop a measurement; its outcome is then shown nowhere.
class SystemCheckView : public QDialog {
    Q_OBJECT
public:
    using Measure = std::function<SystemCheck()>;  // blocks; throws Error on failure

    SystemCheckView(MainExecutor& executor, Measure measure, std::function<void()> close, QWidget* parent = nullptr);
    ~SystemCheckView() override;

    QPushButton* measureButton() const { return measure_; }
    bool measuring() const { return measuring_; }
    // The result area's lines, as shown.
    QStringList resultLines() const;
    // Shows an outcome as a finished measurement would.
    void showOutcome(std::variant<SystemCheck, std::string> outcome);

protected:
    void reject() override;

private:
    void startMeasuring();
    void refresh();

    MainExecutor& executor_;
    Measure run_;
    std::function<void()> close_;
    std::optional<std::variant<SystemCheck, std::string>> result_;
    bool measuring_ = false;
    QWidget* resultArea_;
    QVBoxLayout* resultLayout_;
    QLabel* spinner_;
    QPushButton* measure_;
    TaskHandle<void> task_;
};

}  // namespace cantavo
