/*
 * Tests MacChoices, which keeps this computer's consents and the publisher's choices, answers
 * whether usage data and sessions may be sent, and tells the server what was decided. ChoicesRig
 * gives it a settings file, a manual executor and switches for the facts it asks about, and
 * records what it tells and logs. Setting a consent stores it at once and queues the telling, so a
 * test runs the executor before it looks at what was told. The last test goes through an ApiClient
 * to a service double instead of the scripted reply.
 */
#include "settings/MacChoices.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "service/ApiClient.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Answer = MacChoices::Answer;
using AutoSend = MacChoices::AutoSend;

// This computer's choices over a settings file, with the facts around them as the test sets them.
struct ChoicesRig {
    testing::TempFolder home;
    std::filesystem::path file = home / "settings.json";
    ManualExecutor executor;
    // A file and not memory, so that reopen() can read back what was stored. It needs the path, so
    // home and file are declared before it.
    std::unique_ptr<Settings> defaults = Settings::openFile(file);
    bool remote = true;
    bool remoteLogs = true;
    bool signedIn = true;
    bool agreed = true;
    std::vector<MacChoices::Said> told;
    std::optional<PublisherChoices> reply;
    bool helloFails = false;
    std::vector<bool> betas;
    std::vector<std::string> lines;
    MacChoices::Hello hello;

    // Hands out plain pointers to the executor and the settings, so both have to outlive the use
    // of the choices made here. After reopen() the earlier settings are gone, and a test goes on
    // with a newly made instance. The lambdas read the rig's members when called, which lets a
    // test flip a fact after make().
    std::shared_ptr<MacChoices> make() {
        MacChoices::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        // logUpload has a switch of its own; other flags share remote.
        environment.remoteAllows = [this](std::string_view flag) { return flag == "logUpload" ? remoteLogs : remote; };
        environment.signedIn = [this] { return signedIn; };
        environment.privacyAccepted = [this] { return agreed; };
        environment.hello = hello ? hello : [this](MacChoices::Said said) { return scriptedHello(this, said); };
        environment.betaChanged = [this](bool beta) { betas.push_back(beta); };
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        return MacChoices::make(std::move(environment));
    }

    // A static function and not a coroutine lambda: parameters are copied into the coroutine's
    // frame, while a lambda's captures live in the lambda object and could be gone when it
    // resumes. The call is noted before the failure, so told counts failed attempts too.
    static Task<std::optional<PublisherChoices>> scriptedHello(ChoicesRig* rig, MacChoices::Said said) {
        rig->told.push_back(said);
        if (rig->helloFails) throw Error("The Cantavo server answered 500: down");
        co_return rig->reply;
    }

    // The store as the next launch reads it.
    void reopen() { defaults = Settings::openFile(file); }
};

TEST(MacChoices, AFreshComputer) {
    ChoicesRig rig;
    auto choices = rig.make();
    EXPECT_TRUE(choices->sharesUsage());
    EXPECT_EQ(choices->sessionLogs(), std::nullopt);
    EXPECT_EQ(choices->autoSend(), AutoSend::notAsked);
    EXPECT_FALSE(choices->askedOnce());
    EXPECT_EQ(choices->publisher(), std::nullopt);
    EXPECT_EQ(choices->usage(), Answer::yes);
    EXPECT_EQ(choices->sessionFiles(), Answer::undecided);
    // Nothing has come from the publisher yet, which counts as no offer.
    EXPECT_EQ(choices->autoSends(true), Answer::notOffered);
    EXPECT_TRUE(choices->needsTelling());
}

TEST(MacChoices, EachQuestionAnswersItsFirstFailingCondition) {
    ChoicesRig rig;
    auto choices = rig.make();
    rig.signedIn = false;
    rig.remote = false;
    rig.remoteLogs = false;
    // The remote flag comes first for session files, the consent first for usage.
    EXPECT_EQ(choices->sessionFiles(), Answer::switchedOffRemotely);
    EXPECT_EQ(choices->usage(), Answer::switchedOffRemotely);
    choices->setSharesUsage(false);
    // For usage the consent is asked before the remote flag and the sign-in, which both fail here
    // as well. Sign-in and then privacy come after the remote flag.
    EXPECT_EQ(choices->usage(), Answer::turnedOff);
    choices->setSharesUsage(true);
    rig.remote = true;
    rig.remoteLogs = true;
    EXPECT_EQ(choices->usage(), Answer::signedOut);
    EXPECT_EQ(choices->sessionFiles(), Answer::signedOut);
    rig.signedIn = true;
    rig.agreed = false;
    EXPECT_EQ(choices->usage(), Answer::privacyNotAgreed);
    choices->setSessionLogs(false);
    EXPECT_EQ(choices->sessionFiles(), Answer::turnedOff);
    choices->setSessionLogs(true);
    // Privacy is still not agreed here, yet the session files may go: unlike usage, their answer
    // does not depend on it.
    EXPECT_EQ(choices->sessionFiles(), Answer::yes);
    // The setters queued their telling; this lets it finish while the rig still stands.
    rig.executor.runUntilIdle();
}

