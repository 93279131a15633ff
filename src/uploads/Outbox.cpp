/*
 * Keeps jobs in a list, with a JSON file for each, and sends them in passes through the sender
 * registered for their kind. A pass starts when a job is added, the connection returns or the
 * retry timer fires; only one runs at a time, and a request made meanwhile brings one more after
 * it. A sent job is removed with its file, while a failed one is saved with a later attempt time
 * until its tries are used up. At construction the files are read back, oldest job first. The
 * object must be owned by a shared_ptr, since each pass holds it through one.
 */
#include "uploads/Outbox.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "checks/SuspendCountingWait.h"
#include "core/Base64.h"
#include "core/Check.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "platform/system/BootClock.h"
#include "service/ConnectivityMonitor.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

// Floor for the retry timer. A job whose attempt time has passed can stay queued, for example when
// its sender throws NotNow, and without a floor passes would then follow one another without
// pause.
constexpr Seconds kShortestWait{1};

// An exception_ptr can only be examined by throwing it again. NotNow is told apart because a job
// held back costs no try.
bool isNotNow(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Outbox::NotNow&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A fractional number gives none, even 2.0, and the job file holding it is then refused.
std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

// A pass that holds the queue from the moment it is started.
Task<void> passOf(std::shared_ptr<Outbox> outbox) { co_await outbox->run(); }

std::optional<Date> dateOf(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    return dates::dateFromReferenceSeconds(value.get<double>());
}

}  // namespace

// The online action is added here and not in the constructor, because a weak pointer can only be
// taken once a shared_ptr owns the queue. Holding it weakly keeps the monitor from prolonging the
// queue's life.
std::shared_ptr<Outbox> Outbox::make(Environment environment) {
    std::shared_ptr<Outbox> outbox(new Outbox(std::move(environment)));
    std::weak_ptr<Outbox> weak = outbox;
    MainExecutor* executor = outbox->environment_.executor;
    outbox->environment_.connectivity->addOnlineAction([weak, executor] {
        if (auto self = weak.lock()) spawn(*executor, passOf(std::move(self)));
    });
    return outbox;
}

// The folder is read from the member, because the parameter has already been moved from. Loading
// starts no pass and sets no timer: jobs from an earlier launch wait for the first run.
Outbox::Outbox(Environment environment) : environment_(std::move(environment)), folder_(environment_.folder) {
    CANTAVO_VERIFY(environment_.executor && environment_.connectivity);
    if (!environment_.bootClock) environment_.bootClock = &bootClockNow;
    jobs_ = load(folder_);
}

Outbox::~Outbox() = default;

Date Outbox::now() const { return environment_.now ? environment_.now() : environment_.executor->date(); }

fs::path Outbox::fileOf(const Uuid& id) const { return folder_ / (id.text() + ".json"); }

// The new job has no attempt time, so it is due at once. If a pass is under way, its copy of the
// list lacks this job; the run spawned here then only sets runAgain_, and the following pass takes
// it. The returned id is the key for outcome().
Outbox::Job Outbox::add(std::string kind, std::string payload) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    Job job{Uuid::make(), std::move(kind), now(), 0, std::nullopt, std::move(payload)};
    save(job);
    jobs_.push_back(job);
    changed.emit();
    spawn(*environment_.executor, passOf(shared_from_this()));
    return job;
}

void Outbox::setLastMessage(std::optional<std::string> message, bool isFailure) {
    if (lastMessage_ == message && lastMessageIsFailure_ == isFailure) return;
    lastMessage_ = std::move(message);
    lastMessageIsFailure_ = isFailure;
    changed.emit();
}

// None means that the job is still waiting or is unknown. Outcomes are not written to the job
// files, so they cover this launch only.
std::optional<Outbox::Outcome> Outbox::outcome(const Uuid& id) const {
    auto found = outcomes_.find(id);
    if (found == outcomes_.end()) return std::nullopt;
    return found->second;
}

