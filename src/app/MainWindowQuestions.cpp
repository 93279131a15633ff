#include "app/MainWindowQuestions.h"

namespace cantavo::mainwindow {
namespace {

class StandIn final : public WindowServices {
public:
    StandIn(std::function<std::string(const std::string&)> groupName, std::function<bool(bool)> wantsSignIn)
        : groupName_(std::move(groupName)), wantsSignIn_(std::move(wantsSignIn)) {}
    std::optional<std::string> waitingText(bool, bool) const override { return std::nullopt; }
    std::optional<std::string> lastUploadMessage() const override { return std::nullopt; }
    bool lastUploadMessageIsFailure() const override { return false; }
    void clearUploadMessage() override {}
    bool online() const override { return true; }
    std::optional<RemoteMessage> remoteMessage() const override { return std::nullopt; }
    bool updateRequired() const override { return false; }
    void dismissRemoteMessage() override {}
    void checkForUpdates() override {}
    std::optional<std::string> updateVersion() const override { return std::nullopt; }
    bool installStarted() const override { return false; }
    std::optional<Date> installsAt() const override { return std::nullopt; }
    void restartNow() override {}
    bool asksOperator() const override { return false; }
    void answerSending(SendChoice) override {}
    void questionShown() override {}
    AutoSendAnswer autoSends(InputMode, bool) const override { return AutoSendAnswer::notOffered; }
    bool reminderShows() const override { return false; }
    void answerReminder(ReminderAnswer, Date) override {}
    // Returning the current policy version makes agreed() hold, so the privacy sheet stays closed
    // and does not block the reminder.
    std::optional<std::string> acceptedPrivacyVersion() const override { return std::string(PrivacyPolicy::version); }
    bool wantsSignIn(bool sessionRunning) const override { return wantsSignIn_ && wantsSignIn_(sessionRunning); }
    std::string groupName(const std::string& groupID) const override {
        return groupName_ ? groupName_(groupID) : groupID;
    }
    void reportProblem() override {}

private:
    std::function<std::string(const std::string&)> groupName_;
    std::function<bool(bool)> wantsSignIn_;
};

// A missing acceptance compares unequal to the version, so it counts as not agreed, just as an
// older accepted version does.
bool agreed(const QuestionFacts& facts) { return facts.acceptedPrivacyVersion == std::string(PrivacyPolicy::version); }

}  // namespace

std::unique_ptr<WindowServices> WindowServices::standIn(std::function<std::string(const std::string&)> groupName,
                                                        std::function<bool(bool)> wantsSignIn) {
    return std::make_unique<StandIn>(std::move(groupName), std::move(wantsSignIn));
}

bool asksAboutSessions(const QuestionFacts& facts) {
    return facts.asksOperator && !facts.running && !facts.subtitleError;
}

// The reminder gives way to nearly everything else: of the other alerts, only the prep question
// can be open along with it. It tests the idle form of the sign-in prompt, whereas sheet() uses
// the answer for the session as it is.
bool reminderOpen(const QuestionFacts& facts) {
    return facts.reminderShows && !facts.running && !facts.worshipOn && facts.playlistEmpty && !facts.subtitleError &&
           !facts.prepAfterGroupChange && !facts.updatePromptVersion && !facts.asksOperator && agreed(facts) &&
           !facts.wantsSignInIdle;
}

std::vector<Alert> openAlerts(const QuestionFacts& facts) {
    std::vector<Alert> open;
    if (asksAboutSessions(facts)) open.push_back(Alert::sessionsForCorrection);
    if (reminderOpen(facts)) open.push_back(Alert::sendLogsReminder);
    // The prompt version may stay set while a session runs or a subtitle error stands; the alert
    // is only held back and returns when both are over.
    if (facts.updatePromptVersion && !facts.running && !facts.subtitleError) open.push_back(Alert::updateReady);
    if (facts.prepAfterGroupChange) open.push_back(Alert::keepSermonPrep);
    if (facts.subtitleError) open.push_back(Alert::subtitleNotSaved);
    if (facts.prepQuestion) open.push_back(Alert::prepQuestion);
    return open;
}

Sheet sheet(const QuestionFacts& facts) {
    // Agreement comes before sign-in, so a sign-in that is due waits until the current policy is
    // accepted.
    if (!agreed(facts)) return Sheet::privacyAgreement;
    return facts.wantsSignInNow ? Sheet::signIn : Sheet::none;
}

std::vector<StatusRow> statusRows(const StatusFacts& facts, const std::string& locale) {
    using Kind = StatusRow::Kind;
    std::vector<StatusRow> rows;
    if (facts.crashNotice) rows.push_back({Kind::crashNotice, *facts.crashNotice});
    if (!facts.statusMessage.empty()) rows.push_back({Kind::status, facts.statusMessage});
    if (facts.restartNotice) rows.push_back({Kind::restart, *facts.restartNotice});
    if (facts.waitingUploads) rows.push_back({Kind::waitingUploads, *facts.waitingUploads});
    // A failed upload is kept off the bar during a session and appears once it stops; a successful
    // one shows at any time.
    if (facts.uploadMessage && !(facts.running && facts.uploadMessageIsFailure))
        rows.push_back({Kind::uploadMessage, *facts.uploadMessage});
    if (facts.updateRequired) rows.push_back({Kind::unsupported, kUnsupportedVersion});
    if (facts.remoteMessage) {
        std::optional<std::string> link;
        const auto& url = facts.remoteMessage->url;
        // An address without "://" or with a space in it gives no link, but the message text still
        // gets its row.
        if (url && url->find("://") != std::string::npos && url->find(' ') == std::string::npos) link = url;
        rows.push_back({Kind::remoteMessage, facts.remoteMessage->text, link});
    }
    if (facts.updateVersion)
        rows.push_back({Kind::update, updateStatusText(*facts.updateVersion, facts.installStarted, facts.running,
                                                       facts.installsAt, locale)});
    if (!facts.diagnostics.empty()) rows.push_back({Kind::diagnostics, facts.diagnostics});
    return rows;
}

// The default locale is enough here, since it affects only the wording of a row and not whether
// the row exists.
bool statusBarShown(const StatusFacts& facts) { return !statusRows(facts).empty(); }

bool UpdateOffer::offer(const std::optional<std::string>& version, bool running, bool installStarted) {
    // A refusal leaves `asked_` untouched, so a version that arrives during a session is offered
    // on a later call. After an offer, closed() clears only the prompt: the same version is then
    // refused, while a different one opens the alert again.
    if (!version || running || installStarted || asked_ == version) return false;
    asked_ = version;
    prompt_ = version;
    return true;
}

}  // namespace cantavo::mainwindow
