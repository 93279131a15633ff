#pragma once
// Waiting for the session logs in the upload queue to reach the service: the quit gives them a
// few seconds, a playlist given at launch gives each finished item's log up to 15 minutes. A log
// that left the queue counts as sent only when the queue says it was sent: one moved aside after
// its last failed try was not.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/ControllerServices.h"
#include "core/Task.h"
#include "core/Time.h"

namespace cantavo::controller {

struct LogUploadsOutcome {
    enum class Kind { sent, failed, timedOut };
    Kind kind = Kind::sent;
    int failed = 0;  // the logs the queue gave up on
};

// The ids of the session logs waiting in the queue now, in order.
std::vector<std::string> waitingLogs(const UploadQueue& queue);

// Looks every `look` until no session log waits (but those in `before`, queued earlier and not
// waited for) or `timeout` has passed.
Task<LogUploadsOutcome> waitForLogs(std::shared_ptr<UploadQueue> queue, Seconds timeout, Seconds look,
                                    std::set<std::string> before = {});

}  // namespace cantavo::controller
