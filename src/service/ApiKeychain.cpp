/*
 * Answers for the device token from a cached copy, which the first load fills from the private
 * file or else from the keyring. load, save, remove and removeIfStill hold lock_ for all their
 * work on the cache and the storage, and each change of cached_ is followed by the same store to
 * known_, which holdsToken reads without the lock. A failed keyring read leaves the cache not
 * loaded, so that a later load tries again once the pause has passed. tokenStore wraps these calls
 * as the operations ApiClient takes.
 */
#include "service/ApiKeychain.h"

#include <system_error>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "platform/secrets/SecretService.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// A failed keyring is not asked again sooner than this.
constexpr Seconds kRetryAfterFailure = Seconds(300);
// A token is a short text: a file much longer than any is not one.
constexpr std::uintmax_t kLongestFile = 64 * 1024;

class SecretServiceItem final : public ApiKeychain::KeychainStore {
public:
    explicit SecretServiceItem(std::string bundleIdentifier) : service_(std::move(bundleIdentifier) + ".api") {}

    ApiKeychain::Read read() override {
        const secrets::Lookup lookup = secrets::lookupPassword(service_, kAccount);
        switch (lookup.kind) {
            case secrets::Lookup::Kind::failed: return ApiKeychain::Read::failed(lookup.status);
            case secrets::Lookup::Kind::missing: return ApiKeychain::Read::missing();
            case secrets::Lookup::Kind::found: break;
        }
        // Taken as it is stored, not trimmed; an empty or unreadable secret is no token.
        if (lookup.secret.empty() || !text::isValidUtf8(lookup.secret)) return ApiKeychain::Read::missing();
        return ApiKeychain::Read::found(lookup.secret);
    }
    void remove() override { secrets::clearPassword(service_, kAccount); }

private:
    static constexpr const char* kAccount = "deviceToken";
    std::string service_;
};

}  // namespace

std::unique_ptr<ApiKeychain::KeychainStore> ApiKeychain::KeychainStore::secretService(std::string bundleIdentifier) {
    return std::make_unique<SecretServiceItem>(std::move(bundleIdentifier));
}

fs::path ApiKeychain::defaultFile() { return folders::applicationSupport() / "device-token"; }

std::optional<std::string> ApiKeychain::tokenIn(std::string_view bytes) {
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    std::string token = text::trimmed(bytes);
    if (token.empty()) return std::nullopt;
    return token;
}

std::string ApiKeychain::describe(int status) {
    return std::to_string(status) + " (" + secrets::failureText(status).value_or("unknown") + ")";
}

ApiKeychain::ApiKeychain(fs::path file, std::unique_ptr<KeychainStore> keychain, SessionLog& log)
    : file_(std::move(file)), keychain_(std::move(keychain)), log_(log) {}

ApiKeychain::~ApiKeychain() = default;

void ApiKeychain::logLine(std::string line) { log_.write(std::move(line), log_.now()); }

std::optional<bool> ApiKeychain::holdsToken() const {
    switch (known_.load()) {
        case Cached::notLoaded: return std::nullopt;
        case Cached::noToken: return false;
        case Cached::token: return true;
    }
    return std::nullopt;
}

