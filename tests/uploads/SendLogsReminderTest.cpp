/*
 * Checks when the question about sending session logs becomes due, when it stays away, and what
 * each answer stores, logs and sends. ReminderRig connects a reminder to the settings, choices and
 * uploader of LogsRig and records what the reminder sends and says. A test usually ends a session
 * through endAfter(), passes an answer to answered(), and then compares the stored keys with the
 * recorded lines and files. Times are passed in as arguments, so weeks go by without waiting.
 */
#include "uploads/SendLogsReminder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "uploads/LogsRig.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Answer = SendLogsReminder::Answer;

constexpr auto kDay = std::chrono::hours(24);

// The reminder over the rig's choices (session logs not decided), sending through its uploader.
struct ReminderRig : testing::LogsRig {
    // Read through a callback, so a test can change it after the reminder has been built.
    bool privacy = true;
    // What the reminder handed over, one list for each call; payloads() shows what the uploader
    // made of it.
    std::vector<std::vector<fs::path>> sent;
    std::vector<std::string> said;
    // Declared last so that it is destroyed first, while the lists its callbacks fill and the
    // base's settings and executor still exist.
    std::unique_ptr<SendLogsReminder> reminder;

    ReminderRig() : LogsRig(std::nullopt) {
        SendLogsReminder::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        environment.choices = choices;
        environment.privacyAccepted = [this] { return privacy; };
        environment.sendLastSession = [this](const std::vector<fs::path>& files) {
            sent.push_back(files);
            uploader->sendLastSession(files);
        };
        environment.log = [this](const std::string& line) { said.push_back(line); };
        reminder = std::make_unique<SendLogsReminder>(std::move(environment));
    }

