/*
 * Runs the whole life of a downloaded language pack: cache at launch, check against the account's
 * manifest, download, verification, cache write, install. The public entry points funnel into
 * check(), whose guards let one check run at a time before checkingOnce does the work. State such
 * as the cache folder, the pending pack and the withdrawn labels is plain members without locks,
 * so it is touched on the main executor, while transfers and the token lookups of a check happen
 * elsewhere and are awaited. Because a check suspends, the session flag is read again once the
 * download is there, and a pack that arrives while captions run is parked in pending_ until the
 * session ends.
 */
#include "settings/PackUpdater.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>

#include "core/Check.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/JsonReader.h"
#include "core/Settings.h"
#include "core/WebAddress.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ResolvedAddress.h"
#include "settings/GroupFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Bytes = LanguagePackFile::Bytes;
using Kind = PackUpdater::Outcome::Kind;

constexpr const char* kCacheExtension = ".cvpack";

// Prefers the description() of the application's own Error type; other exceptions, such as those
// of the standard library, fall back to what().
std::string describe(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

// std::tolower is undefined for negative values, and a plain char may be negative, hence the step
// through unsigned char.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Two lower-case digits per byte, high half first: 0x0a becomes "0a". The leading zero matters,
// since the result is compared with a full-length checksum text.
std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    }
    return out;
}

Error unreadableManifest(const std::string& why) { return Error("The pack manifest could not be read (" + why + ")."); }

// The reference returned points into the JSON value, so it must not outlive it; Manifest::read
// copies it into the entry at once.
const std::string& textMember(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        throw unreadableManifest(std::string("an entry's \"") + key + "\" is not a text");
    return it->get_ref<const std::string&>();
}

// The entries a check may choose among: the id of the pack in use, an application version that
// may use them, not withdrawn.
bool usable(const PackUpdater::Manifest::Entry& entry, const std::string& id, const std::string& appVersion,
            const std::set<std::string>& withdrawn) {
    // "Not ordered before" lets equality pass: with minAppVersion 3.0, an application 3.0 may use
    // the entry and 2.9 may not.
    return entry.id == id && !LanguagePack::isOrdered(appVersion, entry.minAppVersion) &&
           !withdrawn.contains(entry.label());
}

// The highest version among the usable entries; among equal versions the first.
const PackUpdater::Manifest::Entry* highest(const std::vector<const PackUpdater::Manifest::Entry*>& entries) {
    const PackUpdater::Manifest::Entry* chosen = nullptr;
    for (const auto* entry : entries)
        if (!chosen || LanguagePack::isOrdered(chosen->version, entry->version)) chosen = entry;
    return chosen;
}

// Fills in the port that an address leaves out, so that an https address without a port and the
// same one with 443 compare as equal in sameServiceAs.
int portOf(const WebAddress& address) {
    if (address.port) return *address.port;
    return address.scheme == "https" ? 443 : 80;
}

}  // namespace

// Either every entry is taken or the read throws; a partly read manifest could look as if a
// version was no longer listed and cause a switch to an older pack. An empty "packs" list is valid
// and gives an empty manifest.
PackUpdater::Manifest PackUpdater::Manifest::read(std::string_view body) {
    const nlohmann::json value = readJson(body);
    if (value.is_discarded()) throw unreadableManifest("not JSON");
    if (!value.is_object()) throw unreadableManifest("not an object");
    auto packs = value.find("packs");
    if (packs == value.end() || !packs->is_array()) throw unreadableManifest("no list of \"packs\"");
    Manifest manifest;
    manifest.packs.reserve(packs->size());
    for (const auto& entry : *packs) {
        if (!entry.is_object()) throw unreadableManifest("an entry is not an object");
        manifest.packs.push_back({textMember(entry, "id"), textMember(entry, "version"),
                                  textMember(entry, "minAppVersion"), textMember(entry, "url"),
                                  textMember(entry, "sha256")});
    }
    return manifest;
}

