#pragma once
// A column of the Bible queue panel: a vertical stack with an inner margin of 10 and spacing 6, at
// its ideal width when there is room, between its minimum and its maximum (none when 0). An ideal
// of 0 leaves the width to the column's content. Main thread only.
#include <QWidget>

class QVBoxLayout;

namespace cantavo {

class BiblePanelColumn : public QWidget {
public:
    BiblePanelColumn(QWidget* parent, int minimum, int ideal, int maximum);

    QSize sizeHint() const override;

protected:
    QVBoxLayout* stack() const { return stack_; }

private:
    int ideal_;
    QVBoxLayout* stack_;
};

}  // namespace cantavo
