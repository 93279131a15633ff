#pragma once
// The maker's service and this computer's account, made once for the application: the keeper of
// the device token, the service client, the e-mail sign-in, and what the shell, the session
// controller and the main window ask of them (the launch's account line, the identity and
// machine id of the session files, whether a sign-in is due and its sheet).
#include <functional>
#include <memory>
#include <optional>

#include "service/ApiClient.h"
#include "service/ApiKeychain.h"

class QDialog;
class QWidget;

namespace cantavo {

class AppProperties;
class ApiKeychain;
class Connectivity;
class ConnectivityMonitor;
class MainExecutor;
class SessionLog;
class Settings;
class UserAccount;

namespace shell {
class Account;
}
namespace controller {
class Account;
}

class AccountServices {
public:
    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        SessionLog* log = nullptr;
        Connectivity* connectivity = nullptr;
        const AppProperties* properties = nullptr;
        // What a completed sign-in starts: telling the service this computer's choices, sending
        // the launch's usage event held back, bringing the main window to the front.
        std::function<void()> tellChoices;
        std::function<void()> sendHeldLaunchEvent;
        std::function<void()> bringToFront;
    };

    explicit AccountServices(Environment environment);
    ~AccountServices();
    AccountServices(const AccountServices&) = delete;
    AccountServices& operator=(const AccountServices&) = delete;

    const ApiClient& api() const { return api_; }
    UserAccount& account() { return *account_; }
    // The connectivity watch as the service's callers report to it.
    ConnectivityMonitor& network();
    // Whether this computer holds a device token, from memory: none until its first read (which
    // may wait for the keyring, away from the main thread) has finished.
    std::optional<bool> holdsToken() const;
    // Why the last read of the device token failed, when it did.
    std::optional<ApiKeychain::Failure> tokenReadFailure() const;
    shell::Account& shellAccount();
    std::shared_ptr<controller::Account> controllerAccount();

    // A sign-in prompt is due with the session as given.
    bool wantsSignIn(bool sessionRunning) const;
    // The sign-in sheet over `parent`; `quit` quits the application.
    QDialog* makeSheet(QWidget* parent, bool sessionRunning, std::function<void()> quit);

private:
    class Network;
    class Shell;
    class Controller;

    Environment environment_;
    std::unique_ptr<Network> network_;
    std::shared_ptr<ApiKeychain> keychain_;
    ApiClient api_;
    std::shared_ptr<UserAccount> account_;
    std::unique_ptr<Shell> shell_;
};

}  // namespace cantavo
