#pragma once
#include <QWidget>

#include "checks/InputAlarm.h"

class QLabel;

namespace cantavo {

// One warning row of the input bar for what it shows: a symbol, the text over as many lines as it
// needs, on the colour of its kind; nothing at all for none.
class InputAlarmContent : public QWidget {
    Q_OBJECT
public:
    explicit InputAlarmContent(QWidget* parent = nullptr);

    void setDisplay(const InputAlarm::Display& display);
    const InputAlarm::Display& display() const { return display_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InputAlarm::Display display_;
    QWidget* row_;
    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace cantavo
