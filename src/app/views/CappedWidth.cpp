/*
 * Hands the child's natural size to the surrounding layout as the hint, with a minimum width of
 * zero, and places the child by hand in resizeEvent(). A child whose hint changes causes a
 * LayoutRequest, which event() turns into a new hint for the outer layout.
 */
#include "app/views/CappedWidth.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace cantavo {

CappedWidth::CappedWidth(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    if (child_) {
        child_->setParent(this);
        child_->setMinimumWidth(0);
    }
    // Shrinks below its hint, never grows past it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize CappedWidth::sizeHint() const {
    if (!child_ || child_->isHidden()) return {0, 0};
    const QSize ideal = child_->sizeHint();
    return {std::max(ideal.width(), 0), std::max(ideal.height(), 0)};
}

QSize CappedWidth::minimumSizeHint() const {
    if (!child_ || child_->isHidden()) return {0, 0};
    return {0, std::max(child_->sizeHint().height(), 0)};
}

void CappedWidth::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!child_) return;
    // With a hint of 120 by 24 and a space of 80 by 40, the child gets 80 by 24 at y = 8.
    const int width = std::min(event->size().width(), child_->sizeHint().width());
    const int height = std::min(event->size().height(), child_->sizeHint().height());
    child_->setGeometry(0, (event->size().height() - height) / 2, width, height);
}

bool CappedWidth::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

}  // namespace cantavo
