/*
 * Turns messages into time-stamped lines and sends them to the current session file, a bounded
 * list for app-log copies and, while no session is open, a second list that open() writes into the
 * next file. Writers hand their work to one serial queue and return, while open(), end(), close()
 * and snapshot() wait for their turn on it, so a result reflects everything queued before the
 * call. That queue replaces a lock around the current log, both lists and the statistics. A
 * session runs from open() through lines and counter changes to end(), which writes the closing
 * lines.
 */
#include "log/SessionLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "core/BuildInfo.h"
#include "core/Check.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "platform/system/MachineFacts.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

std::string stamped(const std::string& text, Date at) {
    std::string time = dates::timeOfDay(at);
    std::string line;
    // The 3 extra characters are the two brackets and the space.
    line.reserve(time.size() + text.size() + 3);
    line.append("[").append(time).append("] ").append(text);
    return line;
}

// POSIX write() may take only part of the data, so the loop drops what was taken and offers the
// rest. A signal arriving before any byte is written gives EINTR, which is retried; other errors
// end with false. Empty data returns true without a system call.
bool writeFd(int fd, const std::string& data) {
    std::string_view rest = data;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string durationText(double seconds) {
    // Rounds once, before splitting, so the parts always agree: 3725.4 becomes 3725 and reads "1 h
    // 02 min 05 s", and 65 reads "1 min 05 s". A negative span, as after the clock was set back,
    // counts as 0.
    long total = std::lround(std::max(0.0, seconds));
    long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    char buf[48];
    if (h > 0) std::snprintf(buf, sizeof buf, "%ld h %02ld min %02ld s", h, m, s);
    else std::snprintf(buf, sizeof buf, "%ld min %02ld s", m, s);
    return buf;
}

}  // namespace

