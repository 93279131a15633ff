#include "planningcenter/PlanningCenterAuthorizer.h"

#include "core/Check.h"
#include "core/MainExecutor.h"

namespace cantavo {
namespace {

Task<std::string> afterPrevious(TaskHandle<void> previous, PlanningCenterConnection connection) {
    if (previous.valid()) co_await previous;
    co_return co_await connection.authorization();
}

// Ends when the request ends, whatever it answered: its failure reaches only its own caller.
Task<void> ended(TaskHandle<std::string> request) {
    try {
        co_await request;
    } catch (...) {
    }
}

}  // namespace

Task<std::string> PlanningCenterAuthorizer::header(PlanningCenterConnection connection) {
    CANTAVO_ASSERT_ON(executor_);
    auto request = spawn(executor_, afterPrevious(last_, std::move(connection)));
    last_ = spawn(executor_, ended(request));
    co_return co_await request;
}

}  // namespace cantavo