Task<void> Outbox::run() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (running_) {
        runAgain_ = true;
        co_return;
    }
    // The pass holds the queue for as long as it runs.
    auto self = shared_from_this();
    running_ = true;
    runAgain_ = false;
    ConnectivityMonitor& connectivity = *environment_.connectivity;
    // A copy, because jobs may be added or removed while a send is suspended, which would
    // invalidate iterators into jobs_. It also keeps `job` valid after remove() has erased the
    // list's entry.
    const std::vector<Job> pass = jobs_;
    try {
        for (const Job& job : pass) {
            // Asked before each job, since the connection may drop during the pass; the jobs left
            // over keep their count of tries.
            if (!connectivity.online()) break;
            if (job.nextAttempt && *job.nextAttempt > now()) continue;
            auto found = senders_.find(job.kind);
            // A kind without a sender stays queued and loses no try, so it can go once its sender
            // is registered.
            if (found == senders_.end()) continue;
            // A copy: a registration while it sends may replace the entry.
            const Sender sender = found->second;
            std::exception_ptr failure;
            try {
                co_await sender.send(job.payload);
            } catch (const CancellationError&) {
                // Cancellation says nothing about the job, so it ends the pass without counting a
                // try.
                throw;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                connectivity.reportSuccess();
                remove(job.id);
                outcomes_[job.id] = Outcome::sent;
                if (sender.sent) setLastMessage(*sender.sent, false);
                continue;
            }
            // The job stays as it was, with no try counted and no new attempt time, and is looked
            // at again in the next pass.
            if (isNotNow(failure)) continue;
            // When the monitor answers true, the pass stops and the job is not charged with a try;
            // other failures count against the job itself.
            if (connectivity.reportFailure(failure)) break;
            retryLater(job);
        }
    } catch (const CancellationError&) {
        // Without this reset each later run() would return at its first check and nothing would be
        // sent again.
        running_ = false;
        throw;
    }
    running_ = false;
    scheduleRetry();
    if (runAgain_) spawn(*environment_.executor, passOf(std::move(self)));
}

// A failed write is not reported: the job stays in the list and is still tried during this launch.
// The text is made before the file is touched, so a job that cannot be encoded leaves an earlier
// file as it was.
void Outbox::save(const Job& job) const {
    try {
        files::createPrivateFolder(folder_);
    } catch (const FileError&) {}
    std::string text;
    try {
        text = jobText(job);
    } catch (const Error&) {
        return;
    }
    try {
        files::writeAtomically(fileOf(job.id), text, true);
    } catch (const FileError&) {}
}

void Outbox::remove(const Uuid& id) {
    std::error_code ignored;
    fs::remove(fileOf(id), ignored);
    const auto before = jobs_.size();
    std::erase_if(jobs_, [&](const Job& job) { return job.id == id; });
    if (jobs_.size() != before) changed.emit();
}

// `attempts` includes the failure just counted: the first waits 1 minute, the second 5 minutes,
// the third 30 minutes and later ones 6 hours.
Seconds Outbox::retryDelay(std::int64_t attempts) {
    if (attempts < 2) return Seconds(60);
    if (attempts == 2) return Seconds(300);
    if (attempts == 3) return Seconds(1800);
    return Seconds(21600);
}

void Outbox::retryLater(Job job) {
    // A count read from a file may already be the largest there is.
    if (job.attempts < std::numeric_limits<std::int64_t>::max()) job.attempts += 1;
    const std::int64_t n = job.attempts;
    // The failure numbered kTries is the last; those before it lead to another wait.
    if (n > kTries - 1) {
        // load() does not descend into subfolders, so a job moved here is not queued again at the
        // next launch.
        const fs::path failed = folder_ / kFailedFolder;
        std::error_code ignored;
        fs::create_directories(failed, ignored);
        fs::rename(fileOf(job.id), failed / (job.id.text() + ".json"), ignored);
        std::erase_if(jobs_, [&](const Job& other) { return other.id == job.id; });
        outcomes_[job.id] = Outcome::failed;
        const std::string message = "An item could not be sent after " + std::to_string(kTries) +
                                    " tries; it was moved to " + failed.string() + ".";
        auto sender = senders_.find(job.kind);
        // A quiet kind reports to the log instead of the last message. A kind with no sender
        // registered counts as not quiet.
        if (sender != senders_.end() && sender->second.quiet) {
            if (environment_.log) environment_.log("Outbox: " + job.kind + ": " + message);
            changed.emit();
        } else {
            // Set directly, because setLastMessage() emits nothing when the text repeats, and the
            // list has changed here in either case.
            lastMessage_ = message;
            lastMessageIsFailure_ = true;
            changed.emit();
        }
        return;
    }
    // A third failure at 10:00 gives 10:30. The time is saved with the job, so a restart does not
    // shorten the wait.
    job.nextAttempt = now() + std::chrono::duration_cast<Date::duration>(retryDelay(n));
    save(job);
    auto place = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& other) { return other.id == job.id; });
    if (place != jobs_.end()) *place = job;
    changed.emit();
}

