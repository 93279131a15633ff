#pragma once
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace cantavo {

class CappedWidth;
struct WindowContext;

// The row across the top of the main window: the running badge, the Input, From and To choices,
// the note about the other spoken language, the Mode (translation tier), Settings and the help
// menu. Input, From, To and "Check this computer…" are disabled while a session runs; Mode is not.
// Narrowing the window shrinks From, To, the note and Mode before anything else.
class SessionTopBar : public QWidget {
    Q_OBJECT
public:
    SessionTopBar(WindowContext& context, std::function<void()> checkSystem, QWidget* parent = nullptr);

    // Reads the controller again; `showsMode` once the caption pipeline is built.
    void refresh(bool showsMode);

    QLabel* badge() const { return badge_; }
    const std::vector<QPushButton*>& inputButtons() const { return inputs_; }
    QComboBox* fromPicker() const { return from_; }
    QComboBox* toPicker() const { return to_; }
    QLabel* toLabel() const { return toLabel_; }
    QLabel* otherDirection() const { return other_; }
    QComboBox* modePicker() const { return mode_; }
    QWidget* modeItem() const;
    QWidget* fromItem() const;
    QWidget* toItem() const;
    QWidget* inputItem() const { return inputRow_; }
    QAction* checkSystemAction() const { return checkSystem_; }
    QAction* reportProblemAction() const { return reportProblem_; }

private:
    WindowContext& context_;
    QLabel* badge_;
    QWidget* inputRow_;
    std::vector<QPushButton*> inputs_;
    QButtonGroup* inputGroup_;
    QComboBox* from_;
    QLabel* toLabel_;
    QComboBox* to_;
    QLabel* other_;
    QComboBox* mode_;
    CappedWidth* fromCap_;
    CappedWidth* toCap_;
    CappedWidth* otherCap_;
    CappedWidth* modeCap_;
    QToolButton* settings_;
    QToolButton* help_;
    QAction* checkSystem_;
    QAction* reportProblem_;
};

}  // namespace cantavo
