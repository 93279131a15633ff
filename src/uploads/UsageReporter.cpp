/*
 * Packs the events of one call into a single text batch for the upload queue, and later passes
 * that text on to the service when the queue runs the job. Consent is read at both ends because
 * time may pass between queueing and sending.
 */
#include "uploads/UsageReporter.h"

#include "core/Check.h"
#include "settings/MacChoices.h"

namespace cantavo {

std::shared_ptr<UsageReporter> UsageReporter::make(Environment environment) {
    CANTAVO_VERIFY(environment.executor && environment.choices);
    return std::shared_ptr<UsageReporter>(new UsageReporter(std::move(environment)));
}

void UsageReporter::send(std::vector<UsageData::Event> events) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (environment_.choices->usage() != MacChoices::Answer::yes) return;
    std::vector<UsageData::Event> batch;
    if (launchReport_) {
        // Moved out and cleared before the call, so one builder yields at most one launch event.
        auto builder = std::move(launchReport_);
        launchReport_ = nullptr;
        batch.push_back(builder());
    }
    for (auto& event : events) batch.push_back(std::move(event));
    if (batch.empty()) return;
    environment_.enqueue(UsageData::batch(batch));
}

void UsageReporter::registerOutbox(Outbox::Senders& senders) {
    std::weak_ptr<UsageReporter> weak = weak_from_this();
    senders[kKind] =
        Outbox::Sender{[weak](std::string batch) { return sending(weak, std::move(batch)); }, std::nullopt, false};
}

Task<void> UsageReporter::sending(std::weak_ptr<UsageReporter> reporter, std::string batch) {
    auto self = reporter.lock();
    // With the reporter gone, the job ends normally and nothing is sent. Otherwise `self` keeps it
    // alive across the await below.
    if (!self) co_return;
    CANTAVO_ASSERT_ON(*self->environment_.executor);
    // Sharing may have lapsed since the batch was queued: then it is dropped, not kept.
    if (self->environment_.choices->usage() != MacChoices::Answer::yes) co_return;
    co_await self->environment_.sendEvents(std::move(batch));
}

}  // namespace cantavo
