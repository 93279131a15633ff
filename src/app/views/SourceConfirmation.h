#pragma once
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "language/Languages.h"

class QLabel;
class QPushButton;

namespace cantavo {

// Before a session starts from the main window: "Is this sermon "Korean"?", one button to start
// with the current spoken language (the default, so Return presses it), one to switch to each
// other language and start, and Cancel (Escape). The owner closes it from either action.
//
// Only the languages that can run here are offered (`offered`, in the order shown). When the
// current one cannot, `unavailable` says why under the title, and no button is the default:
// Return starts no other language than the one the operator chose.
class SourceConfirmation : public QDialog {
    Q_OBJECT
public:
    SourceConfirmation(SourceLanguage current, std::vector<SourceLanguage> offered,
                       std::optional<std::string> unavailable, std::function<void(SourceLanguage)> start,
                       std::function<void()> cancel, QWidget* parent = nullptr);

    // The language buttons, in the order shown.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QPushButton* cancelButton() const { return cancel_; }
    // Why the current language is not offered; none when it is.
    QLabel* unavailableLabel() const { return unavailable_; }

protected:
    void reject() override;

private:
    std::function<void()> cancelAction_;
    std::vector<QPushButton*> buttons_;
    QPushButton* cancel_ = nullptr;
    QLabel* unavailable_ = nullptr;
};

}  // namespace cantavo
