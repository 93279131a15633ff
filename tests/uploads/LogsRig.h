#pragma once
// The session-log uploader over a real queue in a folder of its own, this computer's choices and
// the service's double, on a manual executor. The queue stays offline until the test lets the
// jobs go; every line the uploader writes is kept.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "service/ApiClient.h"
#include "settings/FileCleanup.h"
#include "settings/MacChoices.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"
#include "uploads/LogUploader.h"
#include "uploads/Outbox.h"
#include "uploads/UploadsRig.h"

namespace cantavo::testing {

struct LogsRig {
    ServiceDouble service;
    TempFolder folder;
    ManualExecutor executor;
    FakeConnectivity connectivity;
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    bool signedIn = true;
    bool remoteAllows = true;
    bool running = false;
    std::string home = "/home/operator";
    ApiClient api;
    std::shared_ptr<MacChoices> choices;
    std::shared_ptr<Outbox> outbox;
    std::shared_ptr<LogUploader> uploader;
    std::vector<std::string> lines;
    std::vector<double> wakeUps;
    std::filesystem::path logs = folder / "Logs";

    // `store`: the settings as a run found them (none: a fresh store in memory).
    explicit LogsRig(std::optional<bool> sessionLogs = true, std::unique_ptr<Settings> store = nullptr) {
        if (store) defaults = std::move(store);
        connectivity.connected = false;
        api.baseURL = service.base();
        api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{8 * 1024 * 1024, service.authorities()});
        api.tokens = ApiClient::TokenStore::inMemory("device-token");
        api.appVersion = "1.0.54";

        MacChoices::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        environment.remoteAllows = [this](std::string_view) { return remoteAllows; };
        environment.signedIn = [this] { return signedIn; };
        environment.privacyAccepted = [] { return true; };
        environment.hello = [](MacChoices::Said) -> Task<std::optional<PublisherChoices>> { co_return std::nullopt; };
        choices = MacChoices::make(std::move(environment));
        choices->setSessionLogs(sessionLogs);
        executor.runUntilIdle();

        Outbox::Environment queue;
        queue.executor = &executor;
        queue.folder = folder / "Outbox";
        queue.connectivity = &connectivity;
        queue.bootClock = [this] { return Seconds(executor.now().time_since_epoch()); };
        outbox = Outbox::make(std::move(queue));

        LogUploader::Environment logsEnvironment;
        logsEnvironment.executor = &executor;
        logsEnvironment.defaults = defaults.get();
        logsEnvironment.choices = choices;
        logsEnvironment.sessionRunning = [this] { return running; };
        logsEnvironment.enqueue = [queue = outbox](const std::string& kind, std::string payload) {
            queue->add(kind, std::move(payload));
        };
        logsEnvironment.home = [this] { return home; };
        logsEnvironment.runOutboxLater = [this](double seconds) { wakeUps.push_back(seconds); };
        logsEnvironment.logsFolder = logs;
        logsEnvironment.log = [this](const std::string& line, Date) { lines.push_back(line); };
        logsEnvironment.noteUploaded = [this](const std::string& name, Date at) {
            FileCleanup::noteUploaded(name, at, *defaults);
        };
        uploader = LogUploader::make(std::move(logsEnvironment));
        uploader->registerOutbox(outbox->senders(), api);
    }

    // The passes that adding a job started end before the queue goes.
    ~LogsRig() { executor.runUntilIdle(); }

    std::filesystem::path file(const std::string& name, const std::string& contents) {
        const auto path = folder / name;
        writeFile(path, contents);
        return path;
    }

    // The payloads of the queued jobs, in order.
    std::vector<std::string> payloads() const {
        std::vector<std::string> payloads;
        for (const auto& job : outbox->jobs()) payloads.push_back(job.payload);
        return payloads;
    }

    void goOnline() {
        connectivity.comeOnline();
        executor.runUntilIdle();
    }

    // The uploads the service received: (target, body).
    std::vector<ServiceDouble::Request> uploads() const { return service.requests(); }
};

}  // namespace cantavo::testing
