// What the controller finishes before the application quits: the running session stopped and
// ended, and the session logs still queued given a short chance to reach the service.
#include "controller/CantavoViewModel.h"
#include "checks/Connectivity.h"
#include "controller/LogUploadWait.h"
#include "core/Check.h"

namespace cantavo {
namespace {

// The timeout line in the log prints this value, so the two stay in step.
constexpr Seconds kUploadWait{15};
constexpr Seconds kUploadLook{1};

using Queue = controller::UploadQueue;
using controller::LogUploadsOutcome;
using controller::waitForLogs;
using controller::waitingLogs;

}  // namespace

Task<void> CantavoViewModel::finishBeforeQuit() {
    CANTAVO_ASSERT_ON(executor_);
    auto self = shared_from_this();
    // Set before the first suspension, so code that runs during the waits below already sees it.
    isQuitting = true;
    if (isRunning_.get()) stop();
    co_await waitForEndingSessions();
    co_await sendLogsBeforeQuit();
    // A session can have started while the waits above were suspended. It is stopped and ended
    // too, but sendLogsBeforeQuit is not run again for its log.
    if (isRunning_.get()) {
        log("Session running at quit; stopped");
        stop();
        co_await waitForEndingSessions();
    }
}

Task<void> CantavoViewModel::sendLogsBeforeQuit() {
    using Answer = Session::Environment::Uploader::Answer;
    const auto uploader = context_.services.uploader->uploader();
    // Any answer but yes, undecided included, sends nothing and adds no wait to the quit.
    if (!uploader.sessionFiles || uploader.sessionFiles() != Answer::yes) co_return;
    if (!context_.connectivity.online()) co_return;
    std::shared_ptr<Queue> queue = context_.services.uploads;
    if (!queue || waitingLogs(*queue).empty()) co_return;

    setStatusMessage("Sending session logs before quitting\u2026");
    // Spawned and not awaited, so a slow upload can't hold this function past the limit given to
    // waitForLogs. No `before` set is passed, so logs queued by earlier sessions are waited for as
    // well.
    spawn(executor_, queue->run());
    const LogUploadsOutcome outcome = co_await waitForLogs(queue, kUploadWait, kUploadLook);
    switch (outcome.kind) {
        case LogUploadsOutcome::Kind::sent: log("Session logs sent before quitting"); break;
        case LogUploadsOutcome::Kind::failed:
            log("Session logs not sent before quitting: " + std::to_string(outcome.failed) + " failed to upload");
            break;
        case LogUploadsOutcome::Kind::timedOut:
            log("Session logs not sent within " + std::to_string(static_cast<long long>(kUploadWait.count())) +
                " s; they go at the next launch");
            break;
    }
}

}  // namespace cantavo
