/*
 * Holds the consents given on this computer and the publisher's choices, and answers from them
 * whether something may be sent. The constructor reads the stored values once; after that the
 * members are what counts, and each setter updates its member, stores it, emits `changed` and
 * starts a tell. telling() sends a snapshot of the consents through the injected hello, records it
 * under kSaidKey once the call succeeds, and passes any reply to received(). needsTelling()
 * compares that record with the present consents.
 */
#include "settings/MacChoices.h"

#include <nlohmann/json.hpp>

#include "core/Check.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "service/ApiClient.h"

namespace cantavo {
namespace {

using nlohmann::json;

// An absent key and bytes that are not JSON both give none, so callers need only one fallback.
std::optional<json> storedJson(const Settings& defaults, const char* key) {
    auto bytes = defaults.bytes(key);
    if (!bytes) return std::nullopt;
    json value = readJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (value.is_discarded()) return std::nullopt;
    return value;
}

void storeJson(Settings& defaults, const char* key, const json& value) {
    try {
        const std::string text = writeJson(value, {.sortKeys = true});
        defaults.setBytes(key, Settings::Bytes(text.begin(), text.end()));
    } catch (const Error&) {
        // A value that cannot be written as text clears the key, so an older value does not stay
        // behind and pass for the current one.
        defaults.remove(key);
    }
}

json publisherJson(const PublisherChoices& choices) {
    return {{"beta", choices.beta}, {"sendsSessions", choices.sendsSessions}};
}

const char* onOff(bool on) { return on ? "on" : "off"; }

// Rethrows the error to find out its type. Error is caught first so that its own description() is
// used even if it is also a std::exception.
std::string described(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// These texts go into the hello and the stored record. If one is changed, older records no longer
// decode and needsTelling() turns true.
std::string_view MacChoices::rawValue(AutoSend value) {
    switch (value) {
        case AutoSend::allowed: return "allowed";
        case AutoSend::declined: return "declined";
        case AutoSend::notAsked: return "notAsked";
    }
    return "notAsked";
}

std::optional<MacChoices::AutoSend> MacChoices::autoSendFromRaw(std::string_view raw) {
    // Searches through rawValue(), so the two directions cannot drift apart, but a new enumerator
    // has to be added to this list as well. The match is exact: "Allowed" gives none.
    for (AutoSend value : {AutoSend::allowed, AutoSend::declined, AutoSend::notAsked}) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

json MacChoices::Said::body() const {
    return {{"usageData", usageData}, {"sessionLogs", sessionLogs}, {"autoSend", std::string(rawValue(autoSend))}};
}

std::optional<MacChoices::Said> MacChoices::Said::fromJson(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto usage = value.find("usageData");
    auto logs = value.find("sessionLogs");
    auto autoSend = value.find("autoSend");
    if (usage == value.end() || !usage->is_boolean() || logs == value.end() || !logs->is_boolean() ||
        autoSend == value.end() || !autoSend->is_string())
        return std::nullopt;
    auto answer = autoSendFromRaw(autoSend->get_ref<const std::string&>());
    if (!answer) return std::nullopt;
    return Said{usage->get<bool>(), logs->get<bool>(), *answer};
}

// The constructor is private, so std::make_shared cannot reach it. A shared owner is required
// because tell() and startTelling() call shared_from_this().
std::shared_ptr<MacChoices> MacChoices::make(Environment environment) {
    return std::shared_ptr<MacChoices>(new MacChoices(std::move(environment)));
}

// `defaults` must be set, as it is dereferenced here, and environment_ has to stay declared before
// defaults_. `log` and `betaChanged` may be left empty; the other functions are called without a
// check.
MacChoices::MacChoices(Environment environment)
    : environment_(std::move(environment)), defaults_(*environment_.defaults) {
    CANTAVO_VERIFY(environment_.executor);
    // Settings read 0 and 1 as flags, as such stores do; any other kind counts as absent.
    sharesUsage_ = defaults_.boolValue(kSharesUsageKey).value_or(true);
    sessionLogs_ = defaults_.boolValue(kSessionLogsKey);
    // Only a given answer is stored, as a flag; a missing key leaves notAsked.
    if (auto allowed = defaults_.boolValue(kAutoSendKey)) autoSend_ = *allowed ? AutoSend::allowed : AutoSend::declined;
    askedOnce_ = defaults_.boolValue(kAskedOnceKey).value_or(false);
    if (auto stored = storedJson(defaults_, kPublisherKey)) publisher_ = PublisherChoices::fromJson(*stored);
}

MacChoices::Hello MacChoices::helloThrough(const ApiClient& api) {
    // Captures its own copy of the client. The coroutine reads that copy from the function object,
    // so the object must outlive the call; telling() sees to that by holding `self`, which owns
    // the environment.
    return [api](Said said) -> Task<std::optional<PublisherChoices>> {
        const ApiClient::Hello reply = co_await api.hello(said.body());
        co_return reply.publisher;
    };
}

void MacChoices::log(const std::string& line) const {
    if (environment_.log) environment_.log(line);
}

// ---- Questions

MacChoices::Answer MacChoices::usage() const {
    // The order decides which reason is given when several apply: with sharing turned off while
    // signed out, the answer is turnedOff.
    if (!sharesUsage_) return Answer::turnedOff;
    if (!environment_.remoteAllows("usageData")) return Answer::switchedOffRemotely;
    if (!environment_.signedIn()) return Answer::signedOut;
    if (!environment_.privacyAccepted()) return Answer::privacyNotAgreed;
    return Answer::yes;
}

MacChoices::Answer MacChoices::sessionFiles() const {
    if (!environment_.remoteAllows("logUpload")) return Answer::switchedOffRemotely;
    if (!environment_.signedIn()) return Answer::signedOut;
    // Reached only when signed in, so a choice never made reads as signedOut until then and as
    // undecided afterwards.
    if (!sessionLogs_) return Answer::undecided;
    return *sessionLogs_ ? Answer::yes : Answer::turnedOff;
}

MacChoices::Answer MacChoices::autoSends(bool savesSubtitles) const {
    if (!publisher_ || !publisher_->sendsSessions) return Answer::notOffered;
    if (autoSend_ == AutoSend::declined) return Answer::declined;
    // A refusal has already returned, so this catches only a question neither answered nor shown.
    // Once it was shown, silence passes as consent.
    if (!consents()) return Answer::notAsked;
    if (!environment_.signedIn()) return Answer::signedOut;
    if (!savesSubtitles) return Answer::subtitlesOff;
    return Answer::yes;
}

// ---- Consents

void MacChoices::setSharesUsage(bool value) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // An unchanged value stops here, so it causes no write, no signal and no call to the service.
    if (value == sharesUsage_) return;
    sharesUsage_ = value;
    defaults_.setBool(kSharesUsageKey, value);
    changed.emit();
    startTelling();
}

void MacChoices::setSessionLogs(std::optional<bool> value) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // None and false differ here although said() reports both as false: going from none to false
    // is stored and told, yet the message is the same as before.
    if (value == sessionLogs_) return;
    sessionLogs_ = value;
    if (value) defaults_.setBool(kSessionLogsKey, *value);
    else defaults_.remove(kSessionLogsKey);
    changed.emit();
    startTelling();
}

void MacChoices::setAutoSend(AutoSend value) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (value == autoSend_) return;
    autoSend_ = value;
    // Removing the key is how "not asked" is stored, matching what the constructor reads.
    if (value == AutoSend::notAsked) defaults_.remove(kAutoSendKey);
    else defaults_.setBool(kAutoSendKey, value == AutoSend::allowed);
    changed.emit();
    startTelling();
}

// For notAsked the result turns from false to true when questionShown() runs, while autoSend_ and
// what the service is told stay at notAsked.
bool MacChoices::uploadsSessions() const {
    switch (autoSend_) {
        case AutoSend::allowed: return true;
        case AutoSend::declined: return false;
        case AutoSend::notAsked: return askedOnce_;
    }
    return false;
}

void MacChoices::setUploadsSessions(bool value) {
    setAutoSend(value ? AutoSend::allowed : AutoSend::declined);
    log(value ? "Sending sessions for correction: allowed on this computer"
              : "Sending sessions for correction: not allowed on this computer");
}

MacChoices::Said MacChoices::said() const { return Said{sharesUsage_, sessionLogs_ == true, autoSend_}; }

bool MacChoices::asksOperator() const {
    // Looks at the answer and not at askedOnce_, so it stays true after the question was shown
    // until someone answers.
    return publisher_ && publisher_->sendsSessions && autoSend_ == AutoSend::notAsked;
}

bool MacChoices::needsTelling() const {
    auto stored = storedJson(defaults_, kSaidKey);
    if (!stored) return true;
    // A record that does not decode counts as nothing told.
    auto told = Said::fromJson(*stored);
    return !told || *told != said();
}

void MacChoices::questionShown() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Only the first showing is stored and logged. No tell is started, because Said does not carry
    // this flag.
    if (askedOnce_) return;
    askedOnce_ = true;
    defaults_.setBool(kAskedOnceKey, true);
    log("Upload sessions for correction: the question was shown (Allow is the default)");
    changed.emit();
}

