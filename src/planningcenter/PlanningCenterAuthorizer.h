#pragma once
// Serves header requests one at a time, for every connection and group alike, in the order they
// arrive: when several requests need a header while the access token runs out, the first one
// refreshes and saves the new tokens and the ones behind it find those. A failed request does not
// stop the ones queued behind it. Lives on the main executor; the queue is a chain of tasks.
#include <string>

#include "core/Task.h"
#include "planningcenter/PlanningCenterConnection.h"

namespace cantavo {

class MainExecutor;

class PlanningCenterAuthorizer {
public:
    explicit PlanningCenterAuthorizer(MainExecutor& executor) : executor_(executor) {}

    // What the connection's authorization() answers, once the requests before this one ended.
    Task<std::string> header(PlanningCenterConnection connection);

private:
    MainExecutor& executor_;
    // Done when the latest header request has ended, whichever way.
    TaskHandle<void> last_;
};

}  // namespace cantavo
