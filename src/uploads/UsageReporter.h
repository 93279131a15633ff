#pragma once
// The one gate through which usage events leave this computer. Producers hand it events as they
// happen (the launch, engine loads, the hourly ping, the end of each session); it asks this
// computer's choices at that moment, keeps the launch event back until sharing is allowed, packs
// the events of one call into one batch and queues it as one "usage" job. The queue's sender for
// the kind asks the choices again before the batch goes to the service, and drops it when sharing
// has lapsed meanwhile.
//
// Main executor only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "uploads/Outbox.h"
#include "uploads/UsageData.h"

namespace cantavo {

class MacChoices;

class UsageReporter : public std::enable_shared_from_this<UsageReporter> {
public:
    struct Environment {
        MainExecutor* executor = nullptr;
        std::shared_ptr<MacChoices> choices;
        // Queues one batch: a "usage" job of the upload queue.
        std::function<void(std::string batch)> enqueue;
        // The service's events call with a batch.
        std::function<Task<void>(std::string batch)> sendEvents;
    };

    static constexpr const char* kKind = "usage";

    static std::shared_ptr<UsageReporter> make(Environment environment);
    UsageReporter(const UsageReporter&) = delete;
    UsageReporter& operator=(const UsageReporter&) = delete;

    // Queues the events as one batch while usage data may be shared, the held launch event first;
    // otherwise they are dropped (the launch event stays held). Never fails.
    void send(std::vector<UsageData::Event> events);

    // The builder of the launch event, called at the first send that may share.
    void setLaunchReport(std::function<UsageData::Event()> builder) { launchReport_ = std::move(builder); }
    bool hasLaunchReport() const { return static_cast<bool>(launchReport_); }

    // Registers the "usage" sender, which holds the reporter weakly; a second call replaces it.
    void registerOutbox(Outbox::Senders& senders);

private:
    explicit UsageReporter(Environment environment) : environment_(std::move(environment)) {}
    static Task<void> sending(std::weak_ptr<UsageReporter> reporter, std::string batch);

    Environment environment_;
    std::function<UsageData::Event()> launchReport_;
};

}  // namespace cantavo
