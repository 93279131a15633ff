/*
 * Gives the main window its starting size and emits appeared() for shows that come from the
 * application, not the window system.
 */
#include "app/views/MainWindow.h"

#include <QShowEvent>

namespace cantavo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    resize(1100, 720);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) Q_EMIT appeared();
}

}  // namespace cantavo
