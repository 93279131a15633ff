/*
 * Splits a file into byte ranges and fetches them side by side through one curl multi handle,
 * writing each chunk at its final offset in a file that already has its full length. Each Part's
 * count of bytes done carries the progress: onData advances it, startTry asks onward from it,
 * saveParts stores it and loadParts brings it back. transferAll drives starting, receiving,
 * retrying and saving, while the callbacks leave their reason for stopping in the Transfer for
 * that loop to read. RangedDownload::run prepares the file and layout first, and removes the
 * record only after the final flush.
 */
#include "platform/speech/RangedDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/JsonWriter.h"
#include "platform/speech/ModelHub.h"
#include "platform/speech/ModelTransfer.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file gets at most one range per started MiB, so a small one is not cut into many requests.
constexpr std::uint64_t kMinimumRange = 1024 * 1024;
// Tries of one range in a row that bring no byte before the file is given up.
constexpr int kTriesWithoutProgress = 4;
constexpr auto kSaveEvery = std::chrono::seconds(2);

// A stretch of the file filled strictly from its start, so the next byte belongs at start + done.
// With start 100, end 199 and done 40, the length is 100 and the next request begins at byte 140.
struct Part {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // inclusive
    std::uint64_t done = 0;
    std::uint64_t length() const { return end - start + 1; }
    bool complete() const { return done >= length(); }
};

fs::path partsFile(const RangedDownloadRequest& r) { return fs::path(r.partial.string() + ".parts"); }

// Cuts the file into adjacent parts that cover it exactly, the last taking the remainder of the
// division. For 2621440 bytes (2.5 MiB) with three ranges allowed, step is 873813 and the parts
// are 0-873812, 873813-1747625 and 1747626-2621439. The size must not be 0, or size - 1 would wrap
// around.
std::vector<Part> layout(std::uint64_t size, int ranges) {
    int n = std::clamp(ranges, 1, DownloadSettings::kMostRanges);
    std::uint64_t most = std::max<std::uint64_t>(1, (size + kMinimumRange - 1) / kMinimumRange);
    n = static_cast<int>(std::min<std::uint64_t>(n, most));
    std::vector<Part> parts;
    std::uint64_t step = size / n;
    for (int i = 0; i < n; ++i) {
        std::uint64_t start = step * i;
        std::uint64_t end = i == n - 1 ? size - 1 : step * (i + 1) - 1;
        parts.push_back({start, end, 0});
    }
    return parts;
}

std::optional<std::vector<Part>> loadParts(const RangedDownloadRequest& r) {
    auto text = files::readIfPresent(partsFile(r));
    if (!text) return std::nullopt;
    std::error_code ec;
    // The file is stretched to its full size before the first transfer, so another length means
    // that the record does not describe it.
    if (fs::file_size(r.partial, ec) != r.size || ec) return std::nullopt;
    try {
        auto json = nlohmann::json::parse(*text);
        if (json.at("size").get<std::uint64_t>() != r.size || json.at("identity").get<std::string>() != r.identity)
            return std::nullopt;
        std::vector<Part> parts;
        std::uint64_t next = 0;
        for (const auto& p : json.at("parts")) {
            Part part{p.at(0).get<std::uint64_t>(), p.at(1).get<std::uint64_t>(), p.at(2).get<std::uint64_t>()};
            // Parts must follow one another from byte 0 without gap or overlap. A hole would stay
            // unfetched although all parts looked complete.
            if (part.start != next || part.end < part.start || part.done > part.length()) return std::nullopt;
            next = part.end + 1;
            parts.push_back(part);
        }
        if (next != r.size || parts.empty()) return std::nullopt;
        return parts;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Stores each part as a triple of start, end and done, the order in which loadParts reads them
// back.
void saveParts(const RangedDownloadRequest& r, const std::vector<Part>& parts) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : parts) list.push_back({p.start, p.end, p.done});
    nlohmann::json json{{"size", r.size}, {"identity", r.identity}, {"parts", list}};
    files::writeAtomically(partsFile(r), writeJson(json));
}

