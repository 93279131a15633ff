#pragma once
#include <QMainWindow>

namespace cantavo {

// The main window. Its content is a placeholder until the session views are in place.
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
