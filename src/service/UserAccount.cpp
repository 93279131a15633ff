/*
 * Carries one sign-in at a time through its phases: idle, sending while the service is asked for a
 * mail, waiting while the mail's link or code is due, then idle again. Once the mail is out, a
 * background poll and the typed code compete, and the first successful answer goes through
 * signedIn, which resets the phase. The loser then finds waitingFor false and drops its answer,
 * while attempt_ does the same job for mail requests overtaken by a cancel. Each state change is
 * forwarded to `changed`, so observers read the account again rather than receive values.
 */
#include "service/UserAccount.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/Check.h"
#include "core/CodePoints.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "service/ConnectivityMonitor.h"

namespace cantavo {
namespace {

// Wider than a digit test: Roman numeral characters and circled digits count as well, which
// sixDigits has to allow for.
bool isNumber(UChar32 c) {
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// A sign-in the service keeps open longer than a week is not one a person waits for; the clock
// holds no deadline further out than that either.
constexpr std::int64_t kLongestSignIn = 7 * 24 * 3600;

// The text a user reads of a failure.
std::string describe(const std::exception_ptr& failure) {
    // Rethrowing makes the stored exception's type available again. Handlers are tried in order,
    // so an Error gives its description() before the general what() is considered.
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

std::shared_ptr<UserAccount> UserAccount::make(ApiClient api, Environment environment) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership has to
    // exist before sendEmail or submitCode runs, because both call shared_from_this().
    std::shared_ptr<UserAccount> account(new UserAccount(std::move(api), std::move(environment)));
    // The monitor keeps the action, so a strong capture would make the monitor an owner of the
    // account. With the weak one, an action that runs after the account is gone does nothing.
    std::weak_ptr<UserAccount> weak = account;
    account->environment_.connectivity->addOnlineAction([weak] {
        if (auto self = weak.lock()) self->setContinuedOffline(false);
    });
    return account;
}

UserAccount::UserAccount(ApiClient api, Environment environment)
    : api_(std::move(api)), environment_(std::move(environment)) {
    // These four pointers are dereferenced elsewhere without a test; the three callbacks may stay
    // empty and are tested in signedIn.
    CANTAVO_VERIFY(environment_.executor && environment_.defaults && environment_.connectivity && environment_.log);
    // Loaded before the connections below exist, so restoring the identity does not fire
    // `changed`.
    identity_.set(AccountSignIn::load(*environment_.defaults));
    auto tell = [this](const auto&) { changed.emit(); };
    watches_.push_back(identity_.changed.connect(tell));
    watches_.push_back(phase_.changed.connect(tell));
    watches_.push_back(error_.changed.connect(tell));
    watches_.push_back(continuedOffline_.changed.connect(tell));
    watches_.push_back(switching_.changed.connect(tell));
    watches_.push_back(environment_.connectivity->observe([this] { changed.emit(); }));
}

// The poll holds no strong reference while it sleeps, so the account can be destroyed under it;
// cancelling here ends it without waiting for its next look at the account.
UserAccount::~UserAccount() { stopPolling(); }

AccountSignIn::Prompt UserAccount::prompt(bool sessionRunning) const {
    using Prompt = AccountSignIn::Prompt;
    // Comes before the identity test, since a user who switches accounts still has the old
    // identity and would otherwise get no prompt.
    if (switching_.get() && !sessionRunning) return Prompt::sheet;
    if (!isConfigured() || identity_.get() || sessionRunning) return Prompt::none;
    // Without an identity and offline, the result is offlineNotice until continuedOffline is set,
    // then none. Back online it is the sheet, whatever that flag holds.
    if (environment_.connectivity->online()) return Prompt::sheet;
    if (!continuedOffline_.get()) return Prompt::offlineNotice;
    return Prompt::none;
}

void UserAccount::setContinuedOffline(bool value) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    continuedOffline_.set(value);
}

void UserAccount::setSwitching(bool value) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    switching_.set(value);
}

// The ID is compared too, so an answer for sign-in A is dropped when the account already waits for
// sign-in B.
bool UserAccount::waitingFor(const std::string& signInID) const {
    const Phase& p = phase_.get();
    return p.kind == Phase::Kind::waiting && p.signInID == signInID;
}

// The coroutine is static and takes the shared pointer as a parameter, which lives in its frame
// and keeps the account alive across the suspension.
Task<void> UserAccount::sendEmail(std::string address) { return sending(shared_from_this(), std::move(address)); }

Task<void> UserAccount::sending(std::shared_ptr<UserAccount> self, std::string address) {
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    const std::string email = text::trimmedBlanks(address);
    if (email.find('@') == std::string::npos || self->phase_.get().kind != Phase::Kind::idle) {
        self->error_.set(std::string(kEnterAddress));
        co_return;
    }
    // The phase alone cannot tell an old request from a new one. If the first send takes number 1,
    // a cancel makes it 2 and a second send 3, the phase is sending again when the first answer
    // arrives, but 1 no longer matches 3.
    const auto attempt = ++self->attempt_;
    self->phase_.set(Phase::sending());
    self->error_.set(std::nullopt);
    ApiClient::SignInStart start;
    // Kept instead of handled in the catch, so that the test for an overtaken attempt comes first
    // and a late failure of an abandoned one is not shown.
    std::exception_ptr failure;
    try {
        start = co_await self->api_.startSignIn(email);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancel while the mail was asked for ends this sign-in; its answer is let go.
    if (self->attempt_ != attempt || self->phase_.get() != Phase::sending()) co_return;
    if (failure) {
        self->phase_.set(Phase::idle());
        self->environment_.connectivity->reportFailure(failure);
        self->error_.set(describe(failure));
        co_return;
    }
    // Must precede startPolling: the poll gives up as soon as waitingFor(start.id) is false.
    self->phase_.set(Phase::waiting(start.id, email));
    // A negative lifetime becomes 0, so the poll ends without asking; 30 days (2592000 s) becomes
    // 604800 s.
    const auto valid = std::clamp<std::int64_t>(start.expiresIn, 0, kLongestSignIn);
    self->startPolling(start.id, self->environment_.executor->now() + toDuration(Seconds(static_cast<double>(valid))));
}

std::optional<std::string> UserAccount::sixDigits(std::string_view typed) {
    std::string code;
    int count = 0;
    for (std::string_view character : text::graphemes(typed)) {
        // Only the first code point of a grapheme decides, so a digit with combining marks counts
        // once.
        const UChar32 first = codepoints::scalarAt(character, 0).value;
        if (!isNumber(first)) continue;
        ++count;
        // Number characters without a decimal value get -1 and are kept as typed: "12-34 5Ⅳ"
        // counts six and yields "12345Ⅳ".
        const int digit = u_charType(first) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(first) : -1;
        if (digit >= 0 && digit <= 9) code += static_cast<char>('0' + digit);
        else code += character;
    }
    // Tests the count and not code.size(), because a character kept as typed can take several
    // bytes.
    if (count != 6) return std::nullopt;
    return code;
}

Task<void> UserAccount::submitCode(std::string code) { return submitting(shared_from_this(), std::move(code)); }

Task<void> UserAccount::submitting(std::shared_ptr<UserAccount> self, std::string typed) {
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    if (self->phase_.get().kind != Phase::Kind::waiting) co_return;
    // A copy, because the phase may be replaced while the call below is suspended.
    const std::string signInID = self->phase_.get().signInID;
    const auto code = sixDigits(typed);
    if (!code) {
        self->error_.set(std::string(kCodeLength));
        co_return;
    }
    self->error_.set(std::nullopt);
    ApiClient::SignInResult result;
    std::exception_ptr failure;
    try {
        result = co_await self->api_.finishSignIn(signInID, *code);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The poll, a cancel or another sign-in may have ended this one meanwhile.
    if (!self->waitingFor(signInID)) co_return;
    if (!failure) {
        // An answer without success changes nothing: the phase stays waiting and the poll goes on.
        if (result.succeeded()) self->signedIn(*result.account);
        co_return;
    }
    // Rethrown to sort it by type. A 401 means the service did answer, so it is shown as a wrong
    // code and not reported to the connectivity monitor. Other failures leave through the empty
    // handler, which keeps them inside the coroutine, and are reported below.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiClient::Failure& error) {
        if (error.kind() == ApiClient::Failure::Kind::http && error.status() == 401) {
            self->error_.set(std::string(kWrongCode));
            co_return;
        }
    } catch (...) {
    }
    self->environment_.connectivity->reportFailure(failure);
    self->error_.set(describe(failure));
}

void UserAccount::cancel() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Makes a mail request in flight stale; the idle phase set below does the same for a code
    // being checked.
    ++attempt_;
    stopPolling();
    phase_.set(Phase::idle());
    error_.set(std::nullopt);
    switching_.set(false);
}

void UserAccount::startPolling(std::string signInID, Instant deadline) {
    // Keeps it to one poll at a time.
    stopPolling();
    polling_ = spawn(*environment_.executor,
                     poll(weak_from_this(), api_, std::move(signInID), deadline, environment_.pollInterval));
}

void UserAccount::stopPolling() {
    // signedIn can reach this from inside the poll itself, which then returns without another
    // co_await.
    if (polling_.valid()) polling_.cancel();
    polling_ = {};
}

// Holds the account only between the calls, never across one, so that it never keeps it alive.
Task<void> UserAccount::poll(std::weak_ptr<UserAccount> account, ApiClient api, std::string signInID,
                             Instant deadline, Seconds interval) {
    MainExecutor& executor = co_await currentExecutor();
    // Reaching the deadline ends only the poll; the phase is left as it is.
    while (executor.now() < deadline) {
        co_await sleepFor(interval);
        // A sign-in that expired while the poll slept is not asked after.
        if (executor.now() >= deadline) co_return;
        {
            auto self = account.lock();
            if (!self || !self->waitingFor(signInID)) co_return;
        }
        ApiClient::SignInResult result;
        try {
            result = co_await api.finishSignIn(signInID, std::nullopt);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            continue;  // a failed poll is neither shown nor told: the next one tries again
        }
        // Looked up afresh, since a typed code or a cancel may have ended the sign-in during the
        // call.
        auto self = account.lock();
        if (!self || !self->waitingFor(signInID)) co_return;
        if (result.succeeded()) {
            self->signedIn(*result.account);
            co_return;
        }
    }
}

// The common end of both routes. It has no suspension point, and the callbacks come last, when the
// identity is stored and the phase is idle again.
void UserAccount::signedIn(const ApiClient::Account& account) {
    stopPolling();
    AccountSignIn::Identity identity{account.id, account.email, environment_.executor->date()};
    AccountSignIn::save(identity, *environment_.defaults);
    identity_.set(identity);
    phase_.set(Phase::idle());
    error_.set(std::nullopt);
    switching_.set(false);
    environment_.connectivity->reportSuccess();
    SessionLog& log = *environment_.log;
    log.write("Signed in as " + account.email + " (" + account.id + ")", log.now());
    if (environment_.tellChoices) environment_.tellChoices();
    if (environment_.sendHeldLaunchEvent) environment_.sendHeldLaunchEvent();
    if (environment_.bringToFront) environment_.bringToFront();
}

}  // namespace cantavo