// The constructor is private, which rules out std::make_shared. Shared ownership is a must:
// check() calls shared_from_this(), which throws on an object no shared_ptr owns.
std::shared_ptr<PackUpdater> PackUpdater::make(Environment environment) {
    return std::shared_ptr<PackUpdater>(new PackUpdater(std::move(environment)));
}

// Both folders are copied from environment_, not from the parameter, which has been moved from by
// then. This relies on environment_ being declared before them in the class.
PackUpdater::PackUpdater(Environment environment)
    : environment_(std::move(environment)),
      cacheDirectory_(environment_.cacheDirectory),
      baseCacheDirectory_(environment_.cacheDirectory) {
    CANTAVO_VERIFY(environment_.executor != nullptr);
}

std::optional<std::string> PackUpdater::configuredManifestURL(const AppProperties& properties) {
    auto value = properties.string(kManifestProperty);
    if (!value || !WebAddress::parse(*value)) return std::nullopt;
    return value;
}

fs::path PackUpdater::cacheFolder(const fs::path& base, const std::optional<std::string>& groupID) {
    // A group id names a folder of its own only when it cannot lead out of the base folder.
    if (!groupID || !GroupFolder::isPlainComponent(*groupID)) return base;
    return base / *groupID;
}

// Checks use this address as the on/off switch and as the base for relative pack addresses; the
// manifest body itself is fetched from accountManifestURL.
std::optional<std::string> PackUpdater::channelManifestURL() const {
    if (!environment_.manifestURL) return std::nullopt;
    if (!beta_) return environment_.manifestURL;
    return net::resolveAddress(*environment_.manifestURL, "beta/manifest.json");
}

void PackUpdater::log(const std::string& line) const {
    if (environment_.log) environment_.log(line);
}

// The name holds the id and no version, so a group's folder keeps one file per id and a newly
// downloaded pack replaces the one before it.
fs::path PackUpdater::cacheFile(const std::string& packID) const {
    return cacheDirectory_ / (packID + kCacheExtension);
}

// Cached files are stored as they were downloaded, possibly still sealed, so unsealing comes
// before opening. The pack is marked as downloaded because checkingOnce goes back to a lower
// version only from such a pack.
std::shared_ptr<const LanguagePack> PackUpdater::openCached(const Bytes& bytes) const {
    std::optional<std::string> token;
    if (environment_.deviceToken) token = environment_.deviceToken();
    const Bytes file = LanguagePackFile::unsealForDevice(bytes, token);
    return std::make_shared<const LanguagePack>(LanguagePackFile::open(file, environment_.publicKey, environment_.key),
                                                LanguagePack::Source::downloaded);
}

// The cached pack is restored even when updates are switched off. It comes before the first check
// so that the check compares the manifest with the restored pack and not with the built-in one.
void PackUpdater::start() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    loadCache();
    if (!environment_.manifestURL) return;
    startCheck();
    if (environment_.addOnlineAction) {
        // The stored action holds a weak pointer, so a registration that outlives the updater does
        // not keep it alive and then does nothing.
        environment_.addOnlineAction([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->startCheck();
        });
    }
}

// The outcome is dropped here; failures of a background check show only through the log and
// reportFailure.
void PackUpdater::startCheck() { spawn(*environment_.executor, check()); }

void PackUpdater::useGroup(const std::optional<std::string>& groupID) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    fs::path folder = cacheFolder(baseCacheDirectory_, groupID);
    // Different ids can lead to the same folder, for instance no group and an id that is not a
    // plain folder name, which both give the base folder. Nothing is reloaded then.
    if (folder == cacheDirectory_) return;
    // The order matters: loadCache reads cacheDirectory_, so the folder changes first. The pending
    // pack and the downloaded one belong to the former group and are dropped before the new
    // group's cache is read; otherwise a group with an empty cache would go on with the other
    // group's pack.
    cacheDirectory_ = std::move(folder);
    pending_.reset();
    if (environment_.dropDownloaded) environment_.dropDownloaded();
    loadCache();
    startCheck();
}

