#pragma once
#include <memory>

#include <QWidget>

#include "core/Signal.h"

namespace cantavo {

class InputAlarmContent;
class InputAlarmWatch;
class InputChecksController;

// The input warning bar of the main window, under the idle-stop notice and the From-language
// notice, above the captions. It shows what the watch publishes and, each time it comes on screen,
// attaches the watch to the session controller. It has no buttons.
class InputAlarmBar : public QWidget {
    Q_OBJECT
public:
    InputAlarmBar(InputAlarmWatch& watch, std::weak_ptr<InputChecksController> controller, QWidget* parent = nullptr);

    InputAlarmContent& content() const { return *content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    InputAlarmWatch& watch_;
    std::weak_ptr<InputChecksController> controller_;
    InputAlarmContent* content_;
    Connection watching_;
};

}  // namespace cantavo