// ---- Telling the service

void MacChoices::startTelling() {
    // An earlier tell is neither awaited nor cancelled: each stores what it said.
    telling_ = spawn(*environment_.executor, telling(shared_from_this()));
}

Task<void> MacChoices::tell() { return telling(shared_from_this()); }

// Static, with the owner passed by value, so the coroutine keeps the object alive while it waits
// for the reply.
Task<void> MacChoices::telling(std::shared_ptr<MacChoices> self) {
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    if (!self->environment_.signedIn() || !self->environment_.privacyAccepted()) co_return;
    // A snapshot: the consents may change during the wait, and the record must hold what was
    // really sent.
    const Said said = self->said();
    // A change and an explicit tell close together would say the same twice.
    if (self->saying_ == said) co_return;
    self->saying_ = said;
    std::optional<PublisherChoices> reply;
    std::exception_ptr failure;
    try {
        reply = co_await self->environment_.hello(said);
    } catch (const CancellationError&) {
        // Cleared only if it is still this tell's. If usage was sent as on and a change to off has
        // started a second tell, saying_ belongs to that one and goes on holding back its
        // duplicates.
        if (self->saying_ == said) self->saying_.reset();
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self->saying_ == said) self->saying_.reset();
    // A failure is logged and not tried again here. The old record stays, so needsTelling() still
    // reports a difference.
    if (failure) {
        self->log("Cantavo server not reached (" + described(failure) + ")");
        co_return;
    }
    // Stores the snapshot, not the present consents, so a change made during the wait still shows
    // up in needsTelling().
    storeJson(self->defaults_, kSaidKey, said.body());
    self->changed.emit();
    if (reply) self->received(*reply);
}

void MacChoices::received(const PublisherChoices& choices) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (publisher_ == choices) return;
    // Taken before publisher_ is replaced. No choices yet counts as beta off, so a first reply
    // with beta false is stored without calling betaChanged, while one with beta true calls it.
    const bool betaBefore = publisher_ && publisher_->beta;
    publisher_ = choices;
    storeJson(defaults_, kPublisherKey, publisherJson(choices));
    log(std::string("The publisher's choices for this computer: beta ") + onOff(choices.beta) + ", sending sessions " +
        onOff(choices.sendsSessions));
    changed.emit();
    if (choices.beta != betaBefore && environment_.betaChanged) environment_.betaChanged(choices.beta);
}

}  // namespace cantavo