std::optional<std::string> ApiKeychain::load(Date now) {
    std::optional<std::string> answer;
    std::optional<int> remembered;
    {
        std::lock_guard guard(lock_);
        if (cached_ == Cached::token) return token_;
        if (cached_ == Cached::noToken) return std::nullopt;
        if (failure_) {
            // During the pause the file is not read either. With a failure at 12:00:00, a load at
            // 12:04:59 answers none at once, and one at 12:05:00 reads again, since 300 s is no
            // longer less than the limit.
            if (now - failure_->at < kRetryAfterFailure) return std::nullopt;
            // Copied before failure_ is reset or overwritten below: it decides whether a new
            // failure is logged and whether a recovery is announced.
            remembered = failure_->status;
        }
        const Read read = readStorage();
        switch (read.kind) {
            case Read::Kind::found:
                cached_ = Cached::token;
                known_.store(cached_);
                token_ = read.token;
                failure_.reset();
                answer = read.token;
                break;
            case Read::Kind::failed:
                // An empty `remembered` differs from every status, so the first failure is logged.
                // The same code at later tries stays silent, and a different code is logged again.
                if (remembered != read.status)
                    logLine("Account: the keyring could not be read: " + describe(read.status) +
                            "; trying again in 5 minutes");
                // The new time starts another full pause. cached_ stays notLoaded, so holdsToken
                // goes on answering none rather than false.
                failure_ = Failure{read.status, now};
                return std::nullopt;
            case Read::Kind::missing:
                // A definite absence is cached as well: later loads answer none from memory until
                // save() puts a token there.
                cached_ = Cached::noToken;
                known_.store(cached_);
                failure_.reset();
                return std::nullopt;
        }
    }
    // Runs after the lock is released, which is why the token was copied into `answer`: token_ may
    // already have been changed by another thread.
    if (remembered) logLine("Account: signed in; the keyring was read after failing with " + describe(*remembered));
    return answer;
}

void ApiKeychain::save(const std::string& token) {
    std::lock_guard guard(lock_);
    // Not written, the token still serves until the application quits.
    write(token, file_);
    cached_ = Cached::token;
    known_.store(cached_);
    token_ = token;
}

void ApiKeychain::remove() {
    std::lock_guard guard(lock_);
    removeStorage();
    cached_ = Cached::noToken;
    known_.store(cached_);
    token_.clear();
}

bool ApiKeychain::removeIfStill(const std::string& token) {
    std::lock_guard guard(lock_);
    // The comparison and the removal share one hold of the lock. If a request went out with "A"
    // and save("B") ran before its refusal came back, "B" differs from "A" and stays in memory and
    // on disk. Before the first load has finished nothing is compared and the answer is false.
    if (cached_ != Cached::token || token_ != token) return false;
    removeStorage();
    cached_ = Cached::noToken;
    known_.store(cached_);
    token_.clear();
    return true;
}

std::optional<ApiKeychain::Failure> ApiKeychain::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

ApiClient::TokenStore ApiKeychain::tokenStore(std::shared_ptr<ApiKeychain> keychain) {
    ApiClient::TokenStore store;
    store.load = [keychain] { return keychain->load(std::chrono::system_clock::now()); };
    store.save = [keychain](const std::string& token) { keychain->save(token); };
    store.remove = [keychain] { keychain->remove(); };
    // The store's operation returns nothing, so the answer whether the token was forgotten ends
    // here.
    store.removeIfStill = [keychain](const std::string& token) { keychain->removeIfStill(token); };
    return store;
}

// The file comes first. The keyring is asked only when the file is absent, too long (65536 bytes
// still passes) or holds no usable token, so after a successful move it is left alone.
ApiKeychain::Read ApiKeychain::readStorage() {
    std::error_code error;
    const auto size = fs::file_size(file_, error);
    if (!error && size <= kLongestFile) {
        if (auto bytes = files::readIfPresent(file_)) {
            if (auto token = tokenIn(*bytes)) return Read::found(std::move(*token));
        }
    }
    Read read = keychain_->read();
    if (read.kind != Read::Kind::found) return read;
    // Moved only once the file holds it; else the item stays and the next launch tries again.
    if (write(read.token, file_)) {
        keychain_->remove();
        logLine("Account: the device token moved from the keyring to a private file; the keyring will not be "
                "asked for it again");
    }
    // The token is returned even when the move failed, so the computer counts as signed in for
    // this run either way.
    return read;
}

bool ApiKeychain::write(const std::string& token, const fs::path& to) {
    try {
        // A bare file name has no parent path, and then there is no folder to make.
        if (to.has_parent_path()) files::createFolder(to.parent_path());
        files::writeAtomically(to, token, true);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Called with the lock held. Both places are cleared because readStorage falls back to the
// keyring: a token left there would be found at the next launch and moved into the file again.
void ApiKeychain::removeStorage() {
    std::error_code error;
    fs::remove(file_, error);
    keychain_->remove();
}

}  // namespace cantavo
