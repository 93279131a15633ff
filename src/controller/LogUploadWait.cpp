/*
 * Polls the upload queue until the logs being waited for have left it or time runs out.
 * waitForLogs gets the current list from waitingLogs at each look, remembers every id it has seen,
 * and asks the queue how those ids ended once none of them waits.
 */
#include "controller/LogUploadWait.h"

namespace cantavo::controller {

std::vector<std::string> waitingLogs(const UploadQueue& queue) {
    std::vector<std::string> ids;
    for (const auto& job : queue.jobs()) {
        if (job.kind == "log") ids.push_back(job.id);
    }
    return ids;
}

Task<LogUploadsOutcome> waitForLogs(std::shared_ptr<UploadQueue> queue, Seconds timeout, Seconds look,
                                    std::set<std::string> before) {
    MainExecutor& executor = co_await currentExecutor();
    const Instant deadline = executor.now() + std::chrono::duration_cast<Instant::duration>(timeout);
    auto waiting = [&] {
        std::vector<std::string> ids;
        for (auto& id : waitingLogs(*queue)) {
            if (!before.count(id)) ids.push_back(std::move(id));
        }
        return ids;
    };
    // waitingLogs no longer lists a log that has left, so its id is kept here for the outcome
    // question.
    std::set<std::string> seen;
    for (const auto& id : waiting()) seen.insert(id);
    for (;;) {
        co_await sleepFor(look);
        const auto now = waiting();
        seen.insert(now.begin(), now.end());
        if (now.empty()) {
            LogUploadsOutcome outcome;
            for (const auto& id : seen) {
                if (queue->outcome(id) == UploadQueue::Outcome::failed) outcome.failed += 1;
            }
            outcome.kind = outcome.failed ? LogUploadsOutcome::Kind::failed : LogUploadsOutcome::Kind::sent;
            co_return outcome;
        }
        // Tested after the empty check, so logs gone by the last look still count as sent or
        // failed.
        if (executor.now() >= deadline) co_return LogUploadsOutcome{LogUploadsOutcome::Kind::timedOut, 0};
    }
}

}  // namespace cantavo::controller