// Doubles with the failures in a row: 250 ms after a try that brought bytes, then 500, 1000 and
// 2000 ms. The capped shift keeps the wait at 4000 ms or less.
Clock::duration backoff(int failures) {
    return std::chrono::milliseconds(std::min(4000, 250 << std::min(failures, 4)));
}

// Why onData refused a chunk. To curl a refusal is just a short count, so the loop needs the cause
// from here.
enum class Abort { none, noRanges, badAnswer, writeFailed };

struct Run;

// One range's slot, reused for each of its tries. curl holds raw pointers to it and to errorText,
// so it must keep its address while its handle lives; transferAll holds it by unique_ptr for that.
struct Transfer {
    Run* run = nullptr;
    std::size_t index = 0;
    curl::Easy easy;
    bool active = false;
    // The zero default is already past, so the first try starts at once.
    Clock::time_point retryAt{};
    Clock::time_point lastByteAt{};
    int failures = 0;
    // Per try:
    std::uint64_t gotThisTry = 0;
    bool answerChecked = false;
    Abort abort = Abort::none;
    int writeErrno = 0;
    std::optional<std::uint64_t> rangeStart;
    std::optional<std::uint64_t> rangeTotal;
    std::string range;
    char errorText[CURL_ERROR_SIZE] = {};
};

struct Run {
    const RangedDownloadRequest* request = nullptr;
    int fd = -1;
    std::vector<Part> parts;
    const std::function<void(std::uint64_t)>* onBytes = nullptr;
};

// Keeps the Content-Range of the latest answer for onData to check. Returning the full count tells
// curl to go on.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after a redirect) starts
        t->rangeStart.reset();
        t->rangeTotal.reset();
        return size * count;
    }
    if (auto range = curl::headerValue(line, "content-range:")) {
        unsigned long long a = 0, b = 0, total = 0;
        std::string value(*range);
        // A total given as "*" yields fewer than three numbers, so both fields stay empty and
        // onData refuses a 206.
        if (std::sscanf(value.c_str(), " bytes %llu-%llu/%llu", &a, &b, &total) == 3) {
            t->rangeStart = a;
            t->rangeTotal = total;
        }
    }
    return size * count;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    Run& run = *t->run;
    Part& part = run.parts[t->index];
    std::size_t n = size * count;
    std::uint64_t at = part.start + part.done;
    // Checked once per try before its first write, so that the bytes of a wrong answer stay out of
    // the file.
    if (!t->answerChecked) {
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status == 206) {
            // An empty optional differs from any number, so a 206 without a usable Content-Range
            // is refused here too.
            if (t->rangeStart != at || t->rangeTotal != run.request->size) {
                t->abort = Abort::badAnswer;
                return 0;
            }
        } else if (status == 200) {
            // A whole-file answer fits only if this part spans the file and has nothing yet, as
            // when a small file has a single range.
            if (at != 0 || part.end != run.request->size - 1) {
                t->abort = Abort::noRanges;
                return 0;
            }
        } else {
            t->abort = Abort::badAnswer;
            return 0;
        }
        t->answerChecked = true;
    }
    // Surplus bytes would spill into the next part's region.
    if (n > part.length() - part.done) {
        t->abort = Abort::badAnswer;
        return 0;
    }
    std::size_t written = 0;
    while (written < n) {
        // Writing at an explicit offset lets all ranges share one descriptor, as no file position
        // is moved. A short write continues with the rest.
        ssize_t w = ::pwrite(run.fd, data + written, n - written, static_cast<off_t>(at + written));
        if (w < 0) {
            if (errno == EINTR) continue;
            t->writeErrno = errno;
            t->abort = Abort::writeFailed;
            return 0;
        }
        written += static_cast<std::size_t>(w);
    }
    // Counted only once the whole chunk is written, so a chunk that failed midway is fetched again
    // on resuming.
    part.done += n;
    t->gotThisTry += n;
    t->lastByteAt = Clock::now();
    if (*run.onBytes) (*run.onBytes)(n);
    return n;
}

