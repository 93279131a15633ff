// A job file of the upload queue, as it lies in the queue folder at launch: anything may be in it
// (an older version's file, a damaged disk, another program's). A file reads as a job or not at
// all, and a job read writes back as a file that reads as the same job.
#include <chrono>
#include <cmath>
#include <string>

#include "FuzzTarget.h"
#include "uploads/Outbox.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto job = Outbox::readJob(fuzz::bytesOf(data, size));
    if (!job) return 0;
    const auto again = Outbox::readJob(Outbox::jobText(*job));
    if (!again) fuzz::broken("a job read does not read back from its own file");
    if (again->id != job->id || again->kind != job->kind || again->attempts != job->attempts ||
        again->payload != job->payload || again->nextAttempt.has_value() != job->nextAttempt.has_value())
        fuzz::broken("a job changed on its way through its file");
    const auto drift = std::chrono::abs(again->created - job->created);
    if (drift > std::chrono::microseconds(1)) fuzz::broken("a job's creation time moved on its way through its file");
    return 0;
}
