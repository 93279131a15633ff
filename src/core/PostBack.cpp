/*
 * Shares one small State between the owner and its handles, which hold it weakly. Its executor
 * pointer is cleared by cancel(), and that decides both whether a post is accepted and whether a
 * job accepted earlier still runs when its turn comes.
 */
#include "core/PostBack.h"

#include <mutex>

#include "core/Check.h"

namespace cantavo {

struct PostBack::State {
    std::mutex mutex;
    MainExecutor* executor = nullptr;  // none once cancelled

    // The job as posted: it runs only when the owner still lives when its turn comes.
    static MainExecutor::Job guarded(std::weak_ptr<State> weak, MainExecutor::Job job) {
        return [weak = std::move(weak), job = std::move(job)] {
            auto state = weak.lock();
            if (!state) return;
            {
                // The lock ends before the job runs, so the job itself may post through the
                // PostBack or cancel it.
                std::lock_guard lock(state->mutex);
                if (!state->executor) return;
            }
            job();
        };
    }
};

bool PostBack::Handle::post(MainExecutor::Job job) const {
    auto state = state_.lock();
    if (!state) return false;
    // Held until the job is queued: cancel() needs the same mutex, so it cannot return while a
    // post is using the executor.
    std::lock_guard lock(state->mutex);
    if (!state->executor) return false;
    state->executor->post(State::guarded(state_, std::move(job)));
    return true;
}

std::optional<MainExecutor::TimerId> PostBack::Handle::postAfter(Seconds delay, MainExecutor::Job job) const {
    auto state = state_.lock();
    if (!state) return std::nullopt;
    std::lock_guard lock(state->mutex);
    if (!state->executor) return std::nullopt;
    return state->executor->postAfter(delay, State::guarded(state_, std::move(job)));
}

PostBack::PostBack(MainExecutor& executor) : executor_(executor), state_(std::make_shared<State>()) {
    state_->executor = &executor;
}

PostBack::~PostBack() { cancel(); }

void PostBack::cancel() {
    CANTAVO_ASSERT_ON(executor_);
    std::lock_guard lock(state_->mutex);
    state_->executor = nullptr;
}

bool PostBack::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->executor == nullptr;
}

}  // namespace cantavo
