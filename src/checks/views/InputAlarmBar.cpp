/*
 * Passes what the alarm watch publishes on to the content row, which does the drawing, and hands
 * the watch the session controller whenever the bar is shown.
 */
#include "checks/views/InputAlarmBar.h"

#include <QVBoxLayout>

#include "checks/InputAlarmWatch.h"
#include "checks/views/InputAlarmContent.h"

namespace cantavo {

InputAlarmBar::InputAlarmBar(InputAlarmWatch& watch, std::weak_ptr<InputChecksController> controller, QWidget* parent)
    : QWidget(parent), watch_(watch), controller_(std::move(controller)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new InputAlarmContent(this);
    column->addWidget(content_);
    // The signal brings later changes only, so the present display is fetched first.
    content_->setDisplay(watch_.display.get());
    watching_ = watch_.display.changed.connect([this](const InputAlarm::Display& d) { content_->setDisplay(d); });
}

void InputAlarmBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch_.attach(controller_);
}

}  // namespace cantavo
