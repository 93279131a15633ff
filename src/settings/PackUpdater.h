#pragma once
// Keeps the downloaded language pack current. It asks the maker's service which packs this
// computer's account may use (the account's pack manifest), downloads a newer pack of the id in
// use, checks it (checksum, signature, device seal), keeps it in the cache folder of the church
// group in use and installs it, never while captions run: a pack that arrives during a session
// waits for Stop, so that the correction rules never change in the middle of one. When the
// manifest no longer lists a version as high as the downloaded pack in use, it goes back to the
// highest one listed. It restores the cached pack at launch and at a change of group and forgets
// packs the publisher withdrew.
//
// Main executor only; the transfers run on threads of their own and resume the check there.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "language/LanguagePack.h"
#include "language/LanguagePackFile.h"

namespace cantavo {

class AppProperties;

namespace net {
class HttpClient;
}

class PackUpdater : public std::enable_shared_from_this<PackUpdater> {
public:
    // The account's pack manifest, read strictly: one entry that lacks a member, or holds one of
    // another kind, makes the whole manifest unreadable.
    struct Manifest {
        struct Entry {
            std::string id;
            std::string version;
            std::string minAppVersion;
            std::string url;     // absolute, or relative to the channel manifest address
            std::string sha256;  // of the pack file as published; letter case does not matter
            bool operator==(const Entry&) const = default;
            // "<id>@<version>", as withdrawn packs are named.
            std::string label() const { return id + "@" + version; }
        };
        std::vector<Entry> packs;
        bool operator==(const Manifest&) const = default;

        // Throws Error ("The pack manifest could not be read (...)") for anything else.
        static Manifest read(std::string_view body);
    };

    struct Outcome {
        enum class Kind { installed, deferred, failed, notConfigured, offline, waitingForStop, upToDate, signedOut };
        Kind kind = Kind::upToDate;
        std::string text;  // installed, deferred: the pack's version; failed: the failure text
        bool operator==(const Outcome&) const = default;

        static Outcome installed(std::string version) { return {Kind::installed, std::move(version)}; }
        static Outcome deferred(std::string version) { return {Kind::deferred, std::move(version)}; }
        static Outcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
        static Outcome of(Kind kind) { return {kind, {}}; }
    };

    // An alert's title and informative text.
    struct Message {
        std::string title;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    struct Environment {
        MainExecutor* executor = nullptr;
        // The configured pack manifest address; none switches pack updates off.
        std::optional<std::string> manifestURL;
        // The packs of the whole computer: the parent of the group folders.
        std::filesystem::path cacheDirectory;
        std::string publicKey;  // Base64 of the publishing key that verifies packs
        // The key that opens packs; none: the one the pack file's key id names.
        std::optional<LanguagePackFile::Bytes> key;
        std::string appVersion;
        std::shared_ptr<const net::HttpClient> session;
        // The device token for the bearer header and for unsealing downloads, read away from the
        // main executor; none: requests never carry credentials.
        std::function<std::optional<std::string>()> authorization;
        // The device token for unsealing cached packs.
        std::function<std::optional<std::string>()> deviceToken;
        // The account's pack manifest on the maker's service; none: no manifest can be fetched.
        std::optional<std::string> accountManifestURL;
        std::function<bool()> isSignedIn;
        std::function<bool()> isOnline;
        std::function<void(const std::exception& error)> reportFailure;
        std::function<std::shared_ptr<const LanguagePack>()> active;
        // Makes a pack active (realigning: it may be older); answers whether it did.
        std::function<bool(const LanguagePack& pack, bool realigning)> install;
        // Puts the built-in pack back when a downloaded one is active; answers whether it did.
        std::function<bool()> dropDownloaded;
        std::function<void(const std::string& line)> log;
        // Runs the action each time the computer comes back online (connectivity's queue).
        std::function<void(std::function<void()> action)> addOnlineAction;
        // Shows an alert with its single default button (the menu's check).
        std::function<void(const Message& message)> alert;
    };

    static constexpr const char* kManifestProperty = "CVPackManifestURL";
    // The longest manifest body read; a pack is read up to LanguagePackFile::kMaximumSize.
    static constexpr std::size_t kManifestMaximumSize = 1u << 20;

    static std::shared_ptr<PackUpdater> make(Environment environment);
    PackUpdater(const PackUpdater&) = delete;
    PackUpdater& operator=(const PackUpdater&) = delete;

    // The property "CVPackManifestURL" when it is an address; none when absent, blank or not one.
    static std::optional<std::string> configuredManifestURL(const AppProperties& properties);
    // The folder of a group's packs inside `base`; `base` itself with no group, or with an id that
    // is not one plain folder name.
    static std::filesystem::path cacheFolder(const std::filesystem::path& base,
                                             const std::optional<std::string>& groupID);

    // None when pack updates are off; the configured address, or its "beta/manifest.json" on the
    // beta channel. Relative pack addresses resolve against it.
    std::optional<std::string> channelManifestURL() const;

    const std::filesystem::path& baseCacheDirectory() const { return baseCacheDirectory_; }
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    void setCacheDirectory(std::filesystem::path folder) { cacheDirectory_ = std::move(folder); }

    // Once at launch, after the cache folder of the active group was set.
    void start();
    // The group in use changed (none: no active group).
    void useGroup(const std::optional<std::string>& groupID);
    // One check; a check that finds another one running answers upToDate at once.
    Task<Outcome> check();
    // Checks and shows the outcome in an alert, whatever it is.
    void checkFromMenu();
    // A change from true to false installs the pending pack and starts a check.
    void setSessionActive(bool active);
    bool sessionActive() const { return sessionActive_; }

    // Restores the cached pack of the active pack's id.
    void loadCache();
    // Forgets the pending and the cached pack when they are withdrawn.
    void dropWithdrawn();

    const std::set<std::string>& withdrawn() const { return withdrawn_; }
    void setWithdrawn(std::set<std::string> packs) { withdrawn_ = std::move(packs); }
    bool beta() const { return beta_; }
    void setBeta(bool beta) { beta_ = beta; }
    const std::shared_ptr<const LanguagePack>& pending() const { return pending_; }
    bool checking() const { return checking_; }

    static Message message(const Outcome& outcome, const std::string& active);

private:
    explicit PackUpdater(Environment environment);
    static Task<Outcome> checking(std::shared_ptr<PackUpdater> self);
    static Task<Outcome> checkingOnce(std::shared_ptr<PackUpdater> self);
    static Task<void> showingCheck(std::shared_ptr<PackUpdater> self);
    Task<LanguagePackFile::Bytes> fetch(std::string url, std::size_t maxBytes);
    void startCheck();
    void installPending();
    Outcome failed(const std::string& what, const std::exception& error);
    // Whether a request to the address may carry the device token.
    bool sameServiceAs(const std::string& url) const;
    std::filesystem::path cacheFile(const std::string& packID) const;
    // The cached pack of the id, opened and unsealed; throws what opening it throws.
    std::shared_ptr<const LanguagePack> openCached(const LanguagePackFile::Bytes& bytes) const;
    void log(const std::string& line) const;

    Environment environment_;
    std::filesystem::path cacheDirectory_;
    std::filesystem::path baseCacheDirectory_;
    std::shared_ptr<const LanguagePack> pending_;
    bool pendingRealigns_ = false;
    bool checking_ = false;
    std::set<std::string> withdrawn_;
    bool beta_ = false;
    bool sessionActive_ = false;
};

}  // namespace cantavo
