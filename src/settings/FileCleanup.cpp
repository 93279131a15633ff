/*
 * Picks files by age and disk space, removes them and logs the totals. One pass gathers logs with
 * their dates, applies the log rules, prunes the stored upload dates, then lists recordings,
 * measures the free space and applies the recording rules. The choosing functions touch neither
 * disk nor settings: they work from the lists, dates and byte counts handed to them, and their
 * callers do the removing. The one record kept between passes is the map of upload dates in the
 * settings. File system errors are taken through error codes and turned into a skipped file or a
 * default.
 */
#include "settings/FileCleanup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeepDaysKey = "recordingKeepDays";
constexpr const char* kUploadedKey = "uploadedLogs";
// Serves both as the ceiling for byte sums and as the "free space unknown" value that stops any
// deletion for space.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();
// File dates are held within 250 years of 1970, so that the time between any two never overflows.
constexpr std::int64_t kDateLimitSeconds = 250LL * 366 * 86'400;

// Whole days from `date` to `now`, truncated toward zero. Worked out in 128 bits: two dates the
// clock holds may lie further apart than its own count reaches.
std::int64_t daysBetween(Date date, Date now) {
    // Only full days count: 59 days and 23 hours gives 59, so a 60-day limit is not yet reached. A
    // date after `now` gives zero or less and so meets no limit of a day or more.
    const __int128 ticks = static_cast<__int128>(now.time_since_epoch().count()) - date.time_since_epoch().count();
    const __int128 perDay = static_cast<__int128>(
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(FileCleanup::kSecondsPerDay)).count());
    return static_cast<std::int64_t>(ticks / perDay);
}

// The defaults stand for a file that could not be read: no date, no bytes, not regular. Callers
// can then skip it or put in a date of their own.
struct Stat {
    std::optional<Date> modified;
    std::int64_t bytes = 0;
    bool regular = false;
};

Stat statOf(const fs::path& path, bool followLinks) {
    Stat result;
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return result;
    result.regular = S_ISREG(info.st_mode);
    // Never negative, which the sums rely on, since saturatingAdd guards only the upper end.
    result.bytes = std::max<std::int64_t>(info.st_size, 0);
    const std::int64_t seconds = info.st_mtim.tv_sec;
    // Outside the limit only the date is left out; the kind and size read above still hold.
    if (seconds > -kDateLimitSeconds && seconds < kDateLimitSeconds) {
        result.modified = Date(std::chrono::duration_cast<Date::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    }
    return result;
}

// The date in the log's name ("yyyy-MM-dd HHmm ..."), else its file's modification date, else now.
Date logDate(const fs::path& file, Date now) {
    const std::string name = file.filename().string();
    // The stamp "yyyy-MM-dd HHmm" is 15 characters long. A shorter name is passed whole, as substr
    // cuts at the end of the text.
    if (auto stamped = dates::parseFileStamp(std::string_view(name).substr(0, 15))) return *stamped;
    return statOf(file, true).modified.value_or(now);
}

bool endsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // Only ASCII letters are folded, so the result does not hang on the locale: "TALK.WAV" and
    // "talk.Wav" both match.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return tail == ".wav";
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    // Tests by subtraction because the sum itself would overflow. An unknown free space, passed as
    // kMaxBytes, therefore stays at kMaxBytes whatever is added.
    if (b > 0 && a > kMaxBytes - b) return kMaxBytes;
    return a + b;
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        names.insert(it->path().filename().string());
    }
    return names;
}

// Replaces the whole stored map, so callers pass every entry that is to remain. Dates go in as the
// seconds that uploadedLogs reads back.
void storeUploaded(const std::map<std::string, Date>& uploaded, Settings& defaults) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, date] : uploaded) object[name] = dates::secondsSinceReferenceDate(date);
    defaults.setJsonText(kUploadedKey, writeJson(object));
}

}  // namespace