// Looks only for the file of the active pack's id. A missing file is normal and passes silently;
// one that cannot be used is logged and leaves the active pack in place.
void PackUpdater::loadCache() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    const std::shared_ptr<const LanguagePack> active = environment_.active();
    const std::string fileName = active->id + kCacheExtension;
    const fs::path file = cacheFile(active->id);
    const auto stored = files::readIfPresent(file);
    if (!stored) return;
    std::shared_ptr<const LanguagePack> pack;
    try {
        pack = openCached(Bytes(stored->begin(), stored->end()));
    } catch (const LanguagePackFile::Failure& failure) {
        // A file sealed for another device token is removed, whereas a file that fails for another
        // reason stays where it is. The error_code overload keeps a failed removal from throwing.
        if (failure.kind() == LanguagePackFile::Failure::Kind::otherDevice) {
            std::error_code ignored;
            fs::remove(file, ignored);
            log("Language pack in " + fileName + " was sealed for another sign-in or computer; removed, using " +
                active->summary() + " until this computer's own downloads");
        } else {
            log("Language pack in " + fileName + " not used (" + failure.description() + "); using " +
                active->summary());
        }
        return;
    } catch (const std::exception& error) {
        log("Language pack in " + fileName + " not used (" + describe(error) + "); using " + active->summary());
        return;
    }
    // The label is made of the id and version inside the pack, so this test has to wait until the
    // file has been opened.
    if (withdrawn_.contains(pack->label())) {
        std::error_code ignored;
        fs::remove(file, ignored);
        log("Language pack " + pack->version + " in the cache was withdrawn; removed");
        return;
    }
    if (environment_.install(*pack, false)) log("Language pack installed: " + pack->summary());
}

// Clears what could bring a withdrawn pack back later: the pending pack and the cache file, which
// loadCache would otherwise open at the next launch. The pack already active is not changed here.
// Call it after setWithdrawn, as it works from the stored set.
void PackUpdater::dropWithdrawn() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (pending_ && withdrawn_.contains(pending_->label())) pending_.reset();
    const fs::path file = cacheFile(environment_.active()->id);
    const auto stored = files::readIfPresent(file);
    if (!stored) return;
    try {
        const auto pack = openCached(Bytes(stored->begin(), stored->end()));
        if (!withdrawn_.contains(pack->label())) return;
        std::error_code ignored;
        fs::remove(file, ignored);
        log("Language pack " + pack->version + " was withdrawn; removed from the cache");
    } catch (const std::exception&) {
        // A cache file that does not open is no withdrawn pack; loadCache tells of it.
    }
}

void PackUpdater::setSessionActive(bool active) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    const bool ended = sessionActive_ && !active;
    // The flag is stored before the check starts, since checking answers waitingForStop while it
    // is true. Only the step from true to false goes on; setting the same value twice does
    // nothing.
    sessionActive_ = active;
    if (!ended) return;
    installPending();
    startCheck();
}

// Empties pending_ before calling install, so the pack is tried once, whatever install answers.
// The withdrawn set is consulted again because it may have been replaced since the download. No
// file is written, as checkingOnce tried to cache the pack before parking it.
void PackUpdater::installPending() {
    std::shared_ptr<const LanguagePack> pack = std::move(pending_);
    pending_.reset();
    if (!pack || withdrawn_.contains(pack->label())) return;
    if (environment_.install(*pack, pendingRealigns_)) log("Language pack installed: " + pack->summary());
}

// Hands the exception itself to reportFailure and uses one text for both log and outcome: "2.1 not
// installed" with an error described as "HTTP 503" gives "Language pack 2.1 not installed (HTTP
// 503)". Failures without an exception, such as a checksum mismatch, build their own text and do
// not reach reportFailure.
PackUpdater::Outcome PackUpdater::failed(const std::string& what, const std::exception& error) {
    if (environment_.reportFailure) environment_.reportFailure(error);
    const std::string text = "Language pack " + what + " (" + describe(error) + ")";
    log(text);
    return Outcome::failed(text);
}

