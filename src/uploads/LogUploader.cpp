/*
 * Queues the files of a session as outbox jobs and later sends them with the home folder masked. A
 * job's payload is a plain path, or a JSON object when the file goes under another name. Settings
 * carry the state between runs: sessionStarted marks a log as in progress, sessionEnded clears the
 * mark, and recoverUnfinished treats a mark still there as a session that did not stop. The user's
 * answer is asked before queueing and again in sendLog, which also spaces uploads out while
 * captions run.
 */
#include "uploads/LogUploader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/Check.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "platform/system/CrashReports.h"
#include "sermon/PreparedSermon.h"
#include "service/ApiClient.h"
#include "settings/MacChoices.h"
#include "uploads/HomeFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// Seconds between two uploads while captions run from a playlist, and the delay asked for the
// outbox run after one.
constexpr double kPlaylistGap = 60;
constexpr Seconds kRecentCrashes{86'400};
constexpr const char* kProcessName = "Cantavo";

// The date a settings value counts as when it is missing: before every file's date.
constexpr Date kDistantPast = Date::min();

// The overload with an error code does not throw for a path that cannot be examined; such a path
// counts as absent.
bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isWorshipName(const std::string& name) {
    return name == LogUploader::kWindowsFile || name == LogUploader::kPlanFile || name == LogUploader::kMovesFile;
}

// An empty file gives 0 and a missing or unreadable one gives nothing, so callers can tell them
// apart.
std::optional<std::uint64_t> sizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

// One decimal, with a dot in every locale: 15,728,640 bytes gives "15.0".
std::string megabytes(std::uint64_t bytes) {
    std::array<char, 64> text{};
    const double value = static_cast<double>(bytes) / 1'048'576.0;
    auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1).ptr;
    return std::string(text.data(), end);
}

// Rounded down, but never below 1: 500 bytes gives "1", 2047 gives "1" and 2048 gives "2".
std::string kilobytes(std::uint64_t bytes) { return std::to_string(bytes <= 1024 ? 1 : bytes / 1024); }

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string printed(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

}  // namespace

// ---- Named uploads

std::string LogUploader::NamedUpload::json() const {
    // The ordered type keeps "path" before "name" in the written text.
    nlohmann::ordered_json value;
    value["path"] = path.string();
    value["name"] = name;
    return writeJson(value, JsonWriteOptions{false, true, false});
}

std::optional<LogUploader::NamedUpload> LogUploader::NamedUpload::fromJson(std::string_view text) {
    // The last argument turns exceptions off, so malformed text gives a discarded value. Each
    // failure here returns nothing, and upload() then reads the payload as a plain path.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto path = value.find("path");
    const auto name = value.find("name");
    if (path == value.end() || name == value.end() || !path->is_string() || !name->is_string()) return std::nullopt;
    return NamedUpload{fs::path(path->get<std::string>()), name->get<std::string>()};
}

// ---- Making

std::shared_ptr<LogUploader> LogUploader::make(Environment environment) {
    // These three have no default, and later code uses them without a null test; the constructor
    // fills in the callbacks that are missing.
    CANTAVO_VERIFY(environment.executor && environment.defaults && environment.choices);
    // The object must be owned by a shared_ptr, or weak_from_this() in registerOutbox gives an
    // empty pointer and each job ends unsent.
    return std::shared_ptr<LogUploader>(new LogUploader(std::move(environment)));
}

// Calling an empty std::function throws, so each missing callback gets a harmless default and
// later calls need no test. The default home is empty, which makes HomeFolder::tilde mask nothing.
LogUploader::LogUploader(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.now) environment_.now = [executor = environment_.executor] { return executor->date(); };
    if (!environment_.home) environment_.home = [] { return std::string(); };
    if (!environment_.sessionRunning) environment_.sessionRunning = [] { return false; };
    if (!environment_.enqueue) environment_.enqueue = [](const std::string&, std::string) {};
    if (!environment_.runOutboxLater) environment_.runOutboxLater = [](double) {};
    if (!environment_.log) environment_.log = [](const std::string&, Date) {};
    if (!environment_.noteUploaded) environment_.noteUploaded = [](const std::string&, Date) {};
}

