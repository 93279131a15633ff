#pragma once
#include <QMainWindow>

namespace cantavo {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace cantavo
