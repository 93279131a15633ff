#pragma once
#include <QWidget>

namespace cantavo {

// Holds one control that gives up width when the row is short of room, down to nothing, and never
// grows wider than its own natural width. The control sits at the leading edge, centred vertically.
class CappedWidth : public QWidget {
    Q_OBJECT
public:
    explicit CappedWidth(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* child_;
};

}  // namespace cantavo
