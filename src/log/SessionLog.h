#pragma once
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SerialQueue.h"
#include "core/Time.h"

namespace cantavo {

// The writer of the app log and the session logs. All its work runs in order on one serial queue
// of its own; write() only queues the line, so callers on any thread never wait for the disk.
//
// While no session log is open, lines are kept (the last 200) and written under "Before Start:"
// at the head of the next session log. Every line since launch, or since the last session began,
// is also kept for the app-log copy that snapshot() writes.
class SessionLog {
public:
    static constexpr std::size_t kHeldLines = 200;
    // Lines kept for the app-log copy; the oldest go first past this.
    static constexpr std::size_t kAppLogLines = 50'000;

    // The per-session counters behind the closing summary line.
    struct Stats {
        int recognized = 0;  // lines published
        int translated = 0;
        int untranslated = 0;     // lines shown without a translation
        int emptyUtterances = 0;  // utterances that gave no text
        int retries = 0;
        int fallbacks = 0;
        std::vector<int> milliseconds;  // translation times
        // Which translation engines translated, in the order first seen, and how often.
        std::vector<std::pair<std::string, int>> engines;
        std::string chosenEngine;  // the tier chosen for the session ("T1", "T2", "T3")
        std::string lastEngine;    // the engine that translated the last line
        int engineChanges = 0;
    };

    // One session log file. Its file is closed by end() or close().
    class Log {
    public:
        const std::filesystem::path& url() const { return url_; }
        Date started() const { return started_; }
        bool isOpen() const { return open_.load(); }

    private:
        friend class SessionLog;
        std::filesystem::path url_;
        Date started_{};
        int fd_ = -1;  // touched on the log's queue only
        std::atomic<bool> open_{false};
        Stats stats_;  // touched on the log's queue only
    };
    using LogRef = std::shared_ptr<Log>;

    // `folder` is the Logs folder; `clock` gives the current date (the system clock by default).
    explicit SessionLog(std::filesystem::path folder, std::function<Date()> clock = nullptr);
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // The application's one log, in Application Support "Cantavo/Logs", made on first use.
    static SessionLog& shared();

    const std::filesystem::path& folder() const { return folder_; }
    Date now() const;

    // "[HH:mm:ss.SSS] " + text to the current session log (or kept while none is open).
    void write(std::string text, Date at);
    // The same for a given log; nothing when that log is closed.
    void write(std::string text, const LogRef& log, Date at);

    // Opens "yyyy-MM-dd HHmm <label>.log" (" 2", " 3" ... when taken) with the header and the kept
    // lines, and makes it the current log. Nothing when the file cannot be created.
    LogRef open(Date date, const std::string& label, const std::vector<std::string>& header);
    // Writes the translation-engine totals and the session-stopped summary, closes the file and
    // gives its path; nothing when the log was closed already. Waits for the queue.
    std::optional<std::filesystem::path> end(const LogRef& log);
    // Closes the file without writing anything. Waits for the queue.
    void close(const LogRef& log);

    // Changes the open session's statistics on the log's queue; nothing when no session log is open.
    void record(std::function<void(Stats&)> change);
    // Notes which engine translated a line and writes a line when the engine changes.
    void translated(std::string engine, std::string working, std::optional<std::string> reason, Date at);
    // The translation tier chosen for the open session.
    void translationChosen(std::string engine);
    // Counts an engine change and writes its line, when a session log is open.
    void translationEngineChanged(std::string line, Date at);

    // Writes the open log file through to disk. Waits for the queue.
    void flush();
    // Writes "<yyyy-MM-dd HHmm> App.log" in the Logs folder with the app log's title, the time,
    // the header and the lines since launch or the last session start; nothing on failure.
    std::optional<std::filesystem::path> snapshot(Date date, const std::vector<std::string>& header);
    // Creates the Logs folder; false (after logging the error) when it cannot.
    bool prepareFolder();

    // The lines kept while no session log is open (for tests and diagnostics). Waits for the queue.
    std::vector<std::string> heldLines();
    // Waits until every queued line is handled.
    void waitUntilIdle();

    // ---- Files and texts that need no instance

    // "App: ...", "Computer: <model>, <memory> GB, <distribution>", "Chip: ..." lines that open every
    // session log header.
    static std::vector<std::string> environment();
    // "yyyy-MM-dd HH:mm:ss Z" in the local time zone.
    static std::string localTimestamp(Date date);
    // The path as given when a file exists there; else, for a ".log" path, the file of the same
    // name in `folder` when it exists; else the path as given.
    static std::filesystem::path resolve(const std::string& path, const std::filesystem::path& folder);
    // The ".log" files of a folder, sorted by name (oldest first); empty when it cannot be read.
    static std::vector<std::filesystem::path> logFiles(const std::filesystem::path& folder);
    // Moves every ".log" file from the old folder into the new one; gives how many moved.
    static int moveLogs(const std::filesystem::path& from, const std::filesystem::path& to);
    // The former log folder, Documents/Cantavo/Logs.
    static std::filesystem::path oldFolder();
    // The Logs folder in Application Support.
    static std::filesystem::path defaultFolder();

    // The closing lines of a session (without time prefixes).
    static std::string totalsLine(const Stats& stats);
    static std::string summaryLine(const Stats& stats, double seconds);

private:
    void appendLine(const LogRef& log, const std::string& line);
    void keep(std::string line);
    void writeEngineLine(const std::string& line, Date at);

    std::filesystem::path folder_;
    std::function<Date()> clock_;
    // State below is touched on the queue only.
    LogRef current_;
    std::deque<std::string> held_;
    std::deque<std::string> appLines_;
    SerialQueue queue_;
};

}  // namespace cantavo
