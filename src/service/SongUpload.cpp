/*
 * Sends the items of a batch one at a time and gathers what became of them in an Outcome. run
 * awaits `send` for the current index and passes a thrown error to classified, whose Reaction ends
 * the batch, gives up on the rest, waits and sends the same item again, or records the failure and
 * goes on. The task's cancelled flag is read through IsCancelled before the first item, after an
 * error, after a wait and between items. notUploadedNote words a list of titles for the user.
 */
#include "service/SongUpload.h"

#include <algorithm>

#include "platform/net/HttpGet.h"
#include "service/ApiClient.h"

namespace cantavo::SongUpload {
namespace {

// Batches longer than this pace themselves, so that a whole library stays under the service's
// limit without running into its 429s.
constexpr int kPacedAbove = 40;
// At 1.25 s between items, a paced batch sends at most 48 a minute (60 / 1.25).
constexpr Seconds kPause{1.25};
constexpr int kWaitsPerItem = 5;
// Together with kLongestWait this bounds the waiting one batch can ask for: 10 waits of 300 s, or
// 50 minutes.
constexpr int kWaitsPerBatch = 10;
constexpr double kDefaultWait = 60;
constexpr double kShortestWait = 1;
constexpr double kLongestWait = 300;

// Whether the task the runner is part of was cancelled, without throwing.
struct IsCancelled {
    bool cancelled = false;
    // Never ready, so that await_suspend runs: only there is the coroutine's handle, and through
    // it the promise's context, at hand. Its false then resumes the coroutine at once, without
    // giving up the executor.
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        cancelled = h.promise().context->cancelled.load();
        return false;
    }
    bool await_resume() const noexcept { return cancelled; }
};

struct Reaction {
    enum class Kind { stop, giveUp, wait, record };
    Kind kind;
    double wait = 0;
};

// Cancellation is settled first, from the error's type or from the flag, because a cancelled
// request may fail with some other error. Taken for a NetError, it would mark every remaining item
// as failed instead of stopping the batch.
Reaction classified(const std::exception_ptr& error, bool cancelled) {
    using Kind = Reaction::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return {Kind::stop};
    } catch (...) {
        if (cancelled) return {Kind::stop};
    }
    try {
        std::rethrow_exception(error);
    } catch (const net::NetError&) {
        // No network, no route, a dropped transfer: every further request fails the same way.
        return {Kind::giveUp};
    } catch (const ApiClient::Limited& limited) {
        // No time given waits 60 s, 0 becomes 1 s and 900 becomes 300 s.
        return {Kind::wait, std::clamp(limited.retryAfter().value_or(kDefaultWait), kShortestWait, kLongestWait)};
    } catch (const ApiClient::Failure& failure) {
        if (failure.kind() == ApiClient::Failure::Kind::signedOut) return {Kind::giveUp};
        // A 429 to a request not marked as limited arrives as a plain http failure, which carries
        // no waiting time, so the default is used.
        if (failure.kind() == ApiClient::Failure::Kind::http && failure.status() == 429) {
            return {Kind::wait, kDefaultWait};
        }
        return {Kind::record};
    } catch (...) {
        return {Kind::record};
    }
}

}  // namespace

std::string Progress::text() const {
    std::string out = "Uploading " + std::to_string(done) + " of " + std::to_string(total) +
                      (total == 1 ? " song…" : " songs…");
    if (waiting) out += " the server asks to wait a minute";
    return out;
}

Task<Outcome> run(int count, Sleep sleep, Report progress, Send send) {
    Outcome outcome;
    progress({0, count, false});
    if (count < 1) co_return outcome;
    if (co_await IsCancelled{}) {
        outcome.stopped = true;
        co_return outcome;
    }
    int index = 0;
    int itemWaits = 0;
    // `index` is captured by reference, so the list starts at the item current when this is
    // called: giving up at index 3 of 6 adds failures 3, 4 and 5, after those recorded earlier.
    const auto giveUp = [&](std::exception_ptr error) {
        for (int k = index; k < count; ++k) outcome.failures.push_back({k, error});
        outcome.error = std::move(error);
    };
    for (;;) {
        Step step = Step::sent;
        std::exception_ptr error;
        try {
            step = co_await send(index);
        } catch (...) {
            // Kept for use after the handler, since C++ allows no co_await inside a catch block
            // and the classification needs one. The sleeps below carry `slept` out of their
            // handlers in the same way.
            error = std::current_exception();
        }
        // Stays true for a recorded failure, so that it is paced like a sent item; a skipped one
        // goes on without the pause.
        bool paces = true;
        if (!error) {
            if (step == Step::stop) {
                outcome.stopped = true;
                co_return outcome;
            }
            if (step == Step::sent) ++outcome.sent;
            paces = step == Step::sent;
        } else {
            const Reaction reaction = classified(error, co_await IsCancelled{});
            switch (reaction.kind) {
                case Reaction::Kind::stop:
                    outcome.stopped = true;
                    co_return outcome;
                case Reaction::Kind::giveUp:
                    giveUp(error);
                    co_return outcome;
                case Reaction::Kind::wait: {
                    // An item's sixth 429 gives up after five waits, and so does the batch's
                    // eleventh, whichever items the ten waits before it were for.
                    if (itemWaits >= kWaitsPerItem || outcome.waits >= kWaitsPerBatch) {
                        giveUp(error);
                        co_return outcome;
                    }
                    progress({index, count, true});
                    bool slept = true;
                    try {
                        co_await sleep(Seconds(reaction.wait));
                    } catch (...) {
                        slept = false;
                    }
                    // Counted before `slept` is looked at, so that a wait cut short is included.
                    ++outcome.waits;
                    if (!slept) {
                        outcome.stopped = true;
                        co_return outcome;
                    }
                    progress({index, count, false});
                    if (co_await IsCancelled{}) {
                        outcome.stopped = true;
                        co_return outcome;
                    }
                    ++itemWaits;
                    // Goes round without advancing `index`, so the same item is sent again.
                    continue;
                }
                case Reaction::Kind::record:
                    outcome.failures.push_back({index, error});
                    break;
            }
        }
        progress({index + 1, count, false});
        // Leaves before the cancellation check and the pause: a batch whose last item is finished
        // is not reported as stopped and does not sleep for nothing.
        if (index + 1 == count) co_return outcome;
        ++index;
        // The next item gets its own five waits, while outcome.waits runs on over the whole batch.
        itemWaits = 0;
        if (co_await IsCancelled{}) {
            outcome.stopped = true;
            co_return outcome;
        }
        if (paces && count > kPacedAbove) {
            bool slept = true;
            try {
                co_await sleep(kPause);
            } catch (...) {
                slept = false;
            }
            if (!slept) {
                outcome.stopped = true;
                co_return outcome;
            }
        }
    }
}

std::optional<std::string> notUploadedNote(const std::vector<std::string>& titles) {
    if (titles.empty()) return std::nullopt;
    std::string note = "Not uploaded: ";
    // Twelve titles give the first ten by name, then " and 2 more".
    const std::size_t named = std::min<std::size_t>(titles.size(), 10);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) note += ", ";
        note += titles[i];
    }
    if (titles.size() > 10) note += " and " + std::to_string(titles.size() - 10) + " more";
    return note + ". Try Sync again.";
}

}  // namespace cantavo::SongUpload