// Asks for what the part still lacks, so the part must not be complete. The per-try fields are
// reset before the handle joins the multi, because the callbacks rely on them.
void startTry(Transfer& t, CURLM* multi) {
    const RangedDownloadRequest& r = *t.run->request;
    Part& part = t.run->parts[t.index];
    t.easy = curl::makeEasy(r.url, r.settings);
    t.gotThisTry = 0;
    t.lastByteAt = Clock::now();
    t.answerChecked = false;
    t.abort = Abort::none;
    t.rangeStart.reset();
    t.rangeTotal.reset();
    t.errorText[0] = 0;
    t.range = std::to_string(part.start + part.done) + "-" + std::to_string(part.end);
    CURL* c = t.easy.get();
    curl_easy_setopt(c, CURLOPT_RANGE, t.range.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorText);
    // Model files are large: fewer, larger writes.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
    curl_multi_add_handle(multi, c);
    t.active = true;
}

// Ends the tries that brought no byte for the stall time-out (also one that never connected), so
// that the loop below asks for their ranges again from where they got. curl's own low-speed
// check averages over several seconds; this one is exact.
// Throws when a range stalled too many times in a row without bringing a byte.
void endStalledTries(std::vector<std::unique_ptr<Transfer>>& transfers, CURLM* multi, const RangedDownloadRequest& r) {
    auto now = Clock::now();
    auto stallTimeout = std::chrono::duration_cast<Clock::duration>(r.settings.stallTimeout);
    for (auto& t : transfers) {
        if (!t->active || now - t->lastByteAt < stallTimeout) continue;
        curl_multi_remove_handle(multi, t->easy.get());
        t->easy.reset();
        t->active = false;
        // Any byte in this try clears the count, so a slow but advancing range can go on
        // indefinitely, while four empty tries in a row end the download.
        t->failures = t->gotThisTry > 0 ? 0 : t->failures + 1;
        if (t->failures >= kTriesWithoutProgress) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", r.settings.stallTimeout.count());
            throw HubError("The download of " + r.label + " stalled: nothing came for " + seconds + " s.", 0, true);
        }
        t->retryAt = now + backoff(t->failures);
    }
}

void stopAll(std::vector<std::unique_ptr<Transfer>>& transfers, CURLM* multi) {
    for (auto& t : transfers) {
        if (t->active) {
            curl_multi_remove_handle(multi, t->easy.get());
            t->active = false;
        }
        t->easy.reset();
    }
}

// Raised when the server answers a range request with the whole file.
struct RangesIgnored {};

