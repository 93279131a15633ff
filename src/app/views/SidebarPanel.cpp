#include "app/views/SidebarPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "views/Symbols.h"
#include "views/TextStyles.h"

namespace cantavo {

SidebarPanel::SidebarPanel(const QString& title, const QString& systemImage, QWidget* accessory,
                           const std::optional<QString>& titleHelp, QWidget* content, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(title, this)), content_(content) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    icon_->setPixmap(symbolIcon(systemImage).pixmap(16, 16));
    title_->setFont(views::font(*title_, views::TextStyle::headline));
    title_->setTextFormat(Qt::PlainText);
    title_->setToolTip(titleHelp.value_or(QString()));
    header->addWidget(icon_);
    header->addWidget(title_);
    if (accessory) header->addWidget(accessory, accessory->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? 1 : 0);
    header->addStretch(accessory && accessory->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ? 0 : 1);
    column->addLayout(header);
    if (content_) column->addWidget(content_);
}

QString SidebarPanel::title() const { return title_->text(); }

// The panel never grows past its size hint, so the hint follows the width: a hint taken at the
// width its text would like would cut wrapped lines off in a narrower column.
QSize SidebarPanel::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (width() > 0 && hasHeightForWidth()) hint.setHeight(heightForWidth(width()));
    return hint;
}

void SidebarPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && hasHeightForWidth()) updateGeometry();
}

QString SidebarPanel::titleHelp() const { return title_->toolTip(); }

void SidebarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    // The control background: the base colour where it is lighter than the window (light look),
    // else a shade lighter than the window, so that check boxes stand out on it (dark look).
    const QColor base = palette().color(QPalette::Base), window = palette().color(QPalette::Window);
    painter.fillPath(path, base.lightness() >= window.lightness() ? base : window.lighter(118));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(path);
}

}  // namespace cantavo