void FileCleanup::run(const std::set<std::string>& keepLogs, const std::set<fs::path>& keepRecordings, Date now,
                      Settings& defaults, SessionLog& log) {
    const fs::path& folder = log.folder();
    std::vector<File> logs;
    for (const auto& file : SessionLog::logFiles(folder)) logs.push_back({file, logDate(file, now), 0});
    std::map<std::string, Date> uploaded = uploadedLogs(defaults);
    // Chosen before the upload dates are pruned below, since an entry here decides whether a log
    // falls under the 30-day or the 60-day rule.
    const auto chosen = logsToDelete(logs, uploaded, keepLogs, now);
    for (const auto& file : chosen) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    // An entry whose log is gone stays until its upload is 30 days old, as the log would have.
    const std::set<std::string> present = namesIn(folder);
    // The folder was listed again after the removals, so a log just deleted counts as gone. One
    // that could not be removed is still present and keeps its entry, and the next pass judges it
    // by the same upload date.
    std::erase_if(uploaded, [&](const auto& entry) {
        return !present.count(entry.first) && daysBetween(entry.second, now) >= kUploadedLogDays;
    });
    storeUploaded(uploaded, defaults);

    if (!chosen.empty()) {
        log.write("Deleted " + std::to_string(chosen.size()) + " old log" + (chosen.size() == 1 ? "" : "s") +
                      " (sent over 30 days ago, or older than 60 days; App.log copies after 7)",
                  now);
    }

    const auto deleted = cleanRecordings(keepRecordings, now, defaults);
    if (deleted.empty()) return;
    std::int64_t bytes = 0;
    for (const auto& file : deleted) bytes = saturatingAdd(bytes, file.bytes);
    const int keepDays = recordingKeepDays(defaults);
    // With a choice below 1 no recording goes for its age, so the line names only the disk space.
    const std::string reason = keepDays >= 1 ? "older than " + std::to_string(keepDays) + " days, or " : "";
    log.write("Deleted " + plural(deleted.size(), "recording") + " (" + gigabytes(bytes) + "): " + reason +
                  "to keep 10.0 GB of the disk free",
              now);
}

std::vector<FileCleanup::File> FileCleanup::cleanRecordings(const std::set<fs::path>& keep, Date now,
                                                            const Settings& defaults) {
    const std::vector<File> files = recordings();
    const auto free = freeBytes(GroupFolder::documents()).value_or(kMaxBytes);
    std::set<fs::path> kept;
    // recordingsIn gives normalized paths and the sets compare paths as written, so "a/./b.wav"
    // must become "a/b.wav" here or a recording in use would not be recognised.
    for (const auto& path : keep) kept.insert(path.lexically_normal());
    const auto chosen = recordingsToDelete(files, recordingKeepDays(defaults), free, kMinFreeBytes, kept, now);
    const std::set<fs::path> doomed(chosen.begin(), chosen.end());
    std::vector<File> deleted;
    for (const auto& file : files) {
        if (!doomed.count(file.url)) continue;
        std::error_code ignored;
        fs::remove(file.url, ignored);
        deleted.push_back(file);
    }
    return deleted;
}

std::vector<fs::path> FileCleanup::logsToDelete(const std::vector<File>& logs,
                                                const std::map<std::string, Date>& uploaded,
                                                const std::set<std::string>& keep, Date now) {
    std::vector<fs::path> chosen;
    for (const auto& file : logs) {
        const std::string name = file.url.filename().string();
        if (keep.count(name)) continue;
        const std::int64_t age = daysBetween(file.date, now);
        bool goes = false;
        // The app log rule comes first, so an uploaded copy still goes after 7 days. The leading
        // space matters: a file named just "App.log" does not match.
        if (name.size() >= 8 && name.ends_with(" App.log")) {
            goes = age >= kAppLogDays;
        } else if (auto sent = uploaded.find(name); sent != uploaded.end()) {
            // The upload date replaces the log's own age: a log uploaded when 59 days old stays
            // until day 89.
            goes = daysBetween(sent->second, now) >= kUploadedLogDays;
        } else {
            goes = age >= kLogDays;
        }
        if (goes) chosen.push_back(file.url);
    }
    return chosen;
}

std::vector<fs::path> FileCleanup::recordingsToDelete(const std::vector<File>& recordings, int keepDays,
                                                      std::int64_t freeBytes, std::int64_t minFree,
                                                      const std::set<fs::path>& keep, Date now) {
    std::vector<File> oldestFirst = recordings;
    // Oldest first also puts everything past the age limit ahead of the rest, so the space it
    // frees is counted before a younger file is given up. Equal dates keep the order of the input.
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [](const File& a, const File& b) { return a.date < b.date; });
    std::int64_t free = freeBytes;
    std::vector<fs::path> chosen;
    for (const auto& file : oldestFirst) {
        if (keep.count(file.url)) continue;
        const bool tooOld = keepDays >= 1 && daysBetween(file.date, now) >= keepDays;
        // With 9 GB free, 10 GB wanted and three recent files of 0.6 GB, the first brings the
        // count to 9.6 and the second to 10.2, so the third stays.
        if (!tooOld && free >= minFree) continue;
        chosen.push_back(file.url);
        free = saturatingAdd(free, file.bytes);
    }
    return chosen;
}

