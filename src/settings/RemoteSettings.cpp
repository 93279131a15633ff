/*
 * Fetches a signed settings file, verifies it, keeps the newest version and hands its contents to
 * the rest of the application. A file from the cache or the network passes through read, which
 * checks the signature before looking at the payload, and then through adopt, which updates the
 * state, emits changed and calls apply. Settings that arrive while a session runs wait in pending_
 * until it ends. The state has no locks and belongs to the main executor; only the transfer runs
 * on a thread of its own. applyToApp carries settings over to the pack updater, the active pack
 * and the application updater.
 */
#include "settings/RemoteSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "core/Base64.h"
#include "core/Check.h"
#include "core/Files.h"
#include "core/JsonReader.h"
#include "core/Settings.h"
#include "core/WebAddress.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"
#include "platform/crypto/Crypto.h"
#include "platform/net/HttpClient.h"
#include "settings/PackUpdater.h"

namespace cantavo {
namespace {

using json = nlohmann::json;
using Kind = RemoteSettings::Failure::Kind;

RemoteSettings::Failure unreadable() { return RemoteSettings::Failure(Kind::unreadable); }

std::string describe(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

// A member that may be absent; null counts as absent.
const json* optionalMember(const json& object, const char* key) {
    // Returns a pointer into the object, valid only as long as the JSON value lives.
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text(const json& value) {
    if (!value.is_string()) throw unreadable();
    return value.get<std::string>();
}

// One member of the wrong type refuses the whole payload, so settings are never half applied. Only
// "version" is required; members not named here are ignored, and an absent one stays an empty
// optional, distinct from an empty list or map.
RemoteSettings::Settings settingsOf(const json& payload) {
    if (!payload.is_object()) throw unreadable();
    RemoteSettings::Settings settings;
    auto version = payload.find("version");
    // The library counts signed and unsigned whole numbers as integers, but not 3.0, which is
    // refused.
    if (version == payload.end() || !version->is_number_integer()) throw unreadable();
    // A value above INT64_MAX would turn negative in the conversion below and rank under all
    // earlier versions, so 9223372036854775808 is refused.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw unreadable();
    settings.version = version->get<std::int64_t>();
    if (const json* minimum = optionalMember(payload, "minAppVersion")) settings.minAppVersion = text(*minimum);
    if (const json* packs = optionalMember(payload, "withdrawnPacks")) {
        if (!packs->is_array()) throw unreadable();
        std::vector<std::string> list;
        for (const auto& pack : *packs) list.push_back(text(pack));
        settings.withdrawnPacks = std::move(list);
    }
    if (const json* message = optionalMember(payload, "message")) {
        if (!message->is_object()) throw unreadable();
        const json* id = optionalMember(*message, "id");
        const json* body = optionalMember(*message, "text");
        // A message needs its id, by which a dismissal is remembered, and its text; only the link
        // may be missing.
        if (!id || !body) throw unreadable();
        RemoteSettings::Settings::Message shown{text(*id), text(*body), std::nullopt};
        if (const json* url = optionalMember(*message, "url")) shown.url = text(*url);
        settings.message = std::move(shown);
    }
    if (const json* flags = optionalMember(payload, "flags")) {
        if (!flags->is_object()) throw unreadable();
        std::map<std::string, bool> map;
        for (const auto& [name, value] : flags->items()) {
            if (!value.is_boolean()) throw unreadable();
            map[name] = value.get<bool>();
        }
        settings.flags = std::move(map);
    }
    return settings;
}

// A missing member, one that is not a text and invalid Base64 all end in the same unreadable
// failure.
std::vector<std::uint8_t> decoded(const json& file, const char* key) {
    auto it = file.find(key);
    if (it == file.end() || !it->is_string()) throw unreadable();
    auto bytes = base64::decodeStrict(it->get_ref<const std::string&>());
    if (!bytes) throw unreadable();
    return std::move(*bytes);
}

}  // namespace

// As check() and start() rely on shared_from_this() and weak_from_this(), an instance has to be
// owned by a shared_ptr; the private constructor leaves this as the way to get one.
std::shared_ptr<RemoteSettings> RemoteSettings::make(Environment environment) {
    return std::shared_ptr<RemoteSettings>(new RemoteSettings(std::move(environment)));
}

RemoteSettings::RemoteSettings(Environment environment) : environment_(std::move(environment)) {
    CANTAVO_VERIFY(environment_.executor != nullptr);
}

std::optional<std::string> RemoteSettings::configuredURL(const AppProperties& properties) {
    auto value = properties.string(kURLProperty);
    if (!value || !WebAddress::parse(*value)) return std::nullopt;
    return value;
}

// The signature covers the decoded payload bytes, not the JSON around them, so those exact bytes
// are verified and only then parsed. An Ed25519 public key has 32 bytes; a configured key of
// another length gives unreadable, while a signature that does not match gives badSignature.
RemoteSettings::Settings RemoteSettings::read(std::string_view data, std::string_view publicKey) {
    const json file = readJson(data);
    if (file.is_discarded() || !file.is_object()) throw unreadable();
    const auto payload = decoded(file, "payload");
    const auto signature = decoded(file, "signature");
    const auto key = base64::decodeStrict(publicKey);
    if (!key || key->size() != 32) throw unreadable();
    if (!crypto::verifyEd25519(*key, payload, signature)) throw Failure(Kind::badSignature);
    const json settings = readJson(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (settings.is_discarded()) throw unreadable();
    return settingsOf(settings);
}

void RemoteSettings::log(const std::string& line) const {
    if (environment_.log) environment_.log(line);
}

// The cached file is verified again like a fresh one and adopted first, so known settings hold
// before the network answers, and also when no address is configured.
void RemoteSettings::start() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (auto cached = files::readIfPresent(environment_.cacheFile)) {
        try {
            adopt(read(*cached, environment_.publicKey));
        } catch (const Failure& failure) {
            log("Remote settings in the cache not used (" + failure.description() + ")");
        }
    }
    if (!environment_.url) return;
    spawn(*environment_.executor, check());
    if (environment_.addOnlineAction) {
        // The weak pointer lets the settings go away while the action stays registered.
        environment_.addOnlineAction([weak = weak_from_this(), executor = environment_.executor] {
            if (auto self = weak.lock()) spawn(*executor, self->check());
        });
    }
}

Task<void> RemoteSettings::check() { return checking(shared_from_this()); }

Task<void> RemoteSettings::checking(std::shared_ptr<RemoteSettings> self) {
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    const Environment& environment = self->environment_;
    // Offline, unconfigured or already checking ends quietly. The flag is set without a suspension
    // after this test, so two checks cannot overlap on the executor.
    if (!environment.url || (environment.isOnline && !environment.isOnline()) || self->checking_) co_return;
    self->checking_ = true;
    // Resets the flag on each exit from the coroutine, exceptions included; otherwise no later
    // check would run.
    struct Clear {
        RemoteSettings& settings;
        ~Clear() { settings.checking_ = false; }
    } clear{*self};

    net::HttpRequest request;
    request.url = *environment.url;
    request.maxBytes = kMaximumSize;
    // The thread reads the request and the client in this frame, which waits for it.
    const net::HttpClient& session = *environment.session;
    net::HttpReply reply;
    try {
        reply = co_await onOwnThread([&](const std::atomic<bool>& cancel) { return session.send(request, &cancel); });
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        self->log("Remote settings not used (" + describe(error) + ")");
        co_return;
    }
    if (reply.status < 200 || reply.status > 299) {
        // Nothing published is no failure.
        if (reply.status != 404) self->log("Remote settings not read (HTTP " + std::to_string(reply.status) + ")");
        co_return;
    }
    Settings settings;
    try {
        settings = read(reply.body, environment.publicKey);
    } catch (const Failure& failure) {
        self->log("Remote settings not used (" + failure.description() + ")");
        co_return;
    }
    // Pending settings are newer than the current ones, so they are the measure when present. With
    // version 7 known, a reply with 7 or 6 is ignored and 8 is taken; an older signed file thus
    // cannot replace a newer one here.
    const std::optional<Settings>& known = self->pending_ ? self->pending_ : self->current_;
    if (known && known->version >= settings.version) co_return;
    // The reply is stored unchanged, signature included, because start verifies it again. Storing
    // it before the session test means that settings still pending at quit are adopted at the next
    // launch. A failed write is logged and the settings are used all the same.
    try {
        files::createFolder(environment.cacheFile.parent_path());
        files::writeAtomically(environment.cacheFile, reply.body);
    } catch (const std::exception& error) {
        self->log("Remote settings " + std::to_string(settings.version) + " not cached (" + describe(error) + ")");
    }
    if (self->sessionActive_) self->pending_ = std::move(settings);
    else self->adopt(settings);
}

// The members are set before changed is emitted, so that listeners see the new message and
// updateRequired_ together. apply comes last, after the listeners.
void RemoteSettings::adopt(const Settings& settings) {
    current_ = settings;
    std::vector<std::string> dismissed;
    if (environment_.defaults) dismissed = environment_.defaults->stringList(kShownMessagesKey).value_or(dismissed);
    message_ = settings.message;
    // A message whose id was dismissed stays hidden when the same settings are adopted again; one
    // with a new id is shown.
    if (message_ && std::find(dismissed.begin(), dismissed.end(), message_->id) != dismissed.end()) message_.reset();
    // Without a minimum no update is required, and an application exactly at the minimum is not
    // too old.
    updateRequired_ =
        settings.minAppVersion && LanguagePack::isOrdered(environment_.appVersion, *settings.minAppVersion);
    const bool beta = isBeta();
    std::string line = "Remote settings " + std::to_string(settings.version) + " in effect";
    if (beta) line += "; beta channel";
    if (updateRequired_) line += "; this app is too old";
    log(line);
    changed.emit();
    if (environment_.apply) environment_.apply(settings, beta);
}

void RemoteSettings::setSessionActive(bool active) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    const bool ended = sessionActive_ && !active;
    // Stored before the check below, which would otherwise put its result into pending_ although
    // the session has ended.
    sessionActive_ = active;
    if (!ended) return;
    if (pending_) {
        // Moved out and cleared before adopt runs, so listeners find nothing pending, and the
        // check that follows compares with current_.
        Settings settings = std::move(*pending_);
        pending_.reset();
        adopt(settings);
    }
    spawn(*environment_.executor, check());
}

// Flags can only switch something off: with "a" set to false, allows("a") is false, while a name
// not listed is allowed, as is every name when no settings or no flags are known.
bool RemoteSettings::allows(std::string_view flag) const {
    if (!current_ || !current_->flags || current_->flags->empty()) return true;
    auto it = current_->flags->find(std::string(flag));
    return it == current_->flags->end() || it->second;
}

// The id is added to the stored list, which adopt consults, so the message stays away after a
// restart too. Without defaults it is hidden only until settings are adopted again.
void RemoteSettings::dismissMessage() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (!message_) return;
    if (environment_.defaults) {
        auto dismissed = environment_.defaults->stringList(kShownMessagesKey).value_or(std::vector<std::string>{});
        dismissed.push_back(message_->id);
        environment_.defaults->setStringList(kShownMessagesKey, dismissed);
    }
    message_.reset();
    changed.emit();
}

void RemoteSettings::applyBeta() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Before any settings were adopted, empty ones are passed, so the channel choice still takes
    // effect.
    if (environment_.apply) environment_.apply(current_.value_or(Settings{}), isBeta());
}

