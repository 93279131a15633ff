#pragma once
// The sheet over the main window until the user agrees to the current privacy policy. It shows the
// policy, asks separately whether session logs are sent, and records both answers. The user
// cannot dismiss it, Escape and the window's close button included: it goes when the window takes
// it away, once the agreement is current.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace cantavo {

class MacChoices;
class MainExecutor;
class PrivacyAgreement;

class PrivacyAgreementSheet : public QDialog {
public:
    // `policyURL`: the policy's page, whose link is hidden without it; `quit` asks the application
    // to quit through its normal path. The session-logs choice is read once, here.
    PrivacyAgreementSheet(PrivacyAgreement& agreement, std::shared_ptr<MacChoices> choices, MainExecutor& executor,
                          std::optional<std::string> policyURL, std::function<void()> quit,
                          QWidget* parent = nullptr);

    // Closes the sheet; the window calls it once the agreement is current.
    void dismiss();

    bool sendLogs() const;
    bool sentBefore() const { return sentBefore_; }
    // The session-logs question, while it shows.
    QMessageBox* logsQuestion() const { return question_; }
    // "Keep sending session logs?" after agreeing earlier with logs on, else "Help improve …".
    bool asksToKeep() const;

    static const char* kDetails;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void agree();
    void askAboutLogs();
    void finish(bool sendLogs);

    PrivacyAgreement& agreement_;
    std::shared_ptr<MacChoices> choices_;
    MainExecutor& executor_;
    std::function<void()> quit_;
    const bool sentBefore_;
    bool dismissing_ = false;
    QCheckBox* sendLogs_;
    QMessageBox* question_ = nullptr;
};

}  // namespace cantavo
