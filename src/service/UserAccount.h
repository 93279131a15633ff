#pragma once
// The e-mail sign-in without a password, and the account it leaves on this computer. The user
// types an address; the service mails a link and a 6-digit code; the sign-in completes when the
// user types the code, or when the poll (every 3 s until the sign-in expires) finds that the link
// was opened. Completion stores the identity, tells the service this computer's choices, sends
// the launch's usage event the reporter held back and brings the application to the front.
//
// Observable, on the main executor: each field notifies only when its value changes, and
// `changed` fires after any of them or the connectivity's state changed. The service calls are
// the only suspension points: after each, the flow goes on only while its sign-in is still the
// one under way, so a sign-in completes once however its answers cross.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "service/AccountSignIn.h"
#include "service/ApiClient.h"

namespace cantavo {

class ConnectivityMonitor;
class SessionLog;
class Settings;

class UserAccount : public std::enable_shared_from_this<UserAccount> {
public:
    struct Phase {
        enum class Kind { idle, sending, waiting };
        Kind kind = Kind::idle;
        std::string signInID;  // waiting: the sign-in at the service
        std::string email;     // waiting: the trimmed address the mail went to
        static Phase idle() { return {}; }
        static Phase sending() { return {Kind::sending, {}, {}}; }
        static Phase waiting(std::string signInID, std::string email) {
            return {Kind::waiting, std::move(signInID), std::move(email)};
        }
        bool operator==(const Phase&) const = default;
    };

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        ConnectivityMonitor* connectivity = nullptr;
        SessionLog* log = nullptr;
        Seconds pollInterval = Seconds(3);
        // Starts telling the service this computer's choices (not waited for).
        std::function<void()> tellChoices;
        // Sends the launch usage event the usage reporter still holds, when usage data may be sent.
        std::function<void()> sendHeldLaunchEvent;
        std::function<void()> bringToFront;
    };

    static constexpr const char* kEnterAddress = "Enter your email address.";
    static constexpr const char* kCodeLength = "The code has 6 digits.";
    static constexpr const char* kWrongCode = "That code is not right. Check the latest email.";

    // Reads the stored identity and clears `continuedOffline` at every return to online.
    static std::shared_ptr<UserAccount> make(ApiClient api, Environment environment);
    ~UserAccount();
    UserAccount(const UserAccount&) = delete;
    UserAccount& operator=(const UserAccount&) = delete;

    // This build can sign in: the service has an address.
    bool isConfigured() const { return api_.isConfigured(); }
    AccountSignIn::Prompt prompt(bool sessionRunning) const;

    // Asks the service to mail the link and code to the address (blanks around it trimmed), then
    // waits for either.
    Task<void> sendEmail(std::string address);
    // Completes a waiting sign-in with the typed code: its six number characters, whatever is
    // typed between them.
    Task<void> submitCode(std::string code);
    // Abandons a sign-in under way and ends a switch.
    void cancel();

    const std::optional<AccountSignIn::Identity>& identity() const { return identity_.get(); }
    const Phase& phase() const { return phase_.get(); }
    const std::optional<std::string>& error() const { return error_.get(); }
    bool continuedOffline() const { return continuedOffline_.get(); }
    bool switching() const { return switching_.get(); }
    void setContinuedOffline(bool value);
    void setSwitching(bool value);

    const ApiClient& api() const { return api_; }

    Signal<> changed;

    // The code to send for what was typed: its characters that are numbers (of any script), in
    // order, with decimal digits written as ASCII digits ("１２ ３４-５６" gives "123456"); none
    // unless there are exactly six.
    static std::optional<std::string> sixDigits(std::string_view typed);

private:
    UserAccount(ApiClient api, Environment environment);
    void startPolling(std::string signInID, Instant deadline);
    void stopPolling();
    bool waitingFor(const std::string& signInID) const;
    void signedIn(const ApiClient::Account& account);
    static Task<void> sending(std::shared_ptr<UserAccount> self, std::string address);
    static Task<void> submitting(std::shared_ptr<UserAccount> self, std::string typed);
    static Task<void> poll(std::weak_ptr<UserAccount> account, ApiClient api, std::string signInID, Instant deadline,
                           Seconds interval);

    ApiClient api_;
    Environment environment_;
    Property<std::optional<AccountSignIn::Identity>> identity_;
    Property<Phase> phase_;
    Property<std::optional<std::string>> error_;
    Property<bool> continuedOffline_{false};
    Property<bool> switching_{false};
    TaskHandle<void> polling_;
    std::uint64_t attempt_ = 0;  // one more at each sendEmail and cancel
    std::vector<Connection> watches_;
};

}  // namespace cantavo
