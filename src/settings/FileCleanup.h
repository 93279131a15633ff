#pragma once
// Keeps the disk from filling with old session logs and old session recordings.
//
// Logs go by a fixed rule: copies of the app log after 7 days, logs that were uploaded 30 days
// after their upload, every other log after 60 days. Recordings go when they are older than the
// operator's choice ("recordingKeepDays", 30 days unless set; 0 keeps them always), or, oldest
// first, while less than 10 GB of the disk is free. Files in use are never deleted.
//
// Work on the file system and the settings only, with no state of its own: any thread. Nothing
// fails to the caller: a cleanup never stops a launch or a session.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Time.h"

namespace cantavo {

class SessionLog;
class Settings;

class FileCleanup {
public:
    FileCleanup() = delete;

    // One file considered.
    struct File {
        std::filesystem::path url;
        Date date;
        std::int64_t bytes = 0;  // 0 for logs, whose size is not read
        bool operator==(const File&) const = default;
    };

    static constexpr int kAppLogDays = 7;
    static constexpr int kUploadedLogDays = 30;
    static constexpr int kLogDays = 60;
    static constexpr int kDefaultKeepDays = 30;
    static constexpr std::int64_t kMinFreeBytes = 10'000'000'000;
    static constexpr std::int64_t kSecondsPerDay = 86'400;

    // The whole cleanup (logs, then recordings) with its log lines. `keepLogs` names logs in use;
    // `keepRecordings` holds recordings in use. The Logs folder is the log's own.
    static void run(const std::set<std::string>& keepLogs, const std::set<std::filesystem::path>& keepRecordings,
                    Date now, Settings& defaults, SessionLog& log);
    // The recordings part alone, without log lines: the files chosen and deleted, in the order of
    // recordings().
    static std::vector<File> cleanRecordings(const std::set<std::filesystem::path>& keep, Date now,
                                             const Settings& defaults);

    // The logs to delete, in the order given (name order).
    static std::vector<std::filesystem::path> logsToDelete(const std::vector<File>& logs,
                                                           const std::map<std::string, Date>& uploaded,
                                                           const std::set<std::string>& keep, Date now);
    // The recordings to delete, oldest first. An unknown free space is passed as the largest value:
    // nothing goes for space then.
    static std::vector<std::filesystem::path> recordingsToDelete(const std::vector<File>& recordings, int keepDays,
                                                                 std::int64_t freeBytes, std::int64_t minFree,
                                                                 const std::set<std::filesystem::path>& keep, Date now);

    // The recordings of every recording folder of every group, or of one folder: the regular files
    // directly in it whose name ends in ".wav" in any letter case.
    static std::vector<File> recordings();
    static std::vector<File> recordingsIn(const std::filesystem::path& folder);
    static std::int64_t recordingsBytes();
    // The space an unprivileged user may still fill on the disk of the path, or of its nearest
    // existing parent; none when it cannot be read.
    static std::optional<std::int64_t> freeBytes(const std::filesystem::path& path);
    // A size for people: "999 MB" below 1,000,000,000 bytes, else "1.3 GB".
    static std::string gigabytes(std::int64_t bytes);

    // "recordingKeepDays": 30 when absent or not a whole number.
    static int recordingKeepDays(const Settings& defaults);
    // Notes that a log file was uploaded at that date ("uploadedLogs": file name -> date).
    static void noteUploaded(const std::string& name, Date at, Settings& defaults);
    // "uploadedLogs"; empty when it is not a dictionary of dates.
    static std::map<std::string, Date> uploadedLogs(const Settings& defaults);
};

}  // namespace cantavo