TEST(MacChoices, TheQuestionOfSendingSessions) {
    ChoicesRig rig;
    auto choices = rig.make();
    choices->received({false, true});
    EXPECT_TRUE(choices->asksOperator());
    EXPECT_EQ(choices->autoSends(true), Answer::notAsked);
    choices->questionShown();
    choices->questionShown();
    EXPECT_TRUE(choices->askedOnce());
    // Showing the question is enough for a yes, since Allow is the default; no answer has been
    // set.
    EXPECT_EQ(choices->autoSends(true), Answer::yes);
    EXPECT_EQ(choices->autoSends(false), Answer::subtitlesOff);
    rig.signedIn = false;
    EXPECT_EQ(choices->autoSends(true), Answer::signedOut);
    EXPECT_EQ(std::count(rig.lines.begin(), rig.lines.end(),
                         "Upload sessions for correction: the question was shown (Allow is the default)"),
              1);
    choices->setUploadsSessions(false);
    // Declined comes before signed out, which still holds here, and the withdrawn offer below
    // comes before both.
    EXPECT_EQ(choices->autoSends(true), Answer::declined);
    EXPECT_FALSE(choices->asksOperator());
    EXPECT_EQ(rig.lines.back(), "Sending sessions for correction: not allowed on this computer");
    choices->received({false, false});
    EXPECT_EQ(choices->autoSends(true), Answer::notOffered);
    rig.executor.runUntilIdle();
}

TEST(MacChoices, AConsentIsStoredAtOnceAndToldAndAFreshInstanceReadsItBack) {
    ChoicesRig rig;
    auto choices = rig.make();
    choices->setSessionLogs(false);
    // Read before the executor runs, since storing does not wait for the telling.
    EXPECT_EQ(rig.defaults->boolValue("uploadSessionLogs"), false);
    rig.executor.runUntilIdle();
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_EQ(rig.told[0], (MacChoices::Said{true, false, AutoSend::notAsked}));

    // The same value again: neither stored nor told.
    choices->setSessionLogs(false);
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.told.size(), 1u);

    choices->setSessionLogs(std::nullopt);
    EXPECT_FALSE(rig.defaults->contains("uploadSessionLogs"));
    choices->setSharesUsage(false);
    choices->setAutoSend(AutoSend::allowed);
    choices->questionShown();
    choices->received({true, true});
    rig.executor.runUntilIdle();
    // One telling from before and three more, matching the three consents changed; showing the
    // question and the publisher's reply add none.
    EXPECT_EQ(rig.told.size(), 4u);
    EXPECT_FALSE(choices->needsTelling());

    rig.reopen();
    auto again = rig.make();
    EXPECT_FALSE(again->sharesUsage());
    EXPECT_EQ(again->sessionLogs(), std::nullopt);
    EXPECT_EQ(again->autoSend(), AutoSend::allowed);
    EXPECT_TRUE(again->askedOnce());
    EXPECT_EQ(again->publisher(), (PublisherChoices{true, true}));
    EXPECT_FALSE(again->needsTelling());
    // What was told is kept as the JSON of its three values.
    auto said = rig.defaults->bytes("macChoicesSaid");
    ASSERT_TRUE(said);
    // sessionLogs is undecided by now but is told as false, so the record does not distinguish it
    // from a refusal.
    EXPECT_EQ(readJson(std::string(said->begin(), said->end())),
              nlohmann::json::parse(R"({"usageData":false,"sessionLogs":false,"autoSend":"allowed"})"));
    auto declined = rig.make();
    declined->setAutoSend(AutoSend::declined);
    // One key holds three states: true for allowed, false for declined, and no key for not asked.
    EXPECT_EQ(rig.defaults->boolValue("autoSendSessionsAllowed"), false);
    declined->setAutoSend(AutoSend::notAsked);
    EXPECT_FALSE(rig.defaults->contains("autoSendSessionsAllowed"));
    rig.executor.runUntilIdle();
}

TEST(MacChoices, StoredValuesOfTheWrongKindAreAbsent) {
    ChoicesRig rig;
    rig.defaults->setString("shareUsageData", "no");
    rig.defaults->setString("uploadSessionLogs", "yes");
    rig.defaults->setString("autoSendSessionsAllowed", "allowed");
    // JSON cut off like this counts as nothing told, so telling is due again. The publisher's
    // record below lacks one of its two values and is dropped whole, not filled in with a default.
    const std::string damaged = "{\"usageData\":tr";
    rig.defaults->setBytes("macChoicesSaid", Settings::Bytes(damaged.begin(), damaged.end()));
    const std::string partial = R"({"beta":true})";
    rig.defaults->setBytes("publisherMacChoices", Settings::Bytes(partial.begin(), partial.end()));
    auto choices = rig.make();
    EXPECT_TRUE(choices->sharesUsage());
    EXPECT_EQ(choices->sessionLogs(), std::nullopt);
    EXPECT_EQ(choices->autoSend(), AutoSend::notAsked);
    EXPECT_EQ(choices->publisher(), std::nullopt);
    EXPECT_TRUE(choices->needsTelling());
}