bool PackUpdater::sameServiceAs(const std::string& url) const {
    // The token goes only where the service itself is, and only over TLS: the same scheme, host
    // and port as the account's manifest, which is https.
    if (!environment_.accountManifestURL) return false;
    const auto service = WebAddress::parse(*environment_.accountManifestURL);
    const auto target = WebAddress::parse(url);
    // An address that does not parse on either side answers false, so the request then goes out
    // without the token.
    return service && target && service->scheme == "https" && target->scheme == service->scheme &&
           target->host == service->host && portOf(*target) == portOf(*service);
}

// The address is taken by value because the coroutine suspends and needs its own copy. Used for
// the manifest and for packs alike, with a size limit given by the caller; a status outside 200 to
// 299 is thrown as an error.
Task<Bytes> PackUpdater::fetch(std::string url, std::size_t maxBytes) {
    net::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = Seconds(60);
    request.maxBytes = maxBytes;
    if (environment_.authorization && sameServiceAs(url)) {
        const auto& authorization = environment_.authorization;
        // Reading the token may block, so it runs off the main executor. Without a token the
        // request is still sent, just without the two headers.
        const std::optional<std::string> token = co_await background([&] { return authorization(); });
        if (token) {
            request.headers.push_back({"Authorization", "Bearer " + *token});
            request.headers.push_back({"X-Pack-Seal", "device"});
        }
    }
    // The thread reads the request and the client in this frame, which waits for it.
    const net::HttpClient& session = *environment_.session;
    const net::HttpReply reply =
        co_await onOwnThread([&](const std::atomic<bool>& cancel) { return session.send(request, &cancel); });
    if (reply.status < 200 || reply.status > 299) throw net::NetError("HTTP " + std::to_string(reply.status));
    co_return Bytes(reply.body.begin(), reply.body.end());
}

// The static coroutine receives an owning pointer, which keeps the updater alive until the check
// has ended, even if its owner lets go in the meantime.
Task<PackUpdater::Outcome> PackUpdater::check() { return checking(shared_from_this()); }

Task<PackUpdater::Outcome> PackUpdater::checking(std::shared_ptr<PackUpdater> self) {
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    // These guards run from the lasting reasons to the passing ones, and the first that applies
    // decides the answer. A missing isOnline callback counts as online.
    if (!self->channelManifestURL()) co_return Outcome::of(Kind::notConfigured);
    if (self->sessionActive_) co_return Outcome::of(Kind::waitingForStop);
    if (self->environment_.isOnline && !self->environment_.isOnline()) co_return Outcome::of(Kind::offline);
    if (self->checking_) co_return Outcome::of(Kind::upToDate);
    // There is no suspension between testing the flag and setting it, so on the single executor a
    // second check cannot slip in between.
    self->checking_ = true;
    // The destructor resets the flag on each way out, a thrown cancellation included; a flag left
    // set would make later checks answer upToDate without looking.
    struct Clear {
        PackUpdater& updater;
        ~Clear() { updater.checking_ = false; }
    } clear{*self};
    // Awaiting here, instead of handing the inner task on, keeps clear alive until the check is
    // over.
    co_return co_await checkingOnce(self);
}

