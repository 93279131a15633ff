// The upload queue, this computer's choices and the usage reporter as the launch uses them.
#include "app/ShellUploads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Settings.h"
#include "settings/MacChoices.h"
#include "support/TempFolder.h"
#include "uploads/Outbox.h"
#include "uploads/UploadsRig.h"
#include "uploads/UsageReporter.h"

namespace cantavo {
namespace {

TEST(ShellUploads, TheLaunchRegistersTheUsageSenderAndItsReportLeadsTheFirstBatch) {
    ManualExecutor executor;
    testing::FakeConnectivity connectivity;
    // Offline at first, so that the batch stays in the queue, where its payload can be examined
    // before anything is sent.
    connectivity.connected = false;
    testing::TempFolder home;
    auto defaults = Settings::inMemory();
    MacChoices::Environment environment;
    environment.executor = &executor;
    environment.defaults = defaults.get();
    environment.remoteAllows = [](std::string_view) { return true; };
    environment.signedIn = [] { return true; };
    environment.privacyAccepted = [] { return true; };
    std::vector<MacChoices::Said> told;
    // Notes what it was told and answers with no choices; the end of the test shows that this
    // still counts as told.
    environment.hello = [&told](MacChoices::Said said) -> Task<std::optional<PublisherChoices>> {
        told.push_back(said);
        co_return std::nullopt;
    };
    auto choices = MacChoices::make(std::move(environment));
    Outbox::Environment queue;
    queue.executor = &executor;
    queue.folder = home / "Outbox";
    queue.connectivity = &connectivity;
    auto outbox = Outbox::make(std::move(queue));
    std::vector<std::string> sent;
    UsageReporter::Environment usage;
    usage.executor = &executor;
    usage.choices = choices;
    // The kind must equal the key under which registerOutbox() stores the sender, since that is
    // how a job finds it.
    usage.enqueue = [outbox](std::string batch) { outbox->add("usage", std::move(batch)); };
    usage.sendEvents = [&sent](std::string batch) -> Task<void> {
        sent.push_back(std::move(batch));
        co_return;
    };
    auto reporter = UsageReporter::make(std::move(usage));

    auto shellQueue = shell::uploadQueueOf(outbox);
    auto shellChoices = shell::macChoicesOf(choices);
    auto shellUsage = shell::usageReporterOf(reporter, outbox);
    shellUsage->registerOutbox();
    EXPECT_EQ(shellQueue->senders().count("usage"), 1u);
    // Set before the first send(), because the report has to be at hand when that batch is put
    // together.
    shellUsage->setLaunchReport([] {
        UsageData::AppEvent app;
        app.appVersion = "1.0.54";
        return app;
    });
    shellUsage->send({PingEvent{"ping", {}, "1.0.54", "0", "12"}});
    executor.runUntilIdle();
    // One job, not two: the launch report and the ping share a batch, the report at index 0 and
    // the ping at 1.
    ASSERT_EQ(outbox->jobs().size(), 1u);
    const auto batch = nlohmann::json::parse(outbox->jobs()[0].payload);
    EXPECT_EQ(batch["events"][0]["type"], "app");
    EXPECT_EQ(batch["events"][1]["type"], "ping");

    connectivity.connected = true;
    // The test starts the queue itself once the connection is back. The job then goes out once and
    // leaves the queue.
    spawn(executor, shellQueue->run());
    executor.runUntilIdle();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(outbox->jobs().empty());

    EXPECT_TRUE(shellChoices->needsTelling());
    // tell() returns a task that needs the executor, so the answer of needsTelling() is checked
    // again only after it has run.
    spawn(executor, shellChoices->tell());
    executor.runUntilIdle();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_FALSE(shellChoices->needsTelling());
}

}  // namespace
}  // namespace cantavo
