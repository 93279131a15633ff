#pragma once
// This computer's choices: what the people at it agreed to (sharing usage data, sending session
// logs, sending whole sessions for correction on their own) and what the publisher's service
// decided for it (beta remote settings, whether it takes sessions at all). At the moment something
// is about to be sent it answers whether it may be, and if not, why. The consents are told to the
// service through its hello, so that both sides agree.
//
// Main executor only; the injected functions are called there. Each consent is stored the moment
// it changes, and a change starts telling the service (tells may overlap; the last to finish wins).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "service/PublisherChoices.h"

namespace cantavo {

class ApiClient;
class Settings;

class MacChoices : public std::enable_shared_from_this<MacChoices> {
public:
    // Whether sessions go for correction on their own when they stop.
    enum class AutoSend { allowed, declined, notAsked };

    // The consents as last told to the service.
    struct Said {
        bool usageData = true;
        bool sessionLogs = false;  // an undecided choice is told as false
        AutoSend autoSend = AutoSend::notAsked;
        bool operator==(const Said&) const = default;
        // {"usageData", "sessionLogs", "autoSend"}: the hello's body and the stored record.
        nlohmann::json body() const;
        // The stored record; none unless all three members are there and of their kinds.
        static std::optional<Said> fromJson(const nlohmann::json& value);
    };

    // Whether something may be sent; exactly one case means yes, the others say why not.
    enum class Answer {
        switchedOffRemotely,
        signedOut,
        privacyNotAgreed,
        turnedOff,
        undecided,
        notOffered,
        declined,
        notAsked,
        subtitlesOff,
        yes,
    };

    // Tells the service the consents; answers the publisher's choices when the reply has them.
    using Hello = std::function<Task<std::optional<PublisherChoices>>(Said said)>;

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        std::function<bool(std::string_view flag)> remoteAllows;  // "usageData", "logUpload"
        std::function<bool()> signedIn;
        std::function<bool()> privacyAccepted;
        Hello hello;
        std::function<void(bool beta)> betaChanged;
        std::function<void(const std::string& line)> log;
    };

    static constexpr const char* kSharesUsageKey = "shareUsageData";
    static constexpr const char* kSessionLogsKey = "uploadSessionLogs";
    static constexpr const char* kAutoSendKey = "autoSendSessionsAllowed";
    static constexpr const char* kAskedOnceKey = "autoSendQuestionShown";
    static constexpr const char* kPublisherKey = "publisherMacChoices";
    static constexpr const char* kSaidKey = "macChoicesSaid";

    // Reads the stored values; a value of the wrong kind, or JSON that does not decode, is absent.
    static std::shared_ptr<MacChoices> make(Environment environment);
    MacChoices(const MacChoices&) = delete;
    MacChoices& operator=(const MacChoices&) = delete;

    // The hello of the service client, keeping only the publisher's choices of its reply.
    static Hello helloThrough(const ApiClient& api);

    // ---- The three questions
    Answer usage() const;
    Answer sessionFiles() const;
    // Whether a session that saves subtitles (or not) goes for correction on its own when it stops;
    // the session's input does not change the answer.
    Answer autoSends(bool savesSubtitles) const;

    // ---- Consents: each setter stores a change and starts telling the service.
    bool sharesUsage() const { return sharesUsage_; }
    const std::optional<bool>& sessionLogs() const { return sessionLogs_; }
    AutoSend autoSend() const { return autoSend_; }
    void setSharesUsage(bool value);
    void setSessionLogs(std::optional<bool> value);
    void setAutoSend(AutoSend value);
    bool sendsSessionLogs() const { return sessionLogs_ == true; }
    void setSendsSessionLogs(bool value) { setSessionLogs(value); }
    // Sessions go for correction: allowed; declined no; never answered, once the question was
    // shown (not answering counts as allowing).
    bool uploadsSessions() const;
    // The Settings window's switch: sets the answer and logs it.
    void setUploadsSessions(bool value);

    bool askedOnce() const { return askedOnce_; }
    const std::optional<PublisherChoices>& publisher() const { return publisher_; }
    Said said() const;
    // The main window asks whether sessions go for correction.
    bool asksOperator() const;
    // What the service was last told differs from the consents now, or nothing was told.
    bool needsTelling() const;

    // The main window showed the question.
    void questionShown();
    // Tells the service the consents: nothing while signed out or before the privacy agreement.
    Task<void> tell();
    // The publisher's choices from a reply.
    void received(const PublisherChoices& choices);

    // After any value changed.
    Signal<> changed;

    static std::string_view rawValue(AutoSend value);
    static std::optional<AutoSend> autoSendFromRaw(std::string_view raw);

private:
    explicit MacChoices(Environment environment);
    static Task<void> telling(std::shared_ptr<MacChoices> self);
    void startTelling();
    bool consents() const { return uploadsSessions(); }
    void log(const std::string& line) const;

    Environment environment_;
    Settings& defaults_;
    bool sharesUsage_ = true;
    std::optional<bool> sessionLogs_;
    AutoSend autoSend_ = AutoSend::notAsked;
    bool askedOnce_ = false;
    std::optional<PublisherChoices> publisher_;
    TaskHandle<void> telling_;
    // What a tell on its way to the service says.
    std::optional<Said> saying_;
};

}  // namespace cantavo
