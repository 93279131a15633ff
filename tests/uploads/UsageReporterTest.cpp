/*
 * Runs the usage reporter through a real outbox and a real API client against the service's
 * double. An event given to send passes the sharing check, is joined by the held launch report if
 * there is one, and becomes a "usage" job in the outbox. Once the connectivity comes online, the
 * outbox hands the job to the sender that the reporter registered, which posts it to the service.
 * Nothing moves until the manual executor is run, so the tests call runUntilIdle or advance before
 * they look at the result.
 */
#include "uploads/UsageReporter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Settings.h"
#include "service/ApiClient.h"
#include "settings/MacChoices.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"
#include "uploads/UploadsRig.h"

namespace cantavo {
namespace {

using nlohmann::json;

// The reporter over a real queue in a folder of its own and the service's double; the queue stays
// offline until the test lets the jobs go.
struct ReporterRig {
    testing::ServiceDouble service;
    testing::TempFolder home;
    // The executor, connectivity and settings are handed on as raw pointers, so they are declared
    // before the choices, outbox and reporter that use them and are destroyed after them.
    ManualExecutor executor;
    testing::FakeConnectivity connectivity;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    // Read through a lambda at the time of asking, so a test can sign in or out in the middle of a
    // run. That lambda holds this, so the rig must stay where it was built.
    bool signedIn = true;
    ApiClient api;
    std::shared_ptr<MacChoices> choices;
    std::shared_ptr<Outbox> outbox;
    std::shared_ptr<UsageReporter> reporter;

    ReporterRig() {
        // Set before the outbox exists, so that a queued job stays in the queue where a test can
        // inspect it.
        connectivity.connected = false;
        api.baseURL = service.base();
        api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{1024 * 1024, service.authorities()});
        api.tokens = ApiClient::TokenStore::inMemory("device-token");
        api.appVersion = "1.0.54";

        MacChoices::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        // This answer and privacyAccepted are fixed at true, which leaves signedIn and
        // setSharesUsage as the conditions a test varies.
        environment.remoteAllows = [](std::string_view) { return true; };
        environment.signedIn = [this] { return signedIn; };
        environment.privacyAccepted = [] { return true; };
        // Answers without touching the service, so the requests counted there are event batches
        // alone.
        environment.hello = [](MacChoices::Said) -> Task<std::optional<PublisherChoices>> { co_return std::nullopt; };
        choices = MacChoices::make(std::move(environment));

        Outbox::Environment queue;
        queue.executor = &executor;
        queue.folder = home / "Outbox";
        queue.connectivity = &connectivity;
        // The outbox's clock follows the manual executor, so advance() moves the retry schedule
        // without real waiting.
        queue.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
        outbox = Outbox::make(std::move(queue));

        UsageReporter::Environment environmentOfReporter;
        environmentOfReporter.executor = &executor;
        environmentOfReporter.choices = choices;
        environmentOfReporter.enqueue = [queue = outbox](std::string batch) { queue->add("usage", std::move(batch)); };
        // The closure holds its own copy of api, so the address, session and token must be set
        // before this line. Later changes to the rig's api do not reach it.
        environmentOfReporter.sendEvents = [api = api](std::string batch) { return api.sendEvents(std::move(batch)); };
        reporter = UsageReporter::make(std::move(environmentOfReporter));
        reporter->registerOutbox(outbox->senders());
    }

    // The launch as the shell makes it: the held "app" event, then a send of nothing.
    void launch() {
        // The report is a function, not a finished event: its date is read when the event is made,
        // which may be long after the launch.
        reporter->setLaunchReport([this] {
            UsageData::AppEvent app;
            app.time = executor.date();
            app.appVersion = "1.0.54";
            return UsageData::Event(app);
        });
        // An empty send adds no event of its own but gives the held report its chance to go out.
        reporter->send({});
        executor.runUntilIdle();
    }

    // The types of the events of each queued job, in order.
    std::vector<std::vector<std::string>> queued() const {
        std::vector<std::vector<std::string>> jobs;
        for (const auto& job : outbox->jobs()) {
            EXPECT_EQ(job.kind, "usage");
            std::vector<std::string> types;
            const json batch = json::parse(job.payload);
            for (const auto& event : batch["events"]) types.push_back(event["type"]);
            jobs.push_back(types);
        }
        return jobs;
    }

