/*
 * Builds the token keychain, the service client and the user account once, and gives the shell,
 * the session controller and the sign-in narrow views of them. One keychain object serves the
 * client, the shell's account line and the token queries, so they all consult the same token. The
 * account in turn reports to the network through an adapter over the application's connectivity
 * watch. The objects the environment points to must outlive this one.
 */
#include "app/views/AccountServices.h"

#include <chrono>

#include "app/ShellServices.h"
#include "checks/Connectivity.h"
#include "controller/ControllerServices.h"
#include "core/BuildInfo.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "language/LanguagePack.h"
#include "log/SessionLog.h"
#include "service/ApiKeychain.h"
#include "service/ConnectivityMonitor.h"
#include "service/UserAccount.h"
#include "service/views/SignInSheet.h"

namespace cantavo {

// The application's watch of the network, as the sign-in sees it.
class AccountServices::Network final : public ConnectivityMonitor {
public:
    explicit Network(Connectivity& watch) : watch_(watch) {}
    bool networkConnected() const override { return watch_.networkConnected(); }
    bool requestsFailing() const override { return watch_.requestsFailing(); }
    void addOnlineAction(std::function<void()> action) override { watch_.addOnlineAction(std::move(action)); }
    bool reportFailure(const std::exception_ptr& error) override { return watch_.reportFailure(error); }
    void reportSuccess() override { watch_.reportSuccess(); }
    // Joins two signals into one connection. The new values are dropped, so `changed` has to read
    // networkConnected() and requestsFailing() again, and it runs once for each signal that fires.
    Connection observe(std::function<void()> changed) override {
        auto a = std::make_shared<Connection>(watch_.networkConnectedChanged.connect([changed](bool) { changed(); }));
        auto b = std::make_shared<Connection>(watch_.requestsFailingChanged.connect([changed](bool) { changed(); }));
        // The two connections are held by shared_ptr so that copies of this closure act on the
        // same pair, and disconnecting the result ends both.
        return Connection([a, b] {
            a->disconnect();
            b->disconnect();
        });
    }

private:
    Connectivity& watch_;
};

// Whether this computer holds a device token, for the launch's account line.
class AccountServices::Shell final : public shell::Account {
public:
    explicit Shell(std::shared_ptr<ApiKeychain> keychain) : keychain_(std::move(keychain)) {}
    // Loads the token as of now, which may read the keyring, unlike holdsToken(), which answers
    // from memory.
    bool signedIn() override { return keychain_->load(std::chrono::system_clock::now()).has_value(); }
    std::optional<std::string> keyringFailure() const override {
        // This tells of the last read, so call signedIn() first for the two answers to belong
        // together. False there and none here means that no token was found, not that the read
        // failed.
        const auto failure = keychain_->failure();
        if (!failure) return std::nullopt;
        return ApiKeychain::describe(failure->status);
    }

private:
    std::shared_ptr<ApiKeychain> keychain_;
};

// The signed-in account and this computer's identifier, for the session log and its files.
class AccountServices::Controller final : public controller::Account {
public:
    Controller(std::shared_ptr<UserAccount> account, std::string machineID)
        : account_(std::move(account)), machineID_(std::move(machineID)) {}
    // Read from the account at each call, so a sign-in or sign-out during the run shows at once;
    // the machine id is fixed at construction.
    std::optional<Identity> identity() const override {
        const auto& identity = account_->identity();
        if (!identity) return std::nullopt;
        return Identity{identity->email, identity->accountID};
    }
    std::string machineID() const override { return machineID_; }

private:
    std::shared_ptr<UserAccount> account_;
    std::string machineID_;
};

// The order matters: the keychain comes before the client, which takes its token store, and the
// client's fields are filled before the account is made from it. The connectivity, log and
// properties pointers are dereferenced here and must not be null.
AccountServices::AccountServices(Environment environment)
    : environment_(std::move(environment)), network_(std::make_unique<Network>(*environment_.connectivity)) {
    keychain_ = std::make_shared<ApiKeychain>(
        ApiKeychain::defaultFile(), ApiKeychain::KeychainStore::secretService(std::string(build::bundleIdentifier())),
        *environment_.log);
    const AppProperties& properties = *environment_.properties;
    net::HttpClient::Options http;
    // A service of one's own (a test's) may be vouched for by an authority the system does not know.
    if (auto authorities = properties.string("CVApiAuthorities")) http.extraAuthorities = *authorities;
    api_.baseURL = ApiClient::configuredURL(properties);
    api_.session = std::make_shared<net::HttpClient>(http);
    api_.tokens = ApiKeychain::tokenStore(keychain_);
    api_.machineID = ApiClient::currentMachineID();
    api_.appVersion = LanguagePack::appVersion();
    api_.macModel = ApiClient::currentMacModel();

    UserAccount::Environment account;
    account.executor = environment_.executor;
    account.defaults = environment_.defaults;
    // A plain pointer to an object owned here. network_ is declared before account_, so it is
    // destroyed after this object's own hold on the account.
    account.connectivity = network_.get();
    account.log = environment_.log;
    account.tellChoices = environment_.tellChoices;
    account.sendHeldLaunchEvent = environment_.sendHeldLaunchEvent;
    account.bringToFront = environment_.bringToFront;
    account_ = UserAccount::make(api_, std::move(account));
    shell_ = std::make_unique<Shell>(keychain_);
}

// Defined here because Network and Shell are complete types only in this file.
AccountServices::~AccountServices() = default;

ConnectivityMonitor& AccountServices::network() { return *network_; }

std::optional<bool> AccountServices::holdsToken() const { return keychain_->holdsToken(); }

std::optional<ApiKeychain::Failure> AccountServices::tokenReadFailure() const { return keychain_->failure(); }

shell::Account& AccountServices::shellAccount() { return *shell_; }

// Each call makes a new view of the same account. The view shares ownership of the account but not
// of the network adapter the account points to, so release it before this object goes.
std::shared_ptr<controller::Account> AccountServices::controllerAccount() {
    return std::make_shared<Controller>(account_, api_.machineID);
}

bool AccountServices::wantsSignIn(bool sessionRunning) const {
    // Any kind of prompt counts as due; which kind it is matters only to the sheet.
    return account_->prompt(sessionRunning) != AccountSignIn::Prompt::none;
}

QDialog* AccountServices::makeSheet(QWidget* parent, bool sessionRunning, std::function<void()> quit) {
    // Allocated anew at each call and handed to `parent` in the Qt way; with a null parent,
    // deleting it falls to the caller.
    return new SignInSheet(account_, *environment_.executor, sessionRunning, std::move(quit), parent);
}

}  // namespace cantavo
