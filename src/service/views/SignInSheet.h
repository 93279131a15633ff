#pragma once
// The sheet of the e-mail sign-in, attached to the main window while the account says a prompt
// is due. It holds no sign-in state of its own: it shows the account's (the offline, waiting or
// address form, the message, the buttons of the phase) and calls the account's operations. The
// user cannot dismiss it, Escape included: it goes when the window takes it away.
#include <functional>
#include <memory>

#include <QDialog>

#include "core/Signal.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace cantavo {

class MainExecutor;
class UserAccount;

class SignInSheet : public QDialog {
public:
    // `quit` asks the application to quit through its normal path.
    SignInSheet(std::shared_ptr<UserAccount> account, MainExecutor& executor, bool sessionRunning,
                std::function<void()> quit, QWidget* parent = nullptr);
    ~SignInSheet() override;

    // Closes the sheet; the window calls it once no prompt is due.
    void dismiss();
    // Shows the account's state as it is now (it also follows every change by itself).
    void refresh();

protected:
    void reject() override;  // Escape does nothing
    void closeEvent(QCloseEvent* event) override;

private:
    void sendEmail();
    void submitCode();
    void useAnotherEmail();
    void leftClicked();
    void defaultClicked();

    std::shared_ptr<UserAccount> account_;
    MainExecutor& executor_;
    bool sessionRunning_;
    std::function<void()> quit_;
    bool dismissing_ = false;

    QLabel* offlineText_;
    QLabel* waitingText_;
    QLineEdit* code_;
    QLabel* addressText_;
    QLineEdit* email_;
    QLabel* message_;
    QPushButton* left_;
    QProgressBar* busy_;
    QLabel* sending_;
    QPushButton* anotherEmail_;
    QPushButton* default_;
    Connection watch_;
};

}  // namespace cantavo
