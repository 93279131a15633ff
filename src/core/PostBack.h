#pragma once
// Work posted back to an executor on behalf of an owner that may be gone by the time it would run
// (a device callback, a sound server's notice, a timer).
//
// The owner keeps a PostBack as a member; callbacks on other threads keep a weak Handle of it.
// While the PostBack lives, a post reaches the executor; once it is destroyed (or cancel() was
// called), posts do nothing and jobs posted but not yet run are dropped. A post racing with the
// end either lands before it or not at all: after cancel() returns, no thread touches the
// executor through this PostBack any more.
#include <memory>
#include <optional>

#include "core/MainExecutor.h"
#include "core/Time.h"

namespace cantavo {

class PostBack {
    struct State;

public:
    // A weak handle: copy it into callbacks. Posting through it after the owner is gone does
    // nothing.
    class Handle {
    public:
        Handle() = default;
        // Posts `job` while the owner lives; false when it is gone.
        bool post(MainExecutor::Job job) const;
        // Posts `job` after `delay` on the executor's clock while the owner lives.
        std::optional<MainExecutor::TimerId> postAfter(Seconds delay, MainExecutor::Job job) const;

    private:
        friend class PostBack;
        explicit Handle(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    explicit PostBack(MainExecutor& executor);
    // Cancels.
    ~PostBack();
    PostBack(const PostBack&) = delete;
    PostBack& operator=(const PostBack&) = delete;

    Handle handle() const { return Handle(state_); }
    bool post(MainExecutor::Job job) const { return handle().post(std::move(job)); }
    std::optional<MainExecutor::TimerId> postAfter(Seconds delay, MainExecutor::Job job) const {
        return handle().postAfter(delay, std::move(job));
    }

    // Drops what is pending and refuses what comes. On the executor's thread (where the owner
    // lives), so that no dropped job can be running meanwhile.
    void cancel();
    bool isCancelled() const;

private:
    MainExecutor& executor_;
    std::shared_ptr<State> state_;
};

}  // namespace cantavo