// One timer serves the earliest attempt time, and the pass it starts sets the next one. Jobs
// without an attempt time set no timer.
void Outbox::scheduleRetry() {
    retryTimer_.reset();
    std::optional<Date> earliest;
    for (const Job& job : jobs_) {
        if (job.nextAttempt && (!earliest || *job.nextAttempt < *earliest)) earliest = job.nextAttempt;
    }
    if (!earliest) return;
    // An attempt due 3 seconds ago gives -3, raised here to 1.
    const Seconds wait = std::max(Seconds(*earliest - now()), kShortestWait);
    retryTimer_ = std::make_unique<PostBack>(*environment_.executor);
    std::weak_ptr<Outbox> weak = weak_from_this();
    MainExecutor* executor = environment_.executor;
    afterCountingSuspend(*retryTimer_, wait, environment_.bootClock, [weak, executor] {
        if (auto self = weak.lock()) spawn(*executor, passOf(std::move(self)));
    });
}

std::optional<std::string> Outbox::waitingText(bool online, bool sessionRunning) const {
    std::size_t count = 0;
    bool onlySessionFiles = true;
    for (const Job& job : jobs_) {
        auto sender = senders_.find(job.kind);
        if (sender != senders_.end() && sender->second.quiet) continue;
        ++count;
        if (job.kind != "log" && job.kind != "session" && job.kind != "session-auto") onlySessionFiles = false;
    }
    // Two "log" jobs and one of another counted kind during a session read "3 item(s) waiting to
    // be sent", since Stop alone would not release them all.
    return waitingText(count, online, sessionRunning && count != 0 && onlySessionFiles);
}

std::optional<std::string> Outbox::waitingText(std::size_t count, bool online, bool waitingForStop) {
    if (count == 0) return std::nullopt;
    const std::string n = std::to_string(count);
    // Being offline is told first, even when the jobs also wait for Stop.
    if (!online) return n + " item(s) waiting for the internet: this computer is offline.";
    if (waitingForStop) return n + " item(s) waiting for Stop";
    return n + " item(s) waiting to be sent";
}

// ---- The job files

std::string Outbox::jobText(const Job& job) {
    // The payload may hold any bytes, while JSON strings must be valid UTF-8, hence Base64.
    nlohmann::json value = {
        {"id", job.id.text()},
        {"kind", job.kind},
        {"created", dates::secondsSinceReferenceDate(job.created)},
        {"attempts", job.attempts},
        {"payload", base64::encode(job.payload)},
    };
    if (job.nextAttempt) value["nextAttempt"] = dates::secondsSinceReferenceDate(*job.nextAttempt);
    return writeJson(value);
}

// One missing or malformed required member refuses the whole job, so a half-read job never enters
// the queue.
std::optional<Outbox::Job> Outbox::readJob(std::string_view text) {
    const nlohmann::json value = readJson(text);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto found = value.find(key);
        return found == value.end() ? nullptr : &*found;
    };
    const auto* id = member("id");
    const auto* kind = member("kind");
    const auto* created = member("created");
    const auto* attempts = member("attempts");
    const auto* payload = member("payload");
    if (!id || !kind || !created || !attempts || !payload) return std::nullopt;
    if (!id->is_string() || !kind->is_string() || !payload->is_string()) return std::nullopt;
    Job job;
    auto uuid = Uuid::parse(id->get_ref<const std::string&>());
    auto when = dateOf(*created);
    auto count = integerOf(*attempts);
    auto bytes = base64::decodeStrict(payload->get_ref<const std::string&>());
    if (!uuid || !when || !count || !bytes) return std::nullopt;
    job.id = *uuid;
    job.kind = kind->get<std::string>();
    job.created = *when;
    job.attempts = *count;
    job.payload.assign(bytes->begin(), bytes->end());
    // Absent and null both mean due at once. A value of the wrong type refuses the job instead of
    // sending it early.
    if (const auto* next = member("nextAttempt"); next && !next->is_null()) {
        auto date = dateOf(*next);
        if (!date) return std::nullopt;
        job.nextAttempt = *date;
    }
    return job;
}

std::vector<Outbox::Job> Outbox::load(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing folder sets `error` and gives an empty list; an error midway ends the listing but
    // keeps the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        // The listing's own kind of entry: no look at each file but its read.
        std::error_code kindError;
        if (path.extension() == ".json" && it->is_regular_file(kindError)) files.push_back(path);
    }
    // Directory order is unspecified. Sorting by path first lets the stable sort below keep jobs
    // of equal creation time in a repeatable order.
    std::sort(files.begin(), files.end());
    std::vector<Job> jobs;
    jobs.reserve(files.size());
    for (const fs::path& path : files) {
        auto text = files::readIfPresent(path);
        if (!text) continue;
        auto job = readJob(*text);
        // A file that names another job would have that job's file removed in its place, and
        // itself sent again at every launch.
        if (!job || path.stem().string() != job->id.text()) continue;
        jobs.push_back(std::move(*job));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.created < b.created; });
    return jobs;
}

}  // namespace cantavo
