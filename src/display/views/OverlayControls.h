#pragma once
// The subtitle overlay's panel of the main window's side column: opening and closing the overlay,
// the key mode, the fill and key displays, a warning about a set-up the switcher cannot key well,
// and the test text for setting up the switcher before the service. It reads the settings, the
// overlay's state and the connected displays, and redraws when any of them changes. And the
// Window menu's command that opens or closes the overlay.
#include <QAction>
#include <QWidget>

#include <vector>

#include "core/Signal.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace cantavo {

class DisplayServices;

class OverlayControls final : public QWidget {
    Q_OBJECT
public:
    explicit OverlayControls(DisplayServices& services, QWidget* parent = nullptr);
    ~OverlayControls() override;

    // The host tells the panel while a captioning session runs: the test text is then off and locked.
    void setSessionRunning(bool running);
    void refresh();

    // The controls, for checks.
    QPushButton* overlayButton() const { return button_; }
    QComboBox* modePicker() const { return mode_; }
    QComboBox* displayPicker() const { return display_; }
    QComboBox* keyDisplayPicker() const { return keyDisplay_; }
    QLabel* displayCaption() const { return displayCaption_; }
    QLabel* warningText() const { return warning_; }
    QCheckBox* testText() const { return testText_; }
    bool keyDisplayShown() const;

private:
    void fillPicker(QComboBox& picker, std::int64_t selected);

    DisplayServices& services_;
    bool sessionRunning_ = false;
    QPushButton* button_;
    QGridLayout* grid_;
    QComboBox* mode_;
    QLabel* displayCaption_;
    QComboBox* display_;
    QLabel* keyCaption_;
    QComboBox* keyDisplay_;
    QLabel* warning_;
    QWidget* warningGap_;
    QCheckBox* testText_;
    std::vector<Connection> connections_;
};

// "Subtitle Overlay" while the overlay is closed, "Close Subtitle Overlay" while it is open, on
// Ctrl+Shift+O anywhere in the application; it opens or closes the window "overlay".
class OverlayCommand final : public QAction {
    Q_OBJECT
public:
    OverlayCommand(DisplayServices& services, QObject* parent);

private:
    Connection open_;
};

}  // namespace cantavo