SessionLog::SessionLog(fs::path folder, std::function<Date()> clock)
    : folder_(std::move(folder)), clock_(std::move(clock)), queue_(queueLabel("session-log")) {
    // Calling an empty std::function throws, so now() relies on clock_ being filled here.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

SessionLog::~SessionLog() {
    // Going through the queue lets lines queued earlier reach the file before its descriptor is
    // closed.
    queue_.sync([this] {
        if (current_ && current_->fd_ >= 0) {
            ::close(current_->fd_);
            current_->fd_ = -1;
            current_->open_ = false;
        }
    });
}

SessionLog& SessionLog::shared() {
    // The object is never deleted, so its destructor does not run at exit and code that runs
    // during shutdown can still log.
    static SessionLog* log = new SessionLog(defaultFolder());  // lives as long as the process
    return *log;
}

Date SessionLog::now() const { return clock_(); }

// Runs on the queue. The app-log list takes the line in either case, held_ only while no log is
// current, so a line already sent to the session file is not repeated at the head of the next one.
// Each call adds one line, so removing one is enough to stay within a limit.
void SessionLog::keep(std::string line) {
    CANTAVO_ASSERT_ON(queue_);
    appLines_.push_back(line);
    if (appLines_.size() > kAppLogLines) appLines_.pop_front();
    if (current_) return;
    held_.push_back(std::move(line));
    if (held_.size() > kHeldLines) held_.pop_front();
}

void SessionLog::appendLine(const LogRef& log, const std::string& line) {
    CANTAVO_ASSERT_ON(queue_);
    // A closed log has descriptor -1, which makes a late line for it a quiet no-op.
    if (!log || log->fd_ < 0) return;
    writeFd(log->fd_, line + "\n");
}

void SessionLog::write(std::string text, Date at) {
    // The text is moved into the task because the caller's copy may be gone when it runs. The date
    // comes from the caller, so the stamp does not shift with time spent in the queue.
    queue_.async([this, text = std::move(text), at] {
        std::string line = stamped(text, at);
        // The file is written first, since keep() takes the line over.
        if (current_) appendLine(current_, line);
        keep(std::move(line));
    });
}

void SessionLog::write(std::string text, const LogRef& log, Date at) {
    queue_.async([this, text = std::move(text), log, at] {
        std::string line = stamped(text, at);
        appendLine(log, line);
        // The line joins the app-log list whether or not the given log is still open, but never
        // held_, because it belongs to one particular session.
        appLines_.push_back(std::move(line));
        if (appLines_.size() > kAppLogLines) appLines_.pop_front();
    });
}

SessionLog::LogRef SessionLog::open(Date date, const std::string& label, const std::vector<std::string>& header) {
    // Capturing by reference works because the caller waits here until the task has finished. If
    // the folder or file cannot be created, the exception arrives before anything is cleared, so
    // the held lines and the current log stay as they were.
    return queue_.syncValue([&]() -> LogRef {
        try {
            files::createPrivateFolder(folder_);
            std::string stem = dates::fileStamp(date) + " " + files::safeName(label, "Session");
            auto created = files::createUnique(folder_, stem, ".log", 0600);
            auto log = std::make_shared<Log>();
            log->url_ = created.path;
            log->started_ = date;
            // release() hands the descriptor over to the log, and from then on end(), close() or
            // the destructor closes it.
            log->fd_ = created.file.release();
            log->open_ = true;
            std::string head;
            for (auto& h : header) head += h + "\n";
            if (!held_.empty()) {
                head += "Before Start:\n";
                for (auto& l : held_) head += l + "\n";
            }
            writeFd(log->fd_, head);
            // Cleared only after the lines went into the head, so the next session does not repeat
            // them.
            held_.clear();
            appLines_.clear();  // the app-log copy holds the lines since the last session began
            current_ = log;
            return log;
        } catch (const std::exception&) {
            return nullptr;
        }
    });
}

std::optional<fs::path> SessionLog::end(const LogRef& log) {
    if (!log) return std::nullopt;
    return queue_.syncValue([&]() -> std::optional<fs::path> {
        // Makes a second end(), or an end() after close(), give nothing instead of writing the
        // closing lines twice.
        if (log->fd_ < 0) return std::nullopt;
        Date at = now();
        double seconds = std::chrono::duration<double>(at - log->started_).count();
        // Being on the queue, this reads counters that already include each record() and
        // translated() call queued before end().
        appendLine(log, stamped(totalsLine(log->stats_), at));
        appendLine(log, stamped(summaryLine(log->stats_, seconds), at));
        ::fsync(log->fd_);
        ::close(log->fd_);
        // The system may give the same number to the next file opened, so a stale descriptor would
        // send later lines into an unrelated file.
        log->fd_ = -1;
        log->open_ = false;
        // Ending an older log must not detach a newer one that has become current since.
        if (current_ == log) current_.reset();
        return log->url_;
    });
}

void SessionLog::close(const LogRef& log) {
    if (!log) return;
    queue_.sync([&] {
        if (log->fd_ >= 0) {
            ::close(log->fd_);
            log->fd_ = -1;
        }
        log->open_ = false;
        if (current_ == log) current_.reset();
    });
}

// The change runs later, on the queue, so whatever it captures must still exist then. It applies
// to the log that is current when it runs, which need not be the one current at the call.
void SessionLog::record(std::function<void(Stats&)> change) {
    queue_.async([this, change = std::move(change)] {
        if (current_ && current_->fd_ >= 0) change(current_->stats_);
    });
}

// For code already running on the queue. It writes at once, whereas write() would place the line
// behind tasks that are already waiting.
void SessionLog::writeEngineLine(const std::string& line, Date at) {
    CANTAVO_ASSERT_ON(queue_);
    std::string l = stamped(line, at);
    appendLine(current_, l);
    keep(std::move(l));
}

void SessionLog::translated(std::string engine, std::string working, std::optional<std::string> reason, Date at) {
    queue_.async([this, engine = std::move(engine), working = std::move(working), reason = std::move(reason), at] {
        if (!current_ || current_->fd_ < 0) return;
        Stats& s = current_->stats_;
        // A linear search over a vector keeps the engines in the order first seen, which
        // totalsLine() prints.
        auto it = std::find_if(s.engines.begin(), s.engines.end(), [&](auto& e) { return e.first == engine; });
        if (it == s.engines.end()) s.engines.emplace_back(engine, 1);
        else ++it->second;
        // Counting comes before this return, so repeats are counted without a line. For engines A,
        // A, B the counts end as A 2 and B 1, and lines are written for the first and third calls.
        // A reason given with a repeated engine is not logged.
        if (engine == s.lastEngine) return;
        s.lastEngine = engine;
        std::string line = "Translation engine: " + engine;
        if (engine != working) {
            line += " in place of " + working;
            if (reason && !reason->empty()) line += " (" + *reason + ")";
        }
        writeEngineLine(line, at);
    });
}

void SessionLog::translationChosen(std::string engine) {
    queue_.async([this, engine = std::move(engine)] {
        if (current_ && current_->fd_ >= 0) current_->stats_.chosenEngine = engine;
    });
}

void SessionLog::translationEngineChanged(std::string line, Date at) {
    queue_.async([this, line = std::move(line), at] {
        // The count and the line go together: with no open session neither is made, and the line
        // is not held for the next one.
        if (!current_ || current_->fd_ < 0) return;
        ++current_->stats_.engineChanges;
        writeEngineLine(line, at);
    });
}

void SessionLog::flush() {
    queue_.sync([this] {
        if (current_ && current_->fd_ >= 0) ::fsync(current_->fd_);
    });
}

std::optional<fs::path> SessionLog::snapshot(Date date, const std::vector<std::string>& header) {
    // Runs on the queue so that appLines_ cannot change while it is copied. The list is not
    // cleared, so a later snapshot in the same session contains these lines again.
    return queue_.syncValue([&]() -> std::optional<fs::path> {
        try {
            files::createPrivateFolder(folder_);
            auto created = files::createUnique(folder_, dates::fileStamp(date) + " App", ".log", 0600);
            std::string text = "Cantavo App Log\n";
            text += "Written: " + localTimestamp(date) + "\n";
            for (auto& h : header) text += h + "\n";
            text += "\n";
            for (auto& l : appLines_) text += l + "\n";
            if (!created.file.writeAll(text) || !created.file.sync()) {
                created.file.close();
                // The error_code form keeps a failed removal from throwing; a partly written copy
                // is not left behind on purpose.
                std::error_code ec;
                fs::remove(created.path, ec);
                return std::nullopt;
            }
            return created.path;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

// The folder is created on the calling thread; only the error line goes through the queue. With a
// text such as "Could not create /a/b: Permission denied", the search from the end keeps
// "Permission denied", and the path is put back from folder_.
bool SessionLog::prepareFolder() {
    try {
        files::createPrivateFolder(folder_);
        return true;
    } catch (const std::exception& e) {
        std::string reason = e.what();
        // FileError texts read "Could not create <path>: <reason>"; keep only the reason.
        if (auto colon = reason.rfind(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
        write("ERROR: Could not create " + folder_.string() + ": " + reason, now());
        return false;
    }
}

std::vector<std::string> SessionLog::heldLines() {
    return queue_.syncValue([this] { return std::vector<std::string>(held_.begin(), held_.end()); });
}

void SessionLog::waitUntilIdle() {
    // An empty task finishes only after the tasks queued before it. Work that other threads add
    // later is not waited for.
    queue_.sync([] {});
}

// ---- Static helpers

std::vector<std::string> SessionLog::environment() {
    // The lines carry no line break; open() and snapshot() add one to each header line.
    MachineFacts m = MachineFacts::read();
    // The same words in every build: people and tools that read the header rely on them.
    return {
        "App: Cantavo " + std::string(build::shortVersion()) + " (" + std::string(build::buildNumber()) +
            "), Release build",
        "Computer: " + m.model + ", " + std::to_string(m.memoryGigabytes()) + " GB, " + m.systemName,
        "Chip: " + m.chipName + ", " + std::to_string(m.performanceCores) + "+" + std::to_string(m.efficiencyCores) +
            " CPU cores, " + std::to_string(m.gpuCores) + " GPU cores",
    };
}

std::string SessionLog::localTimestamp(Date date) { return dates::logTimestamp(date); }

fs::path SessionLog::resolve(const std::string& path, const fs::path& folder) {
    fs::path given(path);
    std::error_code ec;
    // The path as given wins, with a relative one read against the working directory. Otherwise
    // only its file name is looked up, so "old/x.log" can find x.log in the folder. A path found
    // nowhere still comes back absolute.
    if (fs::is_regular_file(given, ec)) return fs::absolute(given, ec);
    if (given.extension() == ".log") {
        fs::path inFolder = folder / given.filename();
        if (fs::is_regular_file(inFolder, ec)) return inFolder;
    }
    return fs::absolute(given, ec);
}

std::vector<fs::path> SessionLog::logFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        // An error midway ends the listing with the files found so far.
        if (ec) break;
        const auto& p = it->path();
        if (p.extension() == ".log" && it->is_regular_file(ec)) out.push_back(p);
    }
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return out;
}

int SessionLog::moveLogs(const fs::path& from, const fs::path& to) {
    auto logs = logFiles(from);
    if (logs.empty()) return 0;
    std::error_code ec;
    fs::create_directories(to, ec);
    int moved = 0;
    for (auto& file : logs) {
        fs::path target = to / file.filename();
        if (fs::exists(target, ec)) continue;  // never overwrite a log of the same name
        // Rename would replace an existing target on POSIX, hence the check above. It fails
        // between file systems, and such a file stays where it is and is not counted.
        fs::rename(file, target, ec);
        if (!ec) ++moved;
    }
    return moved;
}

fs::path SessionLog::oldFolder() { return folders::documents() / "Logs"; }

fs::path SessionLog::defaultFolder() { return folders::applicationSupport() / "Logs"; }

// With T2 chosen, A used 3 times, B once and one change, this gives "Translation engines: chose
// T2; A 3 lines, B 1 line; 1 engine change".
std::string SessionLog::totalsLine(const Stats& s) {
    std::string line = "Translation engines: ";
    if (!s.chosenEngine.empty()) line += "chose " + s.chosenEngine + "; ";
    if (s.engines.empty()) {
        line += "no lines translated";
    } else {
        bool first = true;
        for (auto& [name, count] : s.engines) {
            if (!first) line += ", ";
            first = false;
            line += name + " " + plural(count, "line", "lines");
        }
    }
    if (s.engineChanges > 0) line += "; " + plural(s.engineChanges, "engine change", "engine changes");
    return line;
}

std::string SessionLog::summaryLine(const Stats& s, double seconds) {
    std::string line = "Session stopped after " + durationText(seconds) + ": ";
    line += plural(s.recognized, "line", "lines") + " recognized, ";
    line += std::to_string(s.translated) + " translated, ";
    line += std::to_string(s.untranslated) + " untranslated, ";
    line += plural(s.emptyUtterances, "empty utterance", "empty utterances") + ", ";
    line += plural(s.retries, "retry", "retries") + ", ";
    line += plural(s.fallbacks, "fallback", "fallbacks");
    if (!s.milliseconds.empty()) {
        std::vector<int> sorted = s.milliseconds;
        std::sort(sorted.begin(), sorted.end());
        // Takes the lower middle for an even count: 10, 20, 30, 40 gives index 1, so 20. The
        // emptiness check above matters because size() - 1 would wrap around on an empty list.
        int median = sorted[(sorted.size() - 1) / 2];
        line +=
            "; translation median " + std::to_string(median) + " ms, slowest " + std::to_string(sorted.back()) + " ms";
    }
    return line;
}

}  // namespace cantavo