// Runs until all parts are complete, or throws with the counts in run.parts still valid for
// saving.
void transferAll(Run& run, const std::atomic<bool>& cancel) {
    const RangedDownloadRequest& r = *run.request;
    auto multi = curl::makeMulti();
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (std::size_t i = 0; i < run.parts.size(); ++i) {
        auto t = std::make_unique<Transfer>();
        t->run = &run;
        t->index = i;
        transfers.push_back(std::move(t));
    }
    auto lastSave = Clock::now();
    try {
        for (;;) {
            // The poll below waits at most 100 ms, which bounds how late a cancel, a stall or a
            // due retry is noticed.
            if (cancel.load()) throw CancellationError();
            bool allDone = true;
            auto now = Clock::now();
            for (auto& t : transfers) {
                // A complete part whose try is still active is waited for, until curl reports its
                // end or it stalls.
                if (run.parts[t->index].complete() && !t->active) continue;
                allDone = false;
                if (!t->active && t->retryAt <= now) startTry(*t, multi.get());
            }
            if (allDone) break;

            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int left = 0;
            bool ended = false;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                ended = true;
                Transfer* t = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
                // Result and status are copied first, because the message does not survive
                // removing its handle from the multi.
                CURLcode result = message->data.result;
                long status = 0;
                curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                curl_multi_remove_handle(multi.get(), message->easy_handle);
                t->active = false;
                Part& part = run.parts[t->index];
                switch (t->abort) {
                    case Abort::writeFailed:
                        throw FileError("Could not write " + r.partial.string() + ": " + std::strerror(t->writeErrno));
                    case Abort::noRanges: throw RangesIgnored{};
                    case Abort::badAnswer:
                        throw HubError("The model hub sent other bytes than asked for " + r.label + ".", status, false);
                    case Abort::none: break;
                }
                // A transfer that curl calls successful but that ended short of the range falls
                // through and counts as a try to repeat.
                if (result == CURLE_OK && part.complete()) {
                    t->easy.reset();
                    continue;
                }
                // Client errors would only repeat, so they end the download at once. 408
                // (time-out) and 429 (too many requests) are passing states and are retried like
                // server errors.
                if (result == CURLE_HTTP_RETURNED_ERROR && status >= 400 && status < 500 && status != 408 &&
                    status != 429)
                    throw HubError("The model hub answered " + std::to_string(status) + " for " + r.label + ".", status,
                                   false);
                t->failures = t->gotThisTry > 0 ? 0 : t->failures + 1;
                if (t->failures >= kTriesWithoutProgress) {
                    std::string why = t->errorText[0] ? t->errorText : curl_easy_strerror(result);
                    throw HubError("The download of " + r.label + " failed (" + why + ").", status,
                                   result != CURLE_HTTP_RETURNED_ERROR, curl::isUntrustedServer(result));
                }
                t->retryAt = Clock::now() + backoff(t->failures);
                t->easy.reset();
            }
            endStalledTries(transfers, multi.get(), r);
            if (Clock::now() - lastSave >= kSaveEvery) {
                ::fdatasync(run.fd);
                // Saved after the flush above, so that the record does not run ahead of the data
                // on disk.
                saveParts(r, run.parts);
                lastSave = Clock::now();
            }
            // A range that just ended may have been the last, or frees a place for a retry: look at
            // once instead of waiting for the network.
            if (!ended) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        }
    } catch (...) {
        // Handles still attached must leave the multi before either is destroyed.
        stopAll(transfers, multi.get());
        throw;
    }
    stopAll(transfers, multi.get());
}

}  // namespace

// Zero also when the record is unusable, matching run(), which then starts over.
std::uint64_t RangedDownload::resumableBytes(const RangedDownloadRequest& request) {
    auto parts = loadParts(request);
    if (!parts) return 0;
    std::uint64_t total = 0;
    for (const auto& p : *parts) total += p.done;
    return total;
}

void RangedDownload::run(const RangedDownloadRequest& request, const std::function<void(std::uint64_t)>& onBytes,
                         const std::atomic<bool>& cancel) {
    files::createFolder(request.partial.parent_path());
    Run run;
    run.request = &request;
    run.onBytes = &onBytes;
    if (auto parts = loadParts(request)) {
        run.parts = *parts;
    } else {
        // The old data goes along with its record, so the new layout starts from an empty file.
        std::error_code ec;
        fs::remove(request.partial, ec);
        fs::remove(partsFile(request), ec);
        if (request.size > 0) run.parts = layout(request.size, request.settings.ranges);
    }
    files::FileHandle file(::open(request.partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!file.isOpen()) throw FileError("Could not create " + request.partial.string() + ": " + std::strerror(errno));
    if (::ftruncate(file.fd(), static_cast<off_t>(request.size)) != 0)
        throw FileError("Could not make room for " + request.partial.string() + ": " + std::strerror(errno));
    run.fd = file.fd();
    if (!run.parts.empty()) {
        // The inner try may replace the layout; the outer one records whichever layout was in use
        // when the download stopped.
        try {
            try {
                transferAll(run, cancel);
            } catch (const RangesIgnored&) {
                // The server sends whole files only: read it from the start in one request.
                run.parts = {Part{0, request.size - 1, 0}};
                transferAll(run, cancel);
            }
        } catch (...) {
            ::fdatasync(run.fd);
            // A failure to save must not replace the error that ended the download.
            try {
                saveParts(request, run.parts);
            } catch (const Error&) {}
            throw;
        }
    }
    // The data is flushed before the record goes. If the program stops in between, the next run
    // finds all parts complete and transfers nothing.
    if (!file.sync()) throw FileError("Could not write " + request.partial.string() + ": " + std::strerror(errno));
    file.close();
    std::error_code ec;
    fs::remove(partsFile(request), ec);
}

}  // namespace cantavo
