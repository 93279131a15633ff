#pragma once
// The publisher's settings for every installed copy: one small file, signed with the publishing
// key, through which the publisher declares the lowest application version still supported,
// withdraws downloaded language packs, shows the operator one message and switches named uploads
// off ("logUpload", "usageData"), all without a new build. Each time an edition takes effect this
// computer's beta choice reaches the language-pack updater and the application updater too.
//
// An edition takes effect only when it verifies and is newer than the one known; while captions
// run it waits, already cached, until Stop. The cache is verified again at every launch.
//
// Main executor only; the download runs on a thread of its own and resumes the check there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"

namespace cantavo {

class AppProperties;
class CurrentLanguagePack;
class PackUpdater;
class Settings;

namespace net {
class HttpClient;
}

class RemoteSettings : public std::enable_shared_from_this<RemoteSettings> {
public:
    // One edition of the settings, as the signed file's payload holds it.
    struct Settings {
        struct Message {
            std::string id;  // a dismissed id is never shown again
            std::string text;
            std::optional<std::string> url;
            bool operator==(const Message&) const = default;
        };
        std::int64_t version = 0;
        std::optional<std::string> minAppVersion;
        std::optional<std::vector<std::string>> withdrawnPacks;  // "<pack id>@<pack version>"
        std::optional<Message> message;
        std::optional<std::map<std::string, bool>> flags;  // an absent flag means allowed
        bool operator==(const Settings&) const = default;
    };

    // Why a signed file was not used; written into log lines as its case name.
    class Failure : public Error {
    public:
        enum class Kind { unreadable, badSignature };
        explicit Failure(Kind kind) : Error(kind == Kind::unreadable ? "unreadable" : "badSignature"), kind_(kind) {}
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    struct Environment {
        MainExecutor* executor = nullptr;
        std::optional<std::string> url;  // none: never fetched
        std::filesystem::path cacheFile;
        std::string publicKey;  // Base64 of the publishing key
        std::string appVersion;
        std::function<bool()> isBeta;
        std::shared_ptr<const net::HttpClient> session;
        cantavo::Settings* defaults = nullptr;  // where dismissed message ids are kept
        std::function<bool()> isOnline;
        // Puts an edition into effect for the rest of the application (see applyToApp).
        std::function<void(const Settings& settings, bool beta)> apply;
        std::function<void(const std::string& line)> log;
        // Runs the action each time the computer comes back online (connectivity's queue).
        std::function<void(std::function<void()> action)> addOnlineAction;
    };

    // What an edition reaches beyond this object.
    struct Application {
        MainExecutor* executor = nullptr;
        PackUpdater* packUpdater = nullptr;
        CurrentLanguagePack* packs = nullptr;
        std::string appVersion;
        std::function<void(bool beta)> setAppUpdaterBeta;
        // A background check of the application updater; none while it has no updater.
        std::function<void()> requestUpdateCheck;
        std::function<void(const std::string& line)> log;  // the session log
    };

    static constexpr const char* kURLProperty = "CVSettingsURL";
    static constexpr const char* kShownMessagesKey = "remoteSettingsShownMessages";
    // The longest signed file read.
    static constexpr std::size_t kMaximumSize = 1u << 20;

    static std::shared_ptr<RemoteSettings> make(Environment environment);
    RemoteSettings(const RemoteSettings&) = delete;
    RemoteSettings& operator=(const RemoteSettings&) = delete;

    // The property "CVSettingsURL" when it is an address; none when absent, blank or not one.
    static std::optional<std::string> configuredURL(const AppProperties& properties);
    // Verifies and decodes a signed file. Throws Failure, and nothing else.
    static Settings read(std::string_view data, std::string_view publicKey);
    // The standard `apply`: withdrawn packs, the beta channel of both updaters, an update check
    // when this application is too old.
    static void applyToApp(const Settings& settings, bool isBeta, const Application& application);

    // Once at launch: adopts the cached edition, then checks.
    void start();
    // One attempt to fetch and adopt a newer edition.
    Task<void> check();
    void setSessionActive(bool active);

    const std::optional<Settings>& current() const { return current_; }
    const std::optional<Settings::Message>& message() const { return message_; }
    bool updateRequired() const { return updateRequired_; }
    const std::optional<Settings>& pending() const { return pending_; }
    // Hides the message for good.
    void dismissMessage();
    // Whether the named feature may run: false only for a flag the edition in effect sets false.
    bool allows(std::string_view flag) const;
    // The apply hook again, with the edition in effect (or an empty one) and the beta choice now.
    void applyBeta();

    // After current, message or updateRequired changed.
    Signal<> changed;

private:
    explicit RemoteSettings(Environment environment);
    static Task<void> checking(std::shared_ptr<RemoteSettings> self);
    void adopt(const Settings& settings);
    bool isBeta() const { return environment_.isBeta && environment_.isBeta(); }
    void log(const std::string& line) const;

    Environment environment_;
    std::optional<Settings> current_;
    std::optional<Settings::Message> message_;
    bool updateRequired_ = false;
    std::optional<Settings> pending_;
    bool checking_ = false;
    bool sessionActive_ = false;
};

}  // namespace cantavo
