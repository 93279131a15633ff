#include "app/views/MainWindow.h"

#include <QLabel>
#include <QShowEvent>

namespace cantavo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    resize(1100, 720);
    auto* placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) Q_EMIT appeared();
}

}  // namespace cantavo