Date LogUploader::now() const { return environment_.now(); }

void LogUploader::log(const std::string& line) const { environment_.log(line, now()); }

void LogUploader::registerOutbox(Outbox::Senders& senders, const ApiClient& api) {
    // The sender holds the uploader weakly, so a registered sender does not keep it alive; the
    // lock taken inside the coroutine does, until that send ends.
    std::weak_ptr<LogUploader> weak = weak_from_this();
    auto send = [weak, api](std::string payload) -> Task<void> {
        // A gone uploader leaves nothing to send for: the job is removed.
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->sendLog(std::move(payload), api);
    };
    senders[kKind] = Outbox::Sender{std::move(send), std::nullopt, false};
}

// ---- A session's life

void LogUploader::sessionStarted(const std::optional<fs::path>& log, Date at, const std::optional<fs::path>& folder) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    // Without a log nothing is marked, and an earlier mark stays as it was.
    if (!log) return;
    Settings& defaults = *environment_.defaults;
    defaults.setString(kInProgressKey, log->string());
    defaults.setDate(kInProgressStartedKey, at);
    // The folder key is removed when there is no folder, or recovery would pair this log with the
    // worship files of an earlier session.
    if (folder)
        defaults.setString(kInProgressFolderKey, folder->string());
    else
        defaults.remove(kInProgressFolderKey);
}

// Clears the in-progress mark first, then remembers the files, then queues them if the user
// agreed. With no files the previous list is kept and the worship files are not queued either.
void LogUploader::sessionEnded(const std::vector<fs::path>& files, const std::optional<fs::path>& log,
                               const std::vector<NamedUpload>& worship) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    Settings& defaults = *environment_.defaults;
    // The mark of another session's log (one that started since) stays.
    if (!log || defaults.string(kInProgressKey) == log->string()) {
        // The start date can stay behind: recoverUnfinished reads it only after finding a mark,
        // and sessionStarted writes both together.
        defaults.remove(kInProgressKey);
        defaults.remove(kInProgressFolderKey);
    }
    if (files.empty()) return;
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.string());
    defaults.setStringList(kLastSessionFilesKey, paths);
    // The list is saved before this test, so lastSessionFiles can still return the files of a
    // session that was not sent.
    if (environment_.choices->sessionFiles() != MacChoices::Answer::yes) return;
    // Session files travel as plain paths under their own names; worship files need the JSON form
    // because they are renamed.
    for (const auto& path : paths) environment_.enqueue(kKind, path);
    queue(worship);
}

void LogUploader::queue(const std::vector<NamedUpload>& uploads) {
    for (const auto& upload : uploads) {
        std::string payload;
        try {
            payload = upload.json();
        } catch (const std::exception&) {
            continue;  // nothing that cannot be written is queued
        }
        environment_.enqueue(kKind, std::move(payload));
    }
}

std::vector<fs::path> LogUploader::lastSessionFiles() const {
    std::vector<fs::path> files;
    // Stored paths are resolved against the current logs folder, and files that no longer exist
    // are left out of the answer; the stored list itself is not changed.
    for (const auto& path : environment_.defaults->stringList(kLastSessionFilesKey).value_or(std::vector<std::string>{})) {
        fs::path file = SessionLog::resolve(path, environment_.logsFolder);
        if (existsAt(file)) files.push_back(std::move(file));
    }
    return files;
}

// Bare file names, without folders. The log of a running session is included even if its file does
// not exist yet.
std::set<std::string> LogUploader::filesInUse() const {
    std::set<std::string> names;
    for (const auto& file : lastSessionFiles()) names.insert(file.filename().string());
    if (auto running = environment_.defaults->string(kInProgressKey)) names.insert(fs::path(*running).filename().string());
    return names;
}

