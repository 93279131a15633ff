// The upload queue, this computer's choices and the privacy agreement as the session controller
// sees them.
#include "controller/ControllerUploads.h"

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "settings/MacChoices.h"
#include "support/TempFolder.h"
#include "uploads/LogUploader.h"
#include "uploads/Outbox.h"
#include "uploads/PrivacyAgreement.h"
#include "uploads/SendLogsReminder.h"
#include "uploads/UploadsRig.h"

namespace cantavo {
namespace {

using Answer = Session::Environment::Uploader::Answer;

// The lambdas below capture this and read remote and signedIn at each call, so a test changes an
// answer by setting the field. For the same reason a rig must stay where it was built. The
// executor, connectivity and settings are declared before the choices and the outbox that point at
// them, so they are destroyed after the rig lets go of those two.
struct UploadsRig {
    ManualExecutor executor;
    testing::FakeConnectivity connectivity;
    testing::TempFolder home;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    bool remote = true;
    bool signedIn = true;
    std::shared_ptr<MacChoices> choices;
    std::shared_ptr<Outbox> outbox;

    UploadsRig() {
        MacChoices::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        environment.remoteAllows = [this](std::string_view) { return remote; };
        environment.signedIn = [this] { return signedIn; };
        environment.privacyAccepted = [] { return true; };
        environment.hello = [](MacChoices::Said) -> Task<std::optional<PublisherChoices>> { co_return std::nullopt; };
        choices = MacChoices::make(std::move(environment));
        Outbox::Environment queue;
        queue.executor = &executor;
        queue.folder = home / "Outbox";
        queue.connectivity = &connectivity;
        // The outbox's boot clock is the manual executor's time, so a test decides how far it
        // moves.
        queue.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
        outbox = Outbox::make(std::move(queue));
    }
};

TEST(ControllerUploads, TheQueuesJobsAndWhatBecameOfThem) {
    UploadsRig rig;
    testing::ScriptedSender sender;
    sender.executor = &rig.executor;
    // On the first run the sender puts the log job off: it stays queued and has no outcome yet.
    sender.script = {testing::ScriptedSender::Answer::notNow};
    rig.outbox->senders()["log"] = sender.sender();
    const auto log = rig.outbox->add("log", "a");
    // No sender is registered for "usage", so this job is still waiting at the end of the test.
    rig.outbox->add("usage", "b");
    rig.executor.runUntilIdle();
    auto queue = controller::uploadQueueOf(rig.outbox);
    using Job = controller::UploadQueue::Job;
    EXPECT_EQ(queue->jobs(), (std::vector<Job>{{log.id.text(), "log"}, {rig.outbox->jobs()[1].id.text(), "usage"}}));
    EXPECT_EQ(queue->outcome(log.id.text()), std::nullopt);
    sender.script = {testing::ScriptedSender::Answer::ok};
    // The sender now accepts, and run() gets the postponed job tried again without the test
    // advancing the clock.
    spawn(rig.executor, queue->run());
    rig.executor.runUntilIdle();
    EXPECT_EQ(queue->outcome(log.id.text()), controller::UploadQueue::Outcome::sent);
    // Text that is no id gives the same empty outcome as a job still waiting, so an empty outcome
    // alone does not prove that a job exists.
    EXPECT_EQ(queue->outcome("not an id"), std::nullopt);
    // The sent job has left the queue although its outcome can still be read; what remains is
    // "usage".
    EXPECT_EQ(queue->jobs().size(), 1u);
}

TEST(ControllerUploads, SessionFilesAndSendingOnTheirOwnAnswerAsThisComputersChoices) {
    UploadsRig rig;
    auto uploader = controller::askingChoices(controller::Services::standIns().uploader, rig.choices);
    auto sends = controller::sendChoicesOf(rig.choices);
    EXPECT_EQ(uploader->uploader().sessionFiles(), Answer::undecided);
    rig.choices->setSessionLogs(true);
    EXPECT_EQ(uploader->uploader().sessionFiles(), Answer::yes);
    rig.choices->setSessionLogs(false);
    EXPECT_EQ(uploader->uploader().sessionFiles(), Answer::turnedOff);
    // The earlier refusals are left in place to show which answer wins: the choice is still off
    // here, yet signedOut comes before turnedOff, and below switchedOffRemotely comes before both.
    rig.signedIn = false;
    EXPECT_EQ(uploader->uploader().sessionFiles(), Answer::signedOut);
    rig.remote = false;
    EXPECT_EQ(uploader->uploader().sessionFiles(), Answer::switchedOffRemotely);

    rig.signedIn = true;
    // Nothing is sent by itself until the publisher's choices have been received and the question
    // shown. remote is still false from above and does not hold autoSends back.
    EXPECT_FALSE(sends->autoSends(InputMode::microphone, true));
    rig.choices->received({false, true});
    rig.choices->questionShown();
    EXPECT_TRUE(sends->autoSends(InputMode::youtube, true));
    EXPECT_FALSE(sends->autoSends(InputMode::youtube, false));
    // Not sending is different from having declined: autoSends was just false for its second
    // argument, but only setUploadsSessions(false) below makes autoSendDeclined true.
    EXPECT_FALSE(sends->autoSendDeclined());
    rig.choices->setUploadsSessions(false);
    EXPECT_TRUE(sends->autoSendDeclined());
    rig.executor.runUntilIdle();
}

TEST(ControllerUploads, TheSessionsHandOverReachesTheLogUploaderAndTheReminder) {
    UploadsRig rig;
    rig.choices->setSessionLogs(true);
    LogUploader::Environment environment;
    environment.executor = &rig.executor;
    environment.defaults = rig.defaults.get();
    environment.choices = rig.choices;
    // The lambda shares ownership of the outbox. No sender is registered in this test, so what is
    // enqueued stays there to be inspected.
    environment.enqueue = [queue = rig.outbox](const std::string& kind, std::string payload) {
        queue->add(kind, std::move(payload));
    };
    auto logs = LogUploader::make(std::move(environment));
    auto uploader = controller::logUploaderOf(logs, rig.choices);
    const auto log = rig.home / "a.log";
    testing::writeFile(log, "log");
    testing::writeFile(rig.home / "worship-plan.json", "{}");

    uploader->sessionStarted(log, rig.executor.date(), rig.home.path());
    EXPECT_EQ(rig.defaults->string("sessionLogInProgressFolder"), rig.home.path().string());
    // Taken while the session is in progress, so filesInUse names the log, as a bare file name and
    // not a path.
    auto ending = uploader->uploader();
    EXPECT_EQ(ending.sessionFiles(), Answer::yes);
    EXPECT_EQ(ending.filesInUse(), (std::set<std::string>{"a.log"}));
    const auto worship = ending.worshipUploads(rig.home.path(), log, 5'242'880);
    ASSERT_EQ(worship.uploads.size(), 1u);
    // The end clears the in-progress setting and queues two jobs in order: the log, whose payload
    // is its plain path, then the worship plan, whose payload is the upload as JSON.
    ending.sessionEnded({log}, log, worship.uploads);
    EXPECT_FALSE(rig.defaults->contains("sessionLogInProgress"));
    ASSERT_EQ(rig.outbox->jobs().size(), 2u);
    EXPECT_EQ(rig.outbox->jobs()[0].payload, log.string());
    EXPECT_EQ(LogUploader::NamedUpload::fromJson(rig.outbox->jobs()[1].payload), worship.uploads[0]);
    uploader->setPlaylistRunning(true);
    EXPECT_TRUE(logs->playlistRunning());

    SendLogsReminder::Environment asking;
    asking.executor = &rig.executor;
    asking.defaults = rig.defaults.get();
    asking.choices = rig.choices;
    asking.privacyAccepted = [] { return true; };
    auto reminder = std::make_shared<SendLogsReminder>(std::move(asking));
    // The log uploader above needed session logs on; the reminder is tried with them off, set
    // before the session's end is reported.
    rig.choices->setSessionLogs(false);
    auto told = controller::sendLogsReminderOf(reminder);
    told->sessionEnded(180, false, {log}, rig.executor.date());
    EXPECT_TRUE(reminder->shows());
    // The next session's start withdraws the reminder.
    told->sessionStarted();
    EXPECT_FALSE(reminder->isDue());
    rig.executor.runUntilIdle();
}

TEST(ControllerUploads, TheAgreementsVersion) {
    auto defaults = Settings::inMemory();
    defaults->setString("privacyPolicyAccepted", "2026-12-07");
    PrivacyAgreement agreement(
        *defaults, [] { return std::nullopt; }, nullptr);
    auto privacy = controller::privacyAgreementOf(agreement);
    EXPECT_EQ(privacy->acceptedVersion(), "2026-12-07");
    // Neither the lambda nor the caller names a version, so the agreement records one of its own.
    // The adapter made earlier reports it, so it must read the version at each call and not keep
    // the one it first saw.
    agreement.accept(std::nullopt);
    EXPECT_EQ(privacy->acceptedVersion(), "2026-12-08");
}

}  // namespace
}  // namespace cantavo
