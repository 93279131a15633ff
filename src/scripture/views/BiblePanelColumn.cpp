/*
 * Sets a column's margins, spacing and width limits, and offers its ideal width as the size hint,
 * falling back to the content's width when none is given.
 */
#include "scripture/views/BiblePanelColumn.h"

#include <QVBoxLayout>

namespace cantavo {

BiblePanelColumn::BiblePanelColumn(QWidget* parent, int minimum, int ideal, int maximum)
    : QWidget(parent), ideal_(ideal), stack_(new QVBoxLayout(this)) {
    stack_->setContentsMargins(10, 10, 10, 10);
    stack_->setSpacing(6);
    setMinimumWidth(minimum);
    if (maximum > 0) setMaximumWidth(maximum);
}

QSize BiblePanelColumn::sizeHint() const {
    return {ideal_ > 0 ? ideal_ : QWidget::sizeHint().width(), QWidget::sizeHint().height()};
}

}  // namespace cantavo