// Queues the given files that still exist and returns how many were taken. Worship files are set
// apart because their upload names are built from the log's name.
int LogUploader::sendLastSession(const std::vector<fs::path>& files) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (environment_.choices->sessionFiles() != MacChoices::Answer::yes) return 0;
    std::vector<fs::path> existing;
    for (const auto& file : files)
        if (existsAt(file)) existing.push_back(file);
    std::vector<fs::path> plain;
    std::optional<fs::path> worshipFolder;
    for (const auto& file : existing) {
        if (isWorshipName(file.filename().string())) {
            if (!worshipFolder) worshipFolder = file.parent_path();
        } else {
            plain.push_back(file);
        }
    }
    // The first .log in the given order lends its name to the worship files. Without one they are
    // neither queued nor counted.
    std::optional<fs::path> log;
    for (const auto& file : plain)
        if (file.extension() == ".log") {
            log = file;
            break;
        }
    std::vector<NamedUpload> kept;
    if (log && worshipFolder) {
        // worshipUploads looks at all three worship files in the folder, so its answer is cut down
        // to those the caller passed: given the windows and the plan, a moves file lying beside
        // them is not sent.
        for (auto& upload : worshipUploads(worshipFolder, log, kWorshipLimit).uploads)
            if (std::find(existing.begin(), existing.end(), upload.path) != existing.end())
                kept.push_back(std::move(upload));
    }
    for (const auto& file : plain) environment_.enqueue(kKind, file.string());
    queue(kept);
    return static_cast<int>(plain.size() + kept.size());
}

std::optional<fs::path> LogUploader::sermonPrepSaved(const SermonPrep& prep, const PreparedSermon& prepared,
                                                     const std::vector<std::string>& header, Date now,
                                                     const fs::path& folder) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    const fs::path file = folder / (dates::fileStamp(now) + " Sermon Prep.log");
    try {
        // A failure to create the folder or write the file is logged and gives no path, and
        // nothing is queued. The file is kept and returned whatever the user answered about
        // sending.
        files::createFolder(folder);
        files::writeAtomically(file, PreparedSermon::uploadText(prep, prepared, header, now));
    } catch (const std::exception& error) {
        log("Could not write the sermon prep file: " + printed(error));
        return std::nullopt;
    }
    if (environment_.choices->sessionFiles() == MacChoices::Answer::yes) {
        environment_.enqueue(kKind, file.string());
        log("Sermon prep queued for upload: " + file.filename().string());
    }
    return file;
}

// ---- A session that did not stop

std::vector<fs::path> LogUploader::recoverUnfinished(const fs::path& crashReportsFolder) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    Settings& defaults = *environment_.defaults;
    const auto marked = defaults.string(kInProgressKey);
    // sessionEnded removes the mark, so none here means there is nothing to recover.
    if (!marked) return {};
    // With no stored date each crash report passes the test in crashReports, since no file is
    // older than the earliest date.
    const Date started = defaults.date(kInProgressStartedKey).value_or(kDistantPast);
    std::optional<fs::path> folder;
    if (auto text = defaults.string(kInProgressFolderKey)) folder = fs::path(*text);
    // The mark goes before the early return below, so a session is recovered once; left in place,
    // it would be reported again at the next call even with its log gone.
    defaults.remove(kInProgressKey);
    defaults.remove(kInProgressFolderKey);

    const fs::path log = SessionLog::resolve(*marked, environment_.logsFolder);
    if (!existsAt(log)) return {};
    std::vector<fs::path> files{log};
    // Reports follow the log, which is why more than one file below means that a crash report was
    // found.
    for (auto& report : crashReports(started, crashReportsFolder)) files.push_back(std::move(report));
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.string());
    defaults.setStringList(kLastSessionFilesKey, paths);
    std::string line = "The last session (" + log.filename().string() + ") did not stop normally";
    if (files.size() > 1) line += "; a crash report was written";
    // `this->` is needed because the local path `log` hides the method of that name.
    this->log(line);

    if (environment_.choices->sessionFiles() == MacChoices::Answer::yes) {
        for (const auto& path : paths) environment_.enqueue(kKind, path);
        // Unlike in sessionEnded, no caller supplies the worship files, so they are looked up in
        // the folder saved at the start; with no folder the result is empty.
        auto worship = worshipUploads(folder, log, kWorshipLimit);
        queue(worship.uploads);
        if (worship.note) this->log("The last session: " + *worship.note);
    }
    return files;
}

