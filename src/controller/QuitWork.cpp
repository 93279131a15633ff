// What the controller finishes before the application quits: the running session stopped and
// ended, and the session logs still queued given a short chance to reach the service.
#include "controller/CantavoViewModel.h"
#include "checks/Connectivity.h"
#include "core/Check.h"

namespace cantavo {
namespace {

constexpr Seconds kUploadWait{15};
constexpr Seconds kUploadLook{1};

using Queue = controller::UploadQueue;

struct LogsOutcome {
    enum class Kind { sent, failed, timedOut };
    Kind kind = Kind::sent;
    int failed = 0;
};

std::vector<std::string> logJobs(const Queue& queue) {
    std::vector<std::string> ids;
    for (const auto& job : queue.jobs()) {
        if (job.kind == "log") ids.push_back(job.id);
    }
    return ids;
}

// Looks once a second until no session log waits or the time is up. A job that left the queue
// counts as sent only when the queue says it was: one moved aside after its last failed try was
// not.
Task<LogsOutcome> waitForLogs(std::shared_ptr<Queue> queue, Seconds timeout, Seconds look) {
    MainExecutor& executor = co_await currentExecutor();
    const Instant deadline = executor.now() + std::chrono::duration_cast<Instant::duration>(timeout);
    std::set<std::string> seen;
    for (const auto& id : logJobs(*queue)) seen.insert(id);
    for (;;) {
        co_await sleepFor(look);
        const auto waiting = logJobs(*queue);
        seen.insert(waiting.begin(), waiting.end());
        if (waiting.empty()) {
            LogsOutcome outcome;
            for (const auto& id : seen) {
                if (queue->outcome(id) == Queue::Outcome::failed) outcome.failed += 1;
            }
            outcome.kind = outcome.failed ? LogsOutcome::Kind::failed : LogsOutcome::Kind::sent;
            co_return outcome;
        }
        if (executor.now() >= deadline) co_return LogsOutcome{LogsOutcome::Kind::timedOut, 0};
    }
}

}  // namespace

Task<void> CantavoViewModel::finishBeforeQuit() {
    CANTAVO_ASSERT_ON(executor_);
    auto self = shared_from_this();
    isQuitting = true;
    if (isRunning_.get()) stop();
    co_await waitForEndingSessions();
    co_await sendLogsBeforeQuit();
    if (isRunning_.get()) {
        log("Session running at quit; stopped");
        stop();
        co_await waitForEndingSessions();
    }
}

Task<void> CantavoViewModel::sendLogsBeforeQuit() {
    using Answer = Session::Environment::Uploader::Answer;
    const auto uploader = context_.services.uploader->uploader();
    if (!uploader.sessionFiles || uploader.sessionFiles() != Answer::yes) co_return;
    if (!context_.connectivity.online()) co_return;
    std::shared_ptr<Queue> queue = context_.services.uploads;
    if (!queue || logJobs(*queue).empty()) co_return;

    setStatusMessage("Sending session logs before quitting\u2026");
    spawn(executor_, queue->run());
    const LogsOutcome outcome = co_await waitForLogs(queue, kUploadWait, kUploadLook);
    switch (outcome.kind) {
        case LogsOutcome::Kind::sent: log("Session logs sent before quitting"); break;
        case LogsOutcome::Kind::failed:
            log("Session logs not sent before quitting: " + std::to_string(outcome.failed) + " failed to upload");
            break;
        case LogsOutcome::Kind::timedOut:
            log("Session logs not sent within " + std::to_string(static_cast<long long>(kUploadWait.count())) +
                " s; they go at the next launch");
            break;
    }
}

}  // namespace cantavo
