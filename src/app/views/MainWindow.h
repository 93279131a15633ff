#pragma once
#include <QMainWindow>

namespace cantavo {

// The main window; the application sets the session views as its central widget.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

Q_SIGNALS:
    // Each time the window is shown (not when it only comes back from being minimized).
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace cantavo
