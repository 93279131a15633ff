#pragma once
// When the main window asks its questions and what its status bar says, apart from the toolkit:
// the conditions of its six alerts and its sheet, the rows of the status bar, and the offer of a
// downloaded update (once per version and window, never during a session). The services these
// read that this build does not have (the upload queue's texts, the publisher's remote settings,
// the application update, the privacy agreement, the sign-in prompt, the send-logs reminder and
// this computer's sending choices) come through `WindowServices`; `WindowServices::standIn()`
// answers for all of them: nothing waits, nothing is asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowTexts.h"
#include "core/Signal.h"
#include "core/Time.h"
#include "uploads/PrivacyAgreement.h"

namespace cantavo::mainwindow {

class WindowServices {
public:
    struct RemoteMessage {
        std::string id;
        std::string text;
        std::optional<std::string> url;
    };
    enum class SendChoice { allowed, declined };
    enum class ReminderAnswer { turnOn, notNow, dontAskAgain };

    virtual ~WindowServices() = default;

    // Upload queue
    virtual std::optional<std::string> waitingText(bool online, bool sessionRunning) const = 0;
    virtual std::optional<std::string> lastUploadMessage() const = 0;
    virtual bool lastUploadMessageIsFailure() const = 0;
    virtual void clearUploadMessage() = 0;
    // Connectivity: connected and requests not failing.
    virtual bool online() const = 0;
    // Remote settings
    virtual std::optional<RemoteMessage> remoteMessage() const = 0;
    virtual bool updateRequired() const = 0;
    virtual void dismissRemoteMessage() = 0;
    virtual void checkForUpdates() = 0;
    // A downloaded application update
    virtual std::optional<std::string> updateVersion() const = 0;
    virtual bool installStarted() const = 0;
    virtual std::optional<Date> installsAt() const = 0;
    virtual void restartNow() = 0;
    // This computer's choices about sending sessions for correction
    virtual bool asksOperator() const = 0;
    virtual void answerSending(SendChoice choice) = 0;
    virtual void questionShown() = 0;
    virtual AutoSendAnswer autoSends(InputMode input, bool savesSubtitles) const = 0;
    // The send-logs reminder
    virtual bool reminderShows() const = 0;
    virtual void answerReminder(ReminderAnswer answer, Date now) = 0;
    // The privacy agreement and the account
    virtual std::optional<std::string> acceptedPrivacyVersion() const = 0;
    virtual bool wantsSignIn(bool sessionRunning) const = 0;
    // Church groups
    virtual std::string groupName(const std::string& groupID) const = 0;
    virtual void reportProblem() = 0;

    // Any of the above changed: the window looks again.
    Signal<> changed;

    // Nothing waits, nothing was said, no update, nothing is asked, the agreement is accepted; the
    // names of church groups come from `groupName` (the id itself without one), and a sign-in is due
    // when `wantsSignIn` (given a session running) says so, never without it.
    static std::unique_ptr<WindowServices> standIn(std::function<std::string(const std::string&)> groupName = nullptr,
                                                   std::function<bool(bool sessionRunning)> wantsSignIn = nullptr);
};

// The window's questions, in the order they are attached.
enum class Alert {
    sessionsForCorrection,  // "Upload sessions for correction?"
    sendLogsReminder,       // "Help improve Cantavo"
    updateReady,
    keepSermonPrep,         // after a church group change
    subtitleNotSaved,
    prepQuestion,           // the old sermon prep at Start, on the top bar
};

enum class Sheet { none, privacyAgreement, signIn };

// What the questions are decided from.
struct QuestionFacts {
    bool running = false;
    bool worshipOn = false;
    bool playlistEmpty = true;
    bool subtitleError = false;
    bool prepAfterGroupChange = false;
    bool prepQuestion = false;
    std::optional<std::string> updatePromptVersion;
    bool asksOperator = false;
    bool reminderShows = false;
    std::optional<std::string> acceptedPrivacyVersion = std::string(PrivacyPolicy::version);
    bool wantsSignInIdle = false;  // the sign-in prompt as asked with no session running
    bool wantsSignInNow = false;   // the same, asked with the session as it is
};

bool asksAboutSessions(const QuestionFacts& facts);
bool reminderOpen(const QuestionFacts& facts);
// Every alert whose condition holds, in attach order. The window shows the first of them; the
// others wait behind it.
std::vector<Alert> openAlerts(const QuestionFacts& facts);
Sheet sheet(const QuestionFacts& facts);

// The status bar's rows, top to bottom; a row whose condition does not hold is absent.
struct StatusFacts {
    std::optional<std::string> crashNotice;
    std::string statusMessage;
    std::optional<std::string> restartNotice;
    std::optional<std::string> waitingUploads;
    std::optional<std::string> uploadMessage;
    bool uploadMessageIsFailure = false;
    bool updateRequired = false;
    std::optional<WindowServices::RemoteMessage> remoteMessage;
    std::optional<std::string> updateVersion;
    bool installStarted = false;
    std::optional<Date> installsAt;
    bool running = false;
    std::string diagnostics;
};
struct StatusRow {
    enum class Kind { crashNotice, status, restart, waitingUploads, uploadMessage, unsupported, remoteMessage, update,
                      diagnostics };
    Kind kind;
    std::string text;
    std::optional<std::string> link = std::nullopt;  // "More…" of the publisher's message
    bool operator==(const StatusRow&) const = default;
};
std::vector<StatusRow> statusRows(const StatusFacts& facts, const std::string& locale = "");
// Whether the window shows the bar at all.
bool statusBarShown(const StatusFacts& facts);
inline constexpr const char* kUnsupportedVersion =
    "This version of Cantavo is no longer supported. The update installs when you quit.";

// The update alert's version: each version is offered once per window, never while a session runs
// or an installation has started.
class UpdateOffer {
public:
    // Looks at the ready version; true when the alert opens now.
    bool offer(const std::optional<std::string>& version, bool running, bool installStarted);
    // The alert closed ("Restart Now" or "Later").
    void closed() { prompt_.reset(); }
    const std::optional<std::string>& promptVersion() const { return prompt_; }

private:
    std::optional<std::string> asked_;
    std::optional<std::string> prompt_;
};

}  // namespace cantavo::mainwindow