// The withdrawn set is replaced as a whole, so settings without a list clear it. It is stored
// before dropWithdrawn, which reads it, and before the check, which must not choose a withdrawn
// entry.
void RemoteSettings::applyToApp(const Settings& settings, bool isBeta, const Application& application) {
    std::set<std::string> withdrawn;
    if (settings.withdrawnPacks) withdrawn.insert(settings.withdrawnPacks->begin(), settings.withdrawnPacks->end());
    if (application.packUpdater) {
        application.packUpdater->setWithdrawn(withdrawn);
        application.packUpdater->dropWithdrawn();
    }
    if (application.packs) {
        if (auto pack = application.packs->withdraw(withdrawn); pack && application.log)
            application.log("Language pack " + pack->version + " was withdrawn; using " +
                            application.packs->current()->summary());
    }
    bool betaChanged = false;
    if (application.packUpdater) {
        // Compared before setBeta overwrites the old value.
        betaChanged = application.packUpdater->beta() != isBeta;
        application.packUpdater->setBeta(isBeta);
    }
    if (application.setAppUpdaterBeta) application.setAppUpdaterBeta(isBeta);
    // Runs after the channel is set, as the check resolves pack addresses against it. It is needed
    // when the channel changed or when a pack may have been withdrawn and wants a successor; with
    // the same channel and no withdrawn packs no check is started.
    if (application.packUpdater && application.executor && (betaChanged || !withdrawn.empty()))
        spawn(*application.executor, application.packUpdater->check());
    if (settings.minAppVersion && LanguagePack::isOrdered(application.appVersion, *settings.minAppVersion) &&
        application.requestUpdateCheck)
        application.requestUpdateCheck();
}

}  // namespace cantavo