// Reports modified at or after `since`, ordered by file name rather than by the order of the
// listing.
std::vector<fs::path> LogUploader::crashReports(Date since, const fs::path& folder) {
    std::vector<fs::path> reports;
    for (const auto& report : CrashReports::list(folder, kProcessName))
        if (report.modified >= since) reports.push_back(report.path);
    std::stable_sort(reports.begin(), reports.end(),
                     [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return reports;
}

std::vector<fs::path> LogUploader::withRecentCrashReports(const std::vector<fs::path>& files, const fs::path& folder,
                                                          Date now) {
    // Names already in `files` are collected so that a report which recoverUnfinished put in the
    // list is not added twice. The given files keep their order and the new reports follow.
    std::set<std::string> names;
    for (const auto& file : files) names.insert(file.filename().string());
    std::vector<fs::path> all = files;
    // 86,400 seconds is one day back from `now`.
    const Date since = now - std::chrono::duration_cast<Date::duration>(kRecentCrashes);
    for (auto& report : crashReports(since, folder))
        if (!names.contains(report.filename().string())) all.push_back(std::move(report));
    return all;
}

// ---- Sending

LogUploader::WorshipUploads LogUploader::worshipUploads(const std::optional<fs::path>& folder,
                                                        const std::optional<fs::path>& log, std::uint64_t limit) {
    // Worship files are named after the log, so both it and the folder are required. For a log
    // "A.log" each upload is called "A ", then the file's own name.
    if (!folder || !log) return {};
    const std::string base = log->stem().string();
    const fs::path windows = *folder / kWindowsFile;
    const fs::path plan = *folder / kPlanFile;
    const fs::path moves = *folder / kMovesFile;
    const auto windowsSize = sizeOf(windows);
    const auto planSize = sizeOf(plan);
    const auto movesSize = sizeOf(moves);
    if (!windowsSize && !planSize && !movesSize) return {};

    WorshipUploads result;
    std::vector<std::string> queued;
    std::vector<std::string> tooBig;
    // Whole megabytes, any fraction dropped: a limit of 20,971,520 bytes reads "20".
    const std::string limitText = std::to_string(limit / 1'048'576);
    auto bigNote = [&](const std::string& what, std::uint64_t size) {
        return "the " + what + " file was too big to send (" + megabytes(size) + " MB, over the " + limitText +
               " MB limit)";
    };
    // An empty file is passed over without a note. A file of exactly the limit is still sent; one
    // byte more puts it in the note instead.
    if (windowsSize && *windowsSize >= 1) {
        if (*windowsSize > limit) {
            tooBig.push_back(bigNote("windows", *windowsSize));
        } else {
            result.uploads.push_back({windows, base + " " + kWindowsFile});
            queued.push_back("the windows (" + kilobytes(*windowsSize) + " KB)");
        }
    }
    // The plan is queued at any size from one byte up; the limit is applied to the other two
    // files.
    if (planSize && *planSize >= 1) {
        result.uploads.push_back({plan, base + " " + kPlanFile});
        queued.push_back("the plan as it was at Stop (it is rewritten when a song or slide is added)");
    }
    if (movesSize && *movesSize >= 1) {
        if (*movesSize > limit) {
            tooBig.push_back(bigNote("moves", *movesSize));
        } else {
            result.uploads.push_back({moves, base + " " + kMovesFile});
            queued.push_back("the slide changes (" + kilobytes(*movesSize) + " KB)");
        }
    }
    // With 12 KB of windows and 31,457,280 bytes of moves over a 20 MB limit, the note reads
    // "Worship files queued too: the windows (12 KB); Worship: the moves file was too big to send
    // (30.0 MB, over the 20 MB limit)". With nothing to tell, the note stays unset.
    std::vector<std::string> lines;
    if (!queued.empty()) lines.push_back("Worship files queued too: " + joined(queued, " and "));
    if (!tooBig.empty()) lines.push_back("Worship: " + joined(tooBig, "; "));
    if (!lines.empty()) result.note = joined(lines, "; ");
    return result;
}

// Turns a payload back into a file and the name it is sent under. Text that begins with a brace
// but is not a valid named upload falls through and is read as a path.
LogUploader::Upload LogUploader::upload(std::string_view payload, const fs::path& logsFolder) {
    if (!payload.empty() && payload.front() == '{')
        if (auto named = NamedUpload::fromJson(payload)) return {named->path, named->name};
    fs::path url = SessionLog::resolve(text::validUtf8(payload), logsFolder);
    std::string name = url.filename().string();
    return {std::move(url), std::move(name)};
}

bool LogUploader::isSmallSessionFile(std::string_view payload) {
    // Worship files are queued as JSON, so this keeps them waiting until the session is over.
    if (!payload.empty() && payload.front() == '{') return false;
    // The name of a path does not depend on where a moved log is found.
    const std::string name = upload(payload, fs::path()).name;
    return name.ends_with(".log") || name.ends_with(".cantavo.json");
}

// Decides whether one job may go during a session, and arranges the next outbox run as it does.
// The refusals before the clock is read schedule nothing; only a refusal for coming too early asks
// for another run.
bool LogUploader::sendsWhileCaptionsRun(std::string_view payload) {
    if (!playlistRunning_) return false;
    if (!isSmallSessionFile(payload)) return false;
    // The log of the session now running goes only after its Stop.
    if (environment_.defaults->string(kInProgressKey) == upload(payload, environment_.logsFolder).url.string())
        return false;
    const Date t = now();
    const auto gap = std::chrono::duration_cast<Date::duration>(Seconds(kPlaylistGap));
    // With the last upload at second 100, a job at 130 is refused and a run is asked for in 30
    // seconds; at 160 it may go. The time is noted before the upload is tried, so a failed one
    // also uses up its turn.
    if (!lastPlaylistUpload_ || t >= *lastPlaylistUpload_ + gap) {
        lastPlaylistUpload_ = t;
        // The other waiting jobs get their next chance one gap from now.
        runOutbox(kPlaylistGap);
        return true;
    }
    runOutbox(Seconds(*lastPlaylistUpload_ + gap - t).count());
    return false;
}

void LogUploader::runOutbox(double after) {
    const Date t = now();
    // A time that has passed no longer blocks, so nothing has to clear it after the run. A pending
    // wake-up is kept even when the new request would come sooner.
    if (scheduledOutboxRun_ && *scheduledOutboxRun_ > t) return;  // a wake-up is already pending
    // At least one second, so that a remainder of 0.2 does not bring the outbox back almost at
    // once.
    const double delay = std::max(after, 1.0);
    scheduledOutboxRun_ = t + std::chrono::duration_cast<Date::duration>(Seconds(delay));
    environment_.runOutboxLater(delay);
}

std::optional<std::string> LogUploader::readRegularFile(const fs::path& path) {
    // Opened without waiting, so that a FIFO cannot hold the open; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is repeated. Any other error gives up what was read
            // so far, so half a file is never sent as a whole one.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        data.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return data;
}

// Sends one job. Returning ends it, whether the file was sent or dropped; throwing leaves it for a
// later try. The parameters are taken by value because the coroutine outlives the call that starts
// it.
Task<void> LogUploader::sendLog(std::string payload, ApiClient api) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    if (environment_.sessionRunning()) {
        if (!sendsWhileCaptionsRun(payload)) throw Outbox::NotNow();
    } else if (playlistRunning_) {
        // With no session running the file goes at once, but it still starts the gap, so a session
        // beginning right after waits its turn.
        lastPlaylistUpload_ = now();
    }
    const Upload target = upload(payload, environment_.logsFolder);
    // The loader may be unset, which counts as having no token. Without a token the user's choice
    // is not consulted and the job is dropped as signed out.
    const bool hasToken = api.tokens.load && api.tokens.load().has_value();
    const MacChoices::Answer answer = hasToken ? environment_.choices->sessionFiles() : MacChoices::Answer::signedOut;
    // The answer may have changed since the file was queued, so it is asked again here.
    if (answer != MacChoices::Answer::yes) {
        std::string reason = "sending logs was turned off";
        if (answer == MacChoices::Answer::switchedOffRemotely) reason = "switched off remotely";
        if (answer == MacChoices::Answer::signedOut) reason = "this computer is signed out";
        log("Upload of " + target.name + " dropped: " + reason);
        co_return;
    }
    // Read and masked away from the main thread: a worship file may take a quarter of a second.
    auto readMasked = [url = target.url, home = environment_.home()]() -> std::optional<std::string> {
        auto data = readRegularFile(url);
        if (!data) return std::nullopt;
        return HomeFolder::tilde(*data, home);
    };
    // The work owns copies of the path and the home folder and touches no member of the uploader,
    // which belongs to the executor's thread.
    std::optional<std::string> masked = co_await background(readMasked);
    // readRegularFile gives nothing for each of its failures, so a file that cannot be opened or
    // is not a regular one is dropped here as well.
    if (!masked) {
        log("Upload of " + target.name + " dropped: the file is gone");
        co_return;
    }
    // Taken before the text is moved into the upload; it counts the masked bytes, not those on
    // disk.
    const std::size_t size = masked->size();
    try {
        co_await api.uploadLog(target.name, std::move(*masked));
    } catch (const CancellationError&) {
        // Cancellation is passed on by its own handler, so it is not logged as a failed upload.
        throw;
    } catch (const std::exception& error) {
        log("ERROR: Upload of " + target.name + " failed, will retry: " + printed(error));
        // Thrown again so that the outbox sees the failure; swallowing it would end the job as if
        // it had been sent.
        throw;
    }
    log("Uploaded " + target.name + " (" + std::to_string(size / 1024) + " KB)");
    // A worship file goes under another name than its own and is none of the cleanup's logs.
    if (target.name == target.url.filename().string()) environment_.noteUploaded(target.name, now());
}

// Polls the outbox until no log job created at or after `queuedSince` is left, or the time is up.
// A job that was dropped counts as finished like one that was sent.
Task<bool> LogUploader::waitForUploads(Date queuedSince, Seconds timeout,
                                       std::function<std::vector<Outbox::Job>()> jobs, Seconds poll) {
    MainExecutor& executor = *environment_.executor;
    const Instant deadline = executor.now() + toDuration(timeout);
    for (;;) {
        const auto waiting = jobs();
        // Older jobs are ignored, so a backlog from earlier sessions does not hold up the wait.
        const bool pending = std::any_of(waiting.begin(), waiting.end(), [&](const Outbox::Job& job) {
            return job.kind == kKind && job.created >= queuedSince;
        });
        if (!pending) co_return true;
        // Tested after the jobs, so even a timeout of 0 gets one look. With a timeout of 10 and a
        // poll of 3 the looks come at about 0, 3, 6, 9 and 12 seconds, and the last one gives up.
        if (executor.now() >= deadline) co_return false;
        co_await sleepFor(poll);
    }
}

}  // namespace cantavo
