#include "app/views/MainWindow.h"

#include <QLabel>

namespace cantavo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Cantavo");
    resize(1100, 720);
    auto* placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

}  // namespace cantavo