std::vector<FileCleanup::File> FileCleanup::recordings() {
    std::vector<File> all;
    for (const auto& folder : GroupFolder::allRecordingFolders()) {
        auto files = recordingsIn(folder);
        all.insert(all.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    }
    return all;
}

std::vector<FileCleanup::File> FileCleanup::recordingsIn(const fs::path& folder) {
    std::vector<File> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return files;
    const Date now = std::chrono::system_clock::now();
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        if (!endsWithWav(path.filename().string())) continue;
        // Only a file of its own: deleting a folder so named would take what it holds, and a link's
        // size and date are another file's.
        const Stat info = statOf(path, false);
        if (!info.regular) continue;
        // A file without a usable date counts as written now, which keeps it from going for its
        // age and puts it late in the order for space.
        files.push_back({path.lexically_normal(), info.modified.value_or(now), info.bytes});
    }
    // Directory order is unspecified; sorting by path makes the result repeatable.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.url < b.url; });
    return files;
}

std::int64_t FileCleanup::recordingsBytes() {
    std::int64_t total = 0;
    for (const auto& file : recordings()) total = saturatingAdd(total, file.bytes);
    return total;
}

std::optional<std::int64_t> FileCleanup::freeBytes(const fs::path& path) {
    std::error_code error;
    fs::path probe = path;
    // The folder may not exist yet: its nearest existing parent is on the same disk.
    while (!fs::exists(probe, error) && probe.has_relative_path() && probe.parent_path() != probe) {
        probe = probe.parent_path();
    }
    // A successful call clears `error`, so a failure met while climbing to the parent does not
    // count below.
    const auto space = fs::space(probe, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(std::min<std::uintmax_t>(space.available, static_cast<std::uintmax_t>(kMaxBytes)));
}

std::string FileCleanup::gigabytes(std::int64_t bytes) {
    // Decimal units, with megabytes cut rather than rounded: 999,999,999 bytes gives "999 MB" and
    // 1,340,000,000 gives "1.3 GB".
    if (bytes < 1'000'000'000) return std::to_string(bytes / 1'000'000) + " MB";
    return text::format("%.1f GB", static_cast<double>(bytes) / 1e9);
}

int FileCleanup::recordingKeepDays(const Settings& defaults) {
    // A number that is not whole is no choice of days.
    const auto days = defaults.number(kKeepDaysKey);
    // Infinity equals its own floor, so it needs the separate test. A stored 7.5 gives 30 days.
    if (!days || !std::isfinite(*days) || std::floor(*days) != *days) return kDefaultKeepDays;
    // Clamped first because converting a double outside the range of int is undefined. Zero and
    // negative numbers pass through and switch the age rule off.
    return static_cast<int>(
        std::clamp<double>(*days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::map<std::string, Date> FileCleanup::uploadedLogs(const Settings& defaults) {
    std::map<std::string, Date> uploaded;
    const auto text = defaults.jsonText(kUploadedKey);
    if (!text) return uploaded;
    const nlohmann::json value = readJson(*text);
    if (!value.is_object()) return uploaded;
    for (const auto& [name, seconds] : value.items()) {
        auto date = seconds.is_number() ? dates::dateFromReferenceSeconds(seconds.get<double>()) : std::nullopt;
        // All or nothing: one entry that is not a valid date discards the whole map, and logs are
        // then judged by their own age.
        if (!date) return {};
        uploaded[name] = *date;
    }
    return uploaded;
}

void FileCleanup::noteUploaded(const std::string& name, Date at, Settings& defaults) {
    auto uploaded = uploadedLogs(defaults);
    // A repeated upload overwrites the earlier date, so the 30 days start again.
    uploaded[name] = at;
    storeUploaded(uploaded, defaults);
}

}  // namespace cantavo
