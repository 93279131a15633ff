/*
 * Holds the computer awake through replaceable begin and end functions and logs each outcome. An
 * activity counts as held only if it carries a token, which set() keeps until it is turned off.
 */
#include "launch/StayAwake.h"

#include <utility>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "platform/system/SleepInhibitor.h"

namespace cantavo {

StayAwake::Activity StayAwake::systemHold(const std::string& reason) {
    std::shared_ptr<SleepInhibitor> hold = SleepInhibitor::take("Cantavo", reason);
    Activity activity;
    activity.keepsComputerAwake = hold->holdsSleep();
    activity.keepsDisplaysOn = hold->holdsDisplays();
    // Joins the problems with "; ", so "a" and "b" become "a; b".
    for (const auto& problem : hold->problems()) activity.problems += (activity.problems.empty() ? "" : "; ") + problem;
    // The token is passed on if at least one part is held; otherwise it stays empty and set()
    // treats the attempt as failed.
    if (activity.keepsComputerAwake || activity.keepsDisplaysOn) activity.token = std::move(hold);
    return activity;
}

StayAwake::StayAwake(MainExecutor& executor, DiagnosticLog log, Begin begin, End end)
    : executor_(executor), log_(std::move(log)), begin_(std::move(begin)), end_(std::move(end)) {}

void StayAwake::set(bool on, const std::string& reason) {
    CANTAVO_ASSERT_ON(executor_);
    if (on) {
        if (activity_ || failed_) return;
        Activity activity = begin_(reason);
        if (!activity.token) {
            failed_ = true;
            log_.notice("Could not keep this computer awake: " + activity.problems);
            return;
        }
        activity_ = std::move(activity.token);
        if (activity.keepsComputerAwake && activity.keepsDisplaysOn)
            log_.notice("Keeping this computer and its displays awake");
        else if (activity.keepsComputerAwake)
            log_.notice("Keeping this computer awake; its displays may still sleep (" + activity.problems + ")");
        else log_.notice("Keeping the displays awake; this computer may still sleep (" + activity.problems + ")");
        return;
    }
    // Cleared before the early return, because a failed attempt leaves no activity_ and the next
    // turn on must try again.
    failed_ = false;
    if (!activity_) return;
    // activity_ is emptied before end_ runs, so holds() is already false inside it.
    end_(std::exchange(activity_, nullptr));
    log_.notice("This computer may sleep again");
}

}  // namespace cantavo
