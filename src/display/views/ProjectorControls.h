#pragma once
// The projector panel of the main window's side column: opening, closing, covering and minimising
// the projector; its display, layout, the lyric settings of worship mode, the caption size, the text
// and background colours, and Keep on Top. Everything it shows is read from the settings, the
// projector's state and the worship lyrics, and it redraws when any of them changes. And the
// Window menu's item of the projector window.
#include <QAction>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/Signal.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace cantavo {

class DisplayServices;

// "(<n> connected)" beside the panel's title, with its help.
class ConnectedDisplaysCount final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedDisplaysCount(DisplayServices& services, QWidget* parent = nullptr);
    QString text() const;

private:
    void refresh();
    DisplayServices& services_;
    QLabel* label_;
    Connection displays_;
};

// The caption size, 40 to 100 in steps of 5, with its reset to 60.
class CaptionSizeControl final : public QWidget {
    Q_OBJECT
public:
    explicit CaptionSizeControl(DisplayServices& services, QWidget* parent = nullptr);
    QSpinBox* stepper() const { return stepper_; }
    QToolButton* reset() const { return reset_; }
    void refresh();

private:
    DisplayServices& services_;
    QSpinBox* stepper_;
    QToolButton* reset_;
    Connection stored_;
};

// The caption text colour (no opacity), with its reset to yellow.
class CaptionColorControl final : public QWidget {
    Q_OBJECT
public:
    explicit CaptionColorControl(DisplayServices& services, QWidget* parent = nullptr);
    void setHelpAndDisabled(const QString& help, bool disabled);
    QPushButton* picker() const { return picker_; }
    QToolButton* reset() const { return reset_; }
    void refresh();

private:
    DisplayServices& services_;
    QPushButton* picker_;
    QToolButton* reset_;
    Connection stored_;
};

class ProjectorControls final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;     // opens the window "projector"
        std::function<void()> dismiss;  // closes it
    };

    ProjectorControls(DisplayServices& services, Actions actions, QWidget* parent = nullptr);
    ~ProjectorControls() override;

    // Redraws from the settings, the state and the worship lyrics.
    void refresh();

    // The controls, for checks.
    QPushButton* openButton() const { return open_; }
    QPushButton* closeButton() const { return close_; }
    QToolButton* fullScreenButton() const { return fullScreen_; }
    QComboBox* displayPicker() const { return display_; }
    QComboBox* layoutPicker() const { return layout_; }
    QComboBox* lyricsPicker() const { return lyrics_; }
    QSpinBox* lyricSizeStepper() const { return lyricSize_; }
    QPushButton* bannerPicker() const { return banner_; }
    CaptionSizeControl* captionSize() const { return captionSize_; }
    CaptionColorControl* textColor() const { return text_; }
    QPushButton* backgroundPicker() const { return background_; }
    QToolButton* backgroundReset() const { return backgroundReset_; }
    QCheckBox* keepOnTop() const { return keepOnTop_; }
    bool rowShown(const QString& label) const;

private:
    void setRowShown(int row, bool shown);

    DisplayServices& services_;
    Actions actions_;
    QPushButton* open_;
    QPushButton* close_;
    QToolButton* fullScreen_;
    QToolButton* minimize_;
    QGridLayout* grid_;
    QComboBox* display_;
    QComboBox* layout_;
    QComboBox* lyrics_;
    QSpinBox* lyricSize_;
    QToolButton* lyricSizeReset_;
    QPushButton* banner_;
    QToolButton* bannerReset_;
    CaptionSizeControl* captionSize_;
    CaptionColorControl* text_;
    QPushButton* background_;
    QToolButton* backgroundReset_;
    QCheckBox* keepOnTop_;
    bool refreshing_ = false;
    std::vector<Connection> connections_;
};

// "Projector" in the Window menu: opens the window "projector", or brings it forward when it is open.
class ProjectorCommand final : public QAction {
    Q_OBJECT
public:
    ProjectorCommand(DisplayServices& services, QObject* parent);
};

}  // namespace cantavo
