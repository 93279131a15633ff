#pragma once
// The device token: the opaque text by which the maker's service knows a signed-in computer. It
// is kept in a private file of the application's folder ("device-token", created 0600), read from
// memory after the first read, and a token an older version left in the desktop's keyring is
// moved into the file once and deleted there.
//
// One keeper per process, its state behind one lock: every load, save and delete runs one at a
// time, the keyring's first read too (which may wait while the keyring asks for its password, so
// the first load runs away from the main executor). A keyring that fails is asked again no sooner
// than 300 s later.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/Time.h"
#include "service/ApiClient.h"

namespace cantavo {

class SessionLog;

class ApiKeychain {
public:
    // What one read of a place found.
    struct Read {
        enum class Kind { found, failed, missing };
        Kind kind = Kind::missing;
        std::string token;  // found
        int status = 0;     // failed: the keyring's code
        static Read found(std::string token) { return {Kind::found, std::move(token), 0}; }
        static Read failed(int status) { return {Kind::failed, {}, status}; }
        static Read missing() { return {}; }
        bool operator==(const Read&) const = default;
    };

    // The last failed read of the keyring.
    struct Failure {
        int status = 0;
        Date at{};
        bool operator==(const Failure&) const = default;
    };

    // The older item: a password of the keyring with service "<bundle id>.api" and account
    // "deviceToken". Read and deleted, never written.
    class KeychainStore {
    public:
        virtual ~KeychainStore() = default;
        virtual Read read() = 0;
        virtual void remove() = 0;
        // The desktop's keyring, through the Secret Service.
        static std::unique_ptr<KeychainStore> secretService(std::string bundleIdentifier);
    };

    // The private file: "device-token" in the application's folder.
    static std::filesystem::path defaultFile();
    // The token a file's bytes hold: the text without white space and line breaks at either end;
    // none when that is empty or the bytes are not UTF-8.
    static std::optional<std::string> tokenIn(std::string_view bytes);
    // "<status> (<the keyring's text for it, or unknown>)".
    static std::string describe(int status);

    ApiKeychain(std::filesystem::path file, std::unique_ptr<KeychainStore> keychain, SessionLog& log);
    ~ApiKeychain();
    ApiKeychain(const ApiKeychain&) = delete;
    ApiKeychain& operator=(const ApiKeychain&) = delete;

    // The device token, or none while signed out (or while the keyring cannot be read). From
    // memory once read; may touch the disk and the keyring the first time.
    std::optional<std::string> load(Date now);
    void save(const std::string& token);
    // Forgets the token: the file and the keyring's item both go.
    void remove();
    // Forgets the token only while it is still `token`; whether it did.
    bool removeIfStill(const std::string& token);
    // The last failed keyring read, when the last read failed.
    std::optional<Failure> failure() const;
    // Whether a token is held, from memory alone: none until the first load has finished. It never
    // waits, not even for a first load under way, so the main executor may ask it at any time.
    std::optional<bool> holdsToken() const;

    // The store the service client uses: load() with the current time, save, remove. It holds
    // the keeper for as long as any client holds the store.
    static ApiClient::TokenStore tokenStore(std::shared_ptr<ApiKeychain> keychain);

    // Writes the token to `to` atomically, created 0600 in a folder made as needed; whether it
    // was written.
    static bool write(const std::string& token, const std::filesystem::path& to);

private:
    enum class Cached { notLoaded, noToken, token };

    // Under the lock: the file, else the keyring (whose token is then moved into the file).
    Read readStorage();
    void removeStorage();

    void logLine(std::string line);

    std::filesystem::path file_;
    std::unique_ptr<KeychainStore> keychain_;
    SessionLog& log_;
    mutable std::mutex lock_;
    Cached cached_ = Cached::notLoaded;
    std::atomic<Cached> known_{Cached::notLoaded};  // cached_, read without the lock
    std::string token_;
    std::optional<Failure> failure_;
};

}  // namespace cantavo