    Date at(std::chrono::seconds offset) const { return Date(std::chrono::seconds(1'800'000'000)) + offset; }
    // Runs a whole session, start and end, with now as the moment it ended, and returns whether
    // the question is due afterwards. The start matters: it clears a question left from the
    // session before.
    bool endAfter(double lasted, Date now, bool quitting = false, std::vector<fs::path> files = {}) {
        reminder->sessionStarted();
        reminder->sessionEnded(lasted, quitting, files, now);
        return reminder->isDue();
    }
};

TEST(SendLogsReminder, IsDueOnlyAfterARealSessionThatDoesNotEndWithTheQuit) {
    ReminderRig rig;
    const Date now = rig.at(std::chrono::seconds(0));
    // The limit is inclusive: 179 is too short and 180 is enough, unless the session ended because
    // of the quit.
    EXPECT_FALSE(rig.endAfter(179, now));
    EXPECT_FALSE(rig.endAfter(180, now, true));
    EXPECT_TRUE(rig.endAfter(180, now));
    EXPECT_TRUE(rig.reminder->shows());
    // A new session takes the question away with the files.
    rig.reminder->sessionEnded(400, false, {"/x/a.log"}, now);
    rig.reminder->sessionStarted();
    EXPECT_FALSE(rig.reminder->isDue());
    EXPECT_TRUE(rig.reminder->endedFiles().empty());
    // Nothing is stored by asking.
    EXPECT_FALSE(rig.defaults->contains("sendLogsReminderLastAsked"));
}

TEST(SendLogsReminder, IsNeverDueWithoutThePrivacyAgreementSignedOutOrSwitchedOff) {
    const Date now = Date(std::chrono::seconds(1'800'000'000));
    ReminderRig noPrivacy;
    noPrivacy.privacy = false;
    EXPECT_FALSE(noPrivacy.endAfter(600, now));
    ReminderRig signedOut;
    signedOut.signedIn = false;
    EXPECT_FALSE(signedOut.endAfter(600, now));
    ReminderRig remote;
    remote.remoteAllows = false;
    EXPECT_FALSE(remote.endAfter(600, now));
    // A choice of off does not silence the question, just as an undecided one does not; a choice
    // of on does.
    ReminderRig turnedOff;
    turnedOff.choices->setSessionLogs(false);
    EXPECT_TRUE(turnedOff.endAfter(600, now));
    ReminderRig on;
    on.choices->setSessionLogs(true);
    EXPECT_FALSE(on.endAfter(600, now));
}

TEST(SendLogsReminder, LogsOnHideAQuestionThatIsDue) {
    ReminderRig rig;
    ASSERT_TRUE(rig.endAfter(600, rig.at(std::chrono::seconds(0))));
    rig.choices->setSessionLogs(true);
    // Turning logs on afterwards leaves isDue() as the session's end set it. shows() also takes
    // the current choice into account, so it is the one that tells whether the question is
    // visible.
    EXPECT_TRUE(rig.reminder->isDue());
    EXPECT_FALSE(rig.reminder->shows());
}

TEST(SendLogsReminder, NotNowThreeTimesAWeekApartAndThenNeverAgain) {
    ReminderRig rig;
    int changes = 0;
    auto watch = rig.reminder->isDueChanged().connect([&changes](bool) { ++changes; });
    Date now = rig.at(std::chrono::seconds(0));
    // The rounds fall on days 0, 7 and 14. A session 6 days and 23 hours after an answer is
    // refused, while one exactly 7 days after is asked about again.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(rig.endAfter(600, now)) << i;
        rig.reminder->answered(Answer::notNow, now);
        EXPECT_FALSE(rig.reminder->isDue());
        EXPECT_EQ(rig.defaults->date("sendLogsReminderLastAsked"), now);
        // Within the week it is not asked again.
        EXPECT_FALSE(rig.endAfter(600, now + 6 * kDay + std::chrono::hours(23))) << i;
        now += 7 * kDay;
    }
    EXPECT_EQ(rig.said, (Strings{"Send session logs reminder: Not Now (1 of 3)", "Send session logs reminder: Not Now (2 of 3)",
                                 "Send session logs reminder: Not Now (3 of 3)"}));
    // now is day 21 here, so this session ends on day 121, 107 days after the last answer. The
    // week has long passed; the count of three is what refuses it.
    EXPECT_FALSE(rig.endAfter(600, now + 100 * kDay));
    EXPECT_EQ(changes, 6);  // true and false for each showing, told once each
    watch.disconnect();
}

TEST(SendLogsReminder, DontAskAgainEndsItAndAValueOfAnotherKindCountsAsNoDate) {
    ReminderRig rig;
    rig.defaults->setString("sendLogsReminderLastAsked", "yesterday");
    const Date now = rig.at(std::chrono::seconds(0));
    ASSERT_TRUE(rig.endAfter(600, now));
    rig.reminder->answered(Answer::dontAskAgain, now);
    EXPECT_EQ(rig.defaults->boolValue("sendLogsReminderDone"), true);
    EXPECT_EQ(rig.said, (Strings{"Send session logs reminder: Don't Ask Again"}));
    // Thirty days is well past the week's wait, so it is the done flag that keeps the question
    // away.
    EXPECT_FALSE(rig.endAfter(600, now + 30 * kDay));
}

TEST(SendLogsReminder, TurnOnSendsTheFilesOfTheSessionThatEnded) {
    ReminderRig rig;
    const auto log = rig.file("a.log", "log");
    const Date now = rig.at(std::chrono::seconds(0));
    ASSERT_TRUE(rig.endAfter(600, now, false, {log}));
    // Answered five seconds after the session ended, so the stored date can be told apart: it is
    // the time of the answer, not of the end.
    rig.reminder->answered(Answer::turnOn, now + std::chrono::seconds(5));
    EXPECT_EQ(rig.choices->sessionLogs(), true);
    EXPECT_EQ(rig.defaults->boolValue("sendLogsReminderDone"), true);
    EXPECT_EQ(rig.defaults->date("sendLogsReminderLastAsked"), now + std::chrono::seconds(5));
    EXPECT_EQ(rig.said, (Strings{"Send session logs turned on from the reminder"}));
    EXPECT_EQ(rig.sent, (std::vector<std::vector<fs::path>>{{log}}));
    EXPECT_EQ(rig.payloads(), (Strings{log.string()}));

    ReminderRig empty;
    ASSERT_TRUE(empty.endAfter(600, now));
    // With no files the choice is still turned on, but the send callback is not called at all and
    // a second line says why.
    empty.reminder->answered(Answer::turnOn, now);
    EXPECT_EQ(empty.choices->sessionLogs(), true);
    EXPECT_TRUE(empty.sent.empty());
    EXPECT_EQ(empty.said, (Strings{"Send session logs turned on from the reminder",
                                   "Send session logs reminder: the session that ended wrote no files, so nothing was sent"}));
}

}  // namespace
}  // namespace cantavo
