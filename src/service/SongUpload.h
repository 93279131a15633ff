#pragma once
// A batch of requests to the church's song page (uploading songs, taking them off, saving planned
// services), sent strictly one after another under the service's rate limit: long batches are
// paced, a 429 is waited out as the service asks (within bounds), a cancelled task stops the
// batch, and a failure that every further request would share (no network, signed out) gives up
// on the rest. The runner never fails; its outcome says what went wrong.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Task.h"
#include "core/Time.h"

namespace cantavo::SongUpload {

// What the runner tells its caller after each item and around each wait.
struct Progress {
    int done = 0;  // items finished; while waiting, the index of the item that waits
    int total = 0;
    bool waiting = false;  // the service asked the runner to wait
    // "Uploading 3 of 12 songs…", and while waiting " the server asks to wait a minute" after it.
    std::string text() const;
    bool operator==(const Progress&) const = default;
};

// What a step reports for its item.
enum class Step {
    sent,     // the item reached the service: counted, and the batch paces after it
    skipped,  // done with nothing sent (the song left the library meanwhile): not counted, not paced
    stop,     // the caller wants the batch to end now
};

struct Failure {
    int index = 0;
    std::exception_ptr error;
};

struct Outcome {
    int sent = 0;
    // Items that did not go through, in the order recorded; after giving up, every item from the
    // one being sent to the last, each with the error that ended the batch.
    std::vector<Failure> failures;
    int waits = 0;         // waits the service asked for, one cut short by cancellation included
    bool stopped = false;  // cancelled, a sleep failed, or a step said stop: the rest goes next time
    std::exception_ptr error;  // the error the runner gave up on
};

// Waits the given time; fails (CancellationError) when the task is cancelled.
using Sleep = std::function<Task<void>(Seconds)>;
using Report = std::function<void(const Progress&)>;
// Performs item `index` (0 to count - 1).
using Send = std::function<Task<Step>(int index)>;

// Runs the batch on the executor the task is spawned on, which also runs `progress` and `send`.
Task<Outcome> run(int count, Sleep sleep, Report progress, Send send);

// "Not uploaded: A, B. Try Sync again.", at most ten titles named; none for no titles.
std::optional<std::string> notUploadedNote(const std::vector<std::string>& titles);

}  // namespace cantavo::SongUpload
