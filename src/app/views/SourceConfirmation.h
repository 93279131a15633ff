#pragma once
#include <QDialog>

#include <functional>
#include <vector>

#include "language/Languages.h"

class QPushButton;

namespace cantavo {

// Before a session starts from the main window: "Is this sermon "Korean"?", one button to start
// with the current spoken language (the default, so Return presses it), one to switch to each
// other language and start, and Cancel (Escape). The owner closes it from either action.
class SourceConfirmation : public QDialog {
    Q_OBJECT
public:
    SourceConfirmation(SourceLanguage current, std::function<void(SourceLanguage)> start,
                       std::function<void()> cancel, QWidget* parent = nullptr);

    // The language buttons, in the order shown.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    std::function<void()> cancelAction_;
    std::vector<QPushButton*> buttons_;
    QPushButton* cancel_ = nullptr;
};

}  // namespace cantavo