TEST(MacChoices, ThePublishersChoicesAreLoggedOnceAndABetaChangeIsPassedOn) {
    ChoicesRig rig;
    auto choices = rig.make();
    choices->received({false, true});
    // Before the first reply beta counts as off, so an off is no change; the second rig below
    // shows that a first on is one.
    EXPECT_TRUE(rig.betas.empty());
    choices->received({false, true});
    EXPECT_EQ(rig.lines,
              std::vector<std::string>{"The publisher's choices for this computer: beta off, sending sessions on"});
    choices->received({true, true});
    choices->received({true, false});
    // Two replies with beta on pass it on once; the second changed just the sending, which gives a
    // log line and no call.
    EXPECT_EQ(rig.betas, std::vector<bool>{true});
    EXPECT_EQ(rig.lines.back(), "The publisher's choices for this computer: beta on, sending sessions off");

    ChoicesRig first;
    first.make()->received({true, false});
    EXPECT_EQ(first.betas, std::vector<bool>{true});
}

TEST(MacChoices, TellingSaysNothingWhileSignedOutOrNotAgreedAndLogsAFailure) {
    ChoicesRig rig;
    auto choices = rig.make();
    rig.signedIn = false;
    spawn(rig.executor, choices->tell());
    rig.executor.runUntilIdle();
    rig.signedIn = true;
    rig.agreed = false;
    spawn(rig.executor, choices->tell());
    rig.executor.runUntilIdle();
    // Both attempts ended before the hello, and the exact list of lines below shows that they
    // logged nothing either.
    EXPECT_TRUE(rig.told.empty());

    rig.agreed = true;
    rig.helloFails = true;
    spawn(rig.executor, choices->tell());
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.lines,
              std::vector<std::string>{"Cantavo server not reached (The Cantavo server answered 500: down)"});
    // What was told is not recorded when the hello fails, so it stays due for another attempt.
    EXPECT_TRUE(choices->needsTelling());
    EXPECT_FALSE(rig.defaults->contains("macChoicesSaid"));
}

// ---- Against the service

struct OverTheService : ChoicesRig {
    testing::ServiceDouble service;
    ApiClient api;
    OverTheService() {
        api.baseURL = service.base();
        api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{1024 * 1024, service.authorities()});
        api.tokens = ApiClient::TokenStore::inMemory("device-token");
        api.machineID = "machine-1";
        api.appVersion = "1.0.54";
        api.macModel = "ThinkPad X1";
        // With hello set, make() uses the ApiClient in place of scriptedHello, so told, reply and
        // helloFails play no part in this rig.
        hello = MacChoices::helloThrough(api);
    }
};

TEST(MacChoices, TellsTheServiceItsConsentsAndTakesThePublishersChoices) {
    OverTheService rig;
    ASSERT_EQ(rig.service.failure(), "");
    rig.service.answer(
        "POST v1/hello",
        {200, {}, R"({"account":{"id":"a","email":"e@example.org"},"mac":{"beta":false,"sendsSessions":true}})"});
    auto choices = rig.make();
    // The change alone brings about the request; tell() is not called here.
    choices->setSessionLogs(true);
    rig.executor.runUntilIdle();
    auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), "v1/hello");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer device-token");
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json::parse(R"({"macModel":"ThinkPad X1","appVersion":"1.0.54","usageData":true,)"
                                    R"("sessionLogs":true,"autoSend":"notAsked"})"));
    EXPECT_EQ(choices->publisher(), (PublisherChoices{false, true}));
    EXPECT_EQ(rig.lines,
              std::vector<std::string>{"The publisher's choices for this computer: beta off, sending sessions on"});
    EXPECT_FALSE(choices->needsTelling());

    // The standing reply has no choices: they stay, and nothing more is logged.
    spawn(rig.executor, choices->tell());
    rig.executor.runUntilIdle();
    EXPECT_EQ(choices->publisher(), (PublisherChoices{false, true}));
    EXPECT_EQ(rig.lines.size(), 1u);

    rig.service.answer("POST v1/hello", {500, {}, R"({"error":"down for maintenance"})"});
    choices->setSharesUsage(false);
    rig.executor.runUntilIdle();
    ASSERT_EQ(rig.lines.size(), 2u);
    // Searching backwards from position 0 tests the start alone. The wording in between is left
    // open, and just the server's own error text is looked for in it.
    EXPECT_EQ(rig.lines[1].rfind("Cantavo server not reached (", 0), 0u) << rig.lines[1];
    EXPECT_NE(rig.lines[1].find("down for maintenance"), std::string::npos) << rig.lines[1];
    EXPECT_TRUE(choices->needsTelling());
}

}  // namespace
}  // namespace cantavo