// One full pass: fetch the manifest, choose an entry, download, unseal, compare the checksum,
// open, check the pack's own data, cache, then install or park. Each step that fails ends the pass
// before the cache or the active pack is touched, except the cache write, whose failure is only
// logged.
Task<PackUpdater::Outcome> PackUpdater::checkingOnce(std::shared_ptr<PackUpdater> self) {
    const Environment& environment = self->environment_;
    if (!environment.isSignedIn() || !environment.accountManifestURL) co_return Outcome::of(Kind::signedOut);

    Manifest manifest;
    try {
        const Bytes body = co_await self->fetch(*environment.accountManifestURL, kManifestMaximumSize);
        manifest = Manifest::read(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        co_return self->failed("manifest of the account not read", error);
    }

    // Read after the manifest has arrived, since the active pack may have changed during the wait.
    // A pending pack takes precedence, so that the same version is not fetched twice.
    const std::shared_ptr<const LanguagePack> current = self->pending_ ? self->pending_ : environment.active();
    // Both lists point into manifest.packs, which must therefore stay unchanged while they are in
    // use.
    std::vector<const Manifest::Entry*> candidates;
    std::vector<const Manifest::Entry*> listed;
    for (const auto& entry : manifest.packs) {
        if (!usable(entry, current->id, environment.appVersion, self->withdrawn_)) continue;
        listed.push_back(&entry);
        if (LanguagePack::isOrdered(current->version, entry.version)) candidates.push_back(&entry);
    }
    // With 2.1 in use and 2.0, 2.2 and 2.3 listed, the candidates are 2.2 and 2.3, and 2.3 is
    // chosen.
    const Manifest::Entry* chosen = highest(candidates);
    bool realigning = false;
    if (!chosen) {
        // Without a newer entry, going back is open to downloaded packs only. With a downloaded
        // 2.1 and nothing above 2.0 listed, top is 2.0 and the check realigns to it; if 2.1 is
        // still listed, top equals the current version and nothing happens. An empty list gives no
        // top and also changes nothing.
        if (current->source != LanguagePack::Source::downloaded) co_return Outcome::of(Kind::upToDate);
        const Manifest::Entry* top = highest(listed);
        if (!top || !LanguagePack::isOrdered(top->version, current->version)) co_return Outcome::of(Kind::upToDate);
        self->log("Language pack " + current->version + " is not this computer's channel's (it lists " + top->version +
                  " at most): switching to " + top->version);
        chosen = top;
        realigning = true;
    }
    const Manifest::Entry entry = *chosen;
    const std::string notInstalled = entry.version + " not installed";

    const auto address = net::resolveAddress(*self->channelManifestURL(), entry.url);
    if (!address) {
        const std::string text = "Language pack " + entry.version + " not downloaded: bad url " + entry.url;
        self->log(text);
        co_return Outcome::failed(text);
    }

    Bytes downloaded;
    try {
        downloaded = co_await self->fetch(*address, LanguagePackFile::kMaximumSize);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        co_return self->failed(notInstalled, error);
    }

    Bytes unsealed;
    try {
        std::optional<std::string> token;
        const std::string_view magic = LanguagePackFile::deviceSealMagic;
        // The length is compared first because std::equal reads as many bytes as the magic has.
        // Only a file that starts with the magic costs a token lookup.
        const bool sealed = downloaded.size() >= magic.size() &&
                            std::equal(magic.begin(), magic.end(), downloaded.begin(),
                                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
        if (sealed && environment.authorization) {
            token = co_await background([&] { return environment.authorization(); });
        }
        unsealed = LanguagePackFile::unsealForDevice(downloaded, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        co_return self->failed(notInstalled, error);
    }

    // The manifest's checksum is that of the published file, so it is taken over the unsealed
    // bytes; the bytes of a sealed download would not match it. hex writes small letters, hence
    // the lowering of the manifest's text.
    if (hex(crypto::sha256(unsealed)) != lowerAscii(entry.sha256)) {
        const std::string text = "Language pack " + entry.version + " not installed: sha256 mismatch";
        self->log(text);
        co_return Outcome::failed(text);
    }

    std::shared_ptr<const LanguagePack> pack;
    try {
        pack = std::make_shared<const LanguagePack>(
            LanguagePackFile::open(unsealed, environment.publicKey, environment.key), LanguagePack::Source::downloaded);
    } catch (const std::exception& error) {
        co_return self->failed(notInstalled, error);
    }

    // Judges the opened pack by its own id and versions, as the manifest entry could say something
    // else. Normally it must be newer than the current one. When realigning it may be lower or
    // higher but not equal: with 2.1 in use, a pack 2.0 passes and another 2.1 does not.
    const bool qualifies = pack->id == current->id &&
                           !LanguagePack::isOrdered(environment.appVersion, pack->minAppVersion) &&
                           (realigning ? current->source == LanguagePack::Source::downloaded &&
                                             (LanguagePack::isOrdered(pack->version, current->version) ||
                                              LanguagePack::isOrdered(current->version, pack->version))
                                       : LanguagePack::isOrdered(current->version, pack->version));
    if (!qualifies) {
        const std::string text = "Language pack " + pack->version + " not installed: not a newer " + current->id +
                                 " for app " + environment.appVersion;
        self->log(text);
        co_return Outcome::failed(text);
    }

    try {
        files::createFolder(self->cacheDirectory_);
        // Stores the bytes as received, not the unsealed ones, because openCached unseals on
        // reading. Writing comes before the session test, so a pack still waiting for Stop when
        // the application quits can be restored by loadCache.
        files::writeAtomically(self->cacheFile(pack->id),
                               std::string_view(reinterpret_cast<const char*>(downloaded.data()), downloaded.size()));
    } catch (const std::exception& error) {
        self->log("Language pack " + pack->version + " not cached (" + describe(error) + "); used until quit");
    }

    // Captions may have started during the download, after the guard in checking had passed.
    // Whether the pack realigns is kept beside it, since installPending must tell install the
    // same.
    if (self->sessionActive_) {
        self->pending_ = pack;
        self->pendingRealigns_ = realigning;
        self->log("Language pack " + pack->version + " downloaded; installs after Stop");
        co_return Outcome::deferred(pack->version);
    }
    // The pack just verified takes the place of any pending one. If install declines it, the
    // answer is upToDate and not a failure.
    self->pending_.reset();
    if (!environment.install(*pack, realigning)) co_return Outcome::of(Kind::upToDate);
    self->log("Language pack installed: " + pack->summary());
    co_return Outcome::installed(pack->version);
}

void PackUpdater::checkFromMenu() { spawn(*environment_.executor, showingCheck(shared_from_this())); }

Task<void> PackUpdater::showingCheck(std::shared_ptr<PackUpdater> self) {
    const Outcome outcome = co_await self->check();
    // The active version is read after the check, so the alert names the pack in use now.
    if (self->environment_.alert) self->environment_.alert(message(outcome, self->environment_.active()->version));
}

// The text of a failed outcome carries no closing full stop; it is added here. There is no default
// case, and the empty message at the end serves only a value outside the enumeration.
PackUpdater::Message PackUpdater::message(const Outcome& outcome, const std::string& active) {
    switch (outcome.kind) {
        case Kind::installed:
            return {"Language pack updated", "Cantavo now corrects captions with language pack " + outcome.text + "."};
        case Kind::deferred:
            return {"Language pack downloaded", "Language pack " + outcome.text +
                                                    " is installed when you press Stop, so the rules never change "
                                                    "during a session."};
        case Kind::failed:
            return {"The language pack was not updated",
                    outcome.text + ". Captions keep using language pack " + active + "."};
        case Kind::notConfigured:
            return {"Language pack updates are off", "This copy of Cantavo does not check for language packs."};
        case Kind::offline:
            return {"This computer is offline",
                    "Connect to the internet and check again. Captions keep using language pack " + active + "."};
        case Kind::waitingForStop:
            return {"Captions are running", "Language packs update between sessions. Check again after Stop."};
        case Kind::upToDate:
            return {"The language pack is up to date", "This computer has the newest language pack, " + active + "."};
        case Kind::signedOut:
            return {"Sign in for language pack updates",
                    "Language packs come with your Cantavo account. Sign in in Settings \u203a Account. Captions keep "
                    "using language pack " +
                        active + "."};
    }
    return {};
}

}  // namespace cantavo