    void goOnline() {
        connectivity.comeOnline();
        executor.runUntilIdle();
    }
};

PingEvent ping() { return {"ping", Date(std::chrono::seconds(1'800'000'000)), "1.0.54", "0", "12"}; }
LoadEvent load() { return {"load", Date(std::chrono::seconds(1'800'000'000)), "1.0.54", "whisper", 2.3, false}; }

using Jobs = std::vector<std::vector<std::string>>;

TEST(UsageReporter, ALaunchWithSharingAllowedQueuesOneAppEventThatGoesToTheService) {
    ReporterRig rig;
    ASSERT_EQ(rig.service.failure(), "");
    rig.launch();
    ASSERT_EQ(rig.queued(), (Jobs{{"app"}}));
    const std::string payload = rig.outbox->jobs()[0].payload;
    // The payload can be rebuilt from the executor's date because the manual clock has not
    // advanced since the event was made.
    EXPECT_EQ(payload, UsageData::batch({UsageData::AppEvent{"app", rig.executor.date(), "1.0.54"}}));
    EXPECT_FALSE(rig.reporter->hasLaunchReport());

    rig.goOnline();
    auto requests = rig.service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path(), "v1/events");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer device-token");
    EXPECT_EQ(json::parse(requests[0].body), json::parse(payload));
    EXPECT_TRUE(rig.outbox->jobs().empty());
    EXPECT_EQ(rig.outbox->lastMessage(), std::nullopt);
}

TEST(UsageReporter, SignedOutAtLaunchTheAppEventWaitsForTheSignIn) {
    ReporterRig rig;
    rig.signedIn = false;
    rig.launch();
    EXPECT_TRUE(rig.outbox->jobs().empty());
    EXPECT_TRUE(rig.reporter->hasLaunchReport());

    // Moves the clock ten minutes on, so that the time of the launch and the time of the sign-in
    // can be told apart in the payload.
    rig.executor.advance(Seconds(600));
    rig.signedIn = true;
    const Date signIn = rig.executor.date();
    // Signing in does not send the report by itself; this empty send does.
    if (rig.reporter->hasLaunchReport()) rig.reporter->send({});
    rig.executor.runUntilIdle();
    ASSERT_EQ(rig.queued(), (Jobs{{"app"}}));
    EXPECT_EQ(json::parse(rig.outbox->jobs()[0].payload)["events"][0]["time"], dates::iso8601(signIn));
}

TEST(UsageReporter, EventsWhileSharingIsOffAreLostAndTheAppEventLeadsTheFirstAllowedBatch) {
    ReporterRig rig;
    rig.choices->setSharesUsage(false);
    rig.launch();
    // This load is lost for good, while the held "app" event survives the refusal. After sharing
    // is allowed, the ping's batch becomes app and ping, the next stays load and ping, and the
    // empty send queues nothing because the report is used up.
    rig.reporter->send({load()});
    rig.executor.runUntilIdle();
    EXPECT_TRUE(rig.outbox->jobs().empty());

    rig.choices->setSharesUsage(true);
    rig.reporter->send({ping()});
    rig.reporter->send({load(), ping()});
    rig.reporter->send({});
    rig.executor.runUntilIdle();
    EXPECT_EQ(rig.queued(), (Jobs{{"app", "ping"}, {"load", "ping"}}));
}

TEST(UsageReporter, AFirstAllowedLoadFollowsTheAppEvent) {
    ReporterRig fresh;
    fresh.reporter->setLaunchReport([] { return UsageData::Event(UsageData::AppEvent{}); });
    fresh.reporter->send({load()});
    fresh.executor.runUntilIdle();
    EXPECT_EQ(fresh.queued(), (Jobs{{"app", "load"}}));
    // With nothing held and nothing given, nothing is queued.
    fresh.reporter->send({});
    fresh.executor.runUntilIdle();
    EXPECT_EQ(fresh.outbox->jobs().size(), 1u);
}

TEST(UsageReporter, ABatchWhoseSharingLapsedIsDroppedWithoutARequest) {
    ReporterRig rig;
    rig.reporter->send({ping()});
    rig.executor.runUntilIdle();
    ASSERT_EQ(rig.outbox->jobs().size(), 1u);
    // A message from another upload, set beforehand to show that dropping the batch leaves it
    // alone.
    rig.outbox->setLastMessage("Your session was sent for correction.", false);
    // Sharing was allowed when the batch was queued and is not when it is due, so the check must
    // be made again at sending time.
    rig.signedIn = false;
    rig.goOnline();
    EXPECT_TRUE(rig.outbox->jobs().empty());
    EXPECT_EQ(rig.service.requestCount(), 0u);
    EXPECT_EQ(rig.outbox->lastMessage(), "Your session was sent for correction.");
}

TEST(UsageReporter, ARefusedBatchKeepsItsPlaceAndIsTriedAgainOnTheSchedule) {
    ReporterRig rig;
    // The refusal covers the first request; the second succeeds and empties the queue. No request
    // comes by 59 seconds, and one has come by 61.
    rig.service.answer("POST v1/events", {500, {}, R"({"error":"busy"})"});
    rig.reporter->send({ping()});
    rig.executor.runUntilIdle();
    rig.goOnline();
    ASSERT_EQ(rig.outbox->jobs().size(), 1u);
    EXPECT_EQ(rig.outbox->jobs()[0].attempts, 1);
    EXPECT_EQ(rig.service.requestCount(), 1u);
    rig.executor.advance(Seconds(59));
    EXPECT_EQ(rig.service.requestCount(), 1u);
    rig.executor.advance(Seconds(2));
    EXPECT_EQ(rig.service.requestCount(), 2u);
    EXPECT_TRUE(rig.outbox->jobs().empty());
}

}  // namespace
}  // namespace cantavo
