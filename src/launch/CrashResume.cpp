/*
 * Keeps a snapshot of the running session in a JSON file and, at the next launch, decides whether
 * to start that session again. atLaunch reads the snapshot, makes sure its process is gone, looks
 * for a crash report that names it, and then weighs the age of the crash and the number of recent
 * restarts. On a decision to resume, the state it returns can be turned into start options by
 * launchOptions and into words by summary. The restart times live in the settings, apart from the
 * snapshot, so they outlast its removal.
 */
#include "launch/CrashResume.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "audio/PlaybackRange.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "language/Languages.h"
#include "platform/system/CrashReports.h"
#include "platform/system/ProcessInfo.h"

namespace cantavo {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

double secondsOf(Date date) { return dates::secondsSinceReferenceDate(date); }

// Readers of one key; each gives nothing for a missing key or a value of another type, and the
// optional ones treat null as missing.
std::optional<std::string> stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> boolAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<double> numberAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::int64_t> integerAt(const json& object, const char* key, std::int64_t low, std::int64_t high) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // The JSON library holds a parsed integer without a minus sign as unsigned. It is compared
    // with high before the cast, so that a huge value cannot turn negative. This branch does not
    // test low, which therefore has to be 0 or less, as it is for both the pid and the indexes.
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // A number written with a fraction, such as 3.0, is not an integer here and gives nothing.
    if (!it->is_number_integer()) return std::nullopt;
    auto value = it->get<std::int64_t>();
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<Date> dateAt(const json& object, const char* key) {
    auto seconds = numberAt(object, key);
    return seconds ? dates::dateFromReferenceSeconds(*seconds) : std::nullopt;
}

bool present(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// An optional key: absent (or null) is fine; present, it must read.
template <typename Value, typename Read>
bool readOptional(const json& object, const char* key, std::optional<Value>& into, Read read) {
    // A missing key leaves the target empty and counts as success. A present one of the wrong type
    // returns false, which makes fromJson reject the whole state.
    if (!present(object, key)) return true;
    into = read(object, key);
    return into.has_value();
}

// A song or a line of a worship plan, counted from 0: as many as a plan can hold, so that the
// summary's count from 1 and the controller's position both hold it too.
std::optional<std::int64_t> indexAt(const json& object, const char* key) {
    return integerAt(object, key, 0, std::numeric_limits<std::int32_t>::max());
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

std::vector<Date> storedRestarts(const Settings& defaults) {
    auto stored = defaults.jsonText(CrashResume::kRestartsKey);
    if (!stored) return {};
    json list = readJson(*stored);
    if (!list.is_array()) return {};
    std::vector<Date> dates;
    for (const auto& entry : list) {
        // One bad entry voids the whole list, which then counts as no restarts at all.
        if (!entry.is_number()) return {};
        auto date = dates::dateFromReferenceSeconds(entry.get<double>());
        if (!date) return {};
        dates.push_back(*date);
    }
    return dates;
}

void storeRestarts(Settings& defaults, const std::vector<Date>& dates) {
    json list = json::array();
    for (Date date : dates) list.push_back(secondsOf(date));
    defaults.setJsonText(CrashResume::kRestartsKey, writeJson(list));
}

// The latest modification date of a report that names the process and is no older than its session.
std::optional<Date> crashTime(const CrashResume::State& state, const fs::path& reports,
                              const std::string& processName) {
    std::optional<Date> latest;
    for (const auto& report : CrashReports::list(reports, processName)) {
        // A report from before the session began cannot be about it, even if an earlier process
        // had the same pid. Testing the date first also spares reading the file.
        if (report.modified < state.started) continue;
        auto content = files::readIfPresent(report.path);
        // A report that cannot be read or is not UTF-8 is passed over, and the search goes on with
        // the next.
        if (!content || !text::isValidUtf8(*content)) continue;
        if (!CrashReports::namesProcess(*content, state.pid)) continue;
        if (!latest || report.modified > *latest) latest = report.modified;
    }
    return latest;
}

// Where a resumed video or media file starts: 5 s before the crash, or from the beginning.
std::string startText(const CrashResume::State& state) {
    // An empty text stands for the beginning. Position 20 starts at 15 and position 6 at 1, but
    // 5.5 would give 0.5, which is under a second and so becomes the beginning.
    if (!state.position || !std::isfinite(*state.position) || *state.position - 5 < 1) return "";
    return PlaybackRange::text(*state.position - 5);
}

std::string inputName(const std::string& raw) {
    if (raw == "microphone") return "Audio Input";
    if (raw == "youtube") return "YouTube";
    if (raw == "mediaFile") return "Media File";
    return raw;
}

}  // namespace

std::string CrashResume::State::json() const {
    // JSON has no form for infinity or NaN, so the state is refused before any text is built.
    if (position && !std::isfinite(*position)) throw Error("The playback position is not a finite number.");
    nlohmann::json object = {
        {"token", token},
        {"pid", pid},
        {"started", secondsOf(started)},
        {"updated", secondsOf(updated)},
        {"input", input},
        {"from", from},
        {"to", to},
        {"endText", endText},
        {"worshipOn", worshipOn},
        {"followsSinging", followsSinging},
        {"windows",
         {{"projector", windows.projector},
          {"projectorCovering", windows.projectorCovering},
          {"overlay", windows.overlay}}},
    };
    // Optional values are written only when set; on reading, a missing key leaves the field empty
    // again.
    if (deviceUID) object["deviceUID"] = *deviceUID;
    if (mediaFile) object["mediaFile"] = *mediaFile;
    if (youtubeURL) object["youtubeURL"] = *youtubeURL;
    if (position) object["position"] = *position;
    if (worshipPlan) object["worshipPlan"] = *worshipPlan;
    if (worshipSong) object["worshipSong"] = *worshipSong;
    if (worshipLine) object["worshipLine"] = *worshipLine;
    return writeJson(object, {.sortKeys = true, .escapeSlash = true});
}

std::optional<CrashResume::State> CrashResume::State::fromJson(std::string_view text) {
    const nlohmann::json object = readJson(text);
    if (!object.is_object()) return std::nullopt;
    State s;
    auto token = stringAt(object, "token");
    auto pid =
        integerAt(object, "pid", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    auto started = dateAt(object, "started");
    auto updated = dateAt(object, "updated");
    auto input = stringAt(object, "input");
    auto from = stringAt(object, "from");
    auto to = stringAt(object, "to");
    auto endText = stringAt(object, "endText");
    auto worshipOn = boolAt(object, "worshipOn");
    auto follows = boolAt(object, "followsSinging");
    auto windows = object.find("windows");
    // These keys are required: one that is missing or of another type rejects the whole state, so
    // that no session is resumed from half of its settings.
    if (!token || !pid || !started || !updated || !input || !from || !to || !endText || !worshipOn || !follows ||
        windows == object.end() || !windows->is_object())
        return std::nullopt;
    auto projector = boolAt(*windows, "projector");
    auto covering = boolAt(*windows, "projectorCovering");
    auto overlay = boolAt(*windows, "overlay");
    if (!projector || !covering || !overlay) return std::nullopt;
    s.token = *token;
    s.pid = static_cast<std::int32_t>(*pid);
    s.started = *started;
    s.updated = *updated;
    s.input = *input;
    s.from = *from;
    s.to = *to;
    s.endText = *endText;
    s.worshipOn = *worshipOn;
    s.followsSinging = *follows;
    s.windows = {*projector, *covering, *overlay};
    // The chain stops at the first optional key that is present but does not read. The partly
    // filled state is then discarded.
    const bool ok = readOptional(object, "deviceUID", s.deviceUID, stringAt) &&
                    readOptional(object, "mediaFile", s.mediaFile, stringAt) &&
                    readOptional(object, "youtubeURL", s.youtubeURL, stringAt) &&
                    readOptional(object, "worshipPlan", s.worshipPlan, stringAt) &&
                    readOptional(object, "position", s.position, numberAt) &&
                    readOptional(object, "worshipSong", s.worshipSong, indexAt) &&
                    readOptional(object, "worshipLine", s.worshipLine, indexAt);
    if (!ok) return std::nullopt;
    return s;
}

fs::path CrashResume::standardFile() { return folders::applicationSupport() / "crash-resume.json"; }

fs::path CrashResume::reportsFolder() { return folders::applicationSupport() / "CrashReports"; }

void CrashResume::write(const State& state, const fs::path& file) {
    // The text is made before the disk is touched, so a state that cannot be written as JSON
    // throws here and leaves the previous file as it was.
    const std::string text = state.json();
    files::createFolder(file.parent_path());
    files::writeAtomically(file, text, /*privateFile=*/true);
}

// Tells whether the process that wrote the state still runs. A pid alone does not prove that,
// since the system gives numbers out again, so the executable's name and the start time must fit
// too.
bool CrashResume::processIsAlive(pid_t pid, Date started) {
    // If this process was given the old one's number, the old one is gone.
    if (pid == ::getpid() || !processes::exists(pid)) return false;
    auto executable = processes::executableOf(pid);
    auto own = processes::executableOf(::getpid());
    if (!executable) return false;
    const auto name = executable->filename();
    // Either the fixed name or the name of this very executable will do, so a renamed program
    // still recognises its other instance.
    if (name != "cantavo" && !(own && name == own->filename())) return false;
    auto start = processes::startTimeOf(pid);
    // The process must have started no later than its session. One that started afterwards merely
    // took over the number. An unknown start time counts as not alive.
    return start && *start <= started;
}

CrashResume::Decision CrashResume::atLaunch(const fs::path& file, const fs::path& reports,
                                            const std::string& processName, Settings& defaults, Date now,
                                            const AliveProbe& isAlive) {
    std::optional<State> state;
    if (auto content = files::readIfPresent(file)) state = State::fromJson(*content);
    // The own pid is excluded here as well, because the caller supplies the probe and it may not
    // test for it.
    const bool alive = state && state->pid != ::getpid() && isAlive(state->pid, state->started);
    // The file is removed before anything is decided, so that one crash is normally acted on once,
    // whatever the outcome. While the other process lives the file stays, since it describes that
    // running session.
    if (state && !alive) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    if (!state || alive) return {};
    auto crashed = crashTime(*state, reports, processName);
    // Without a matching report the session is taken as ended in some other way, and the default
    // decision is returned.
    if (!crashed) return {};

    Decision decision;
    decision.crashed = *crashed;
    // Only a crash older than the window is stale; one exactly as old as the window still goes on.
    // This test comes before the restart count, so an old crash is reported as stale even after
    // many restarts.
    if (now - *crashed > toDuration(Seconds(kResumeWindowSeconds))) {
        decision.kind = Decision::Kind::stale;
        return decision;
    }
    const auto recent = recentRestarts(storedRestarts(defaults), now);
    // The count covers earlier restarts and not the one being decided. Nothing is stored on this
    // path, so a refused launch does not prolong the block and the old entries age out.
    if (static_cast<int>(recent.size()) >= kRestartLimit) {
        decision.kind = Decision::Kind::tooMany;
        decision.count = static_cast<int>(recent.size());
        return decision;
    }
    decision.kind = Decision::Kind::resume;
    decision.state = std::move(state);
    // Only recent entries are kept besides the new one. As there were fewer than kRestartLimit of
    // them, the stored list never grows beyond that limit. It is stored before the session starts,
    // so a resume that crashes at once still counts.
    std::vector<Date> restarts{now};
    restarts.insert(restarts.end(), recent.begin(), recent.end());
    storeRestarts(defaults, restarts);
    return decision;
}

std::vector<Date> CrashResume::recentRestarts(const std::vector<Date>& dates, Date now) {
    std::vector<Date> recent;
    for (Date date : dates) {
        // A time after now, as when the clock was set back, is ignored and cannot block restarts.
        // An entry exactly as old as the span no longer counts.
        if (date <= now && now - date < toDuration(Seconds(kRestartSpanSeconds))) recent.push_back(date);
    }
    return recent;
}

std::optional<LaunchOptions> CrashResume::launchOptions(const State& state,
                                                        const std::function<bool(const fs::path&)>& fileExists) {
    // The caller's test is used when there is one, otherwise the file system is asked, where an
    // error counts as not existing.
    auto exists = [&](const fs::path& path) {
        if (fileExists) return fileExists(path);
        std::error_code ignored;
        return fs::exists(path, ignored);
    };
    auto input = fromRaw<InputMode>(state.input);
    auto source = fromRaw<SourceLanguage>(state.from);
    auto target = fromRaw<TargetLanguage>(state.to);
    // A name that no longer maps to a known input or language means there is nothing to start.
    if (!input || !source || !target) return std::nullopt;
    const std::string start = startText(state);
    LaunchOptions options;
    options.input = *input;
    options.source = source;
    options.target = target;
    options.autostart = true;
    switch (*input) {
        case InputMode::youtube:
            if (!state.youtubeURL) return std::nullopt;
            // The single value and the list are both filled. starts runs parallel to the list,
            // with one entry for its one item, and the entry is empty when playback begins at the
            // start.
            options.youtubeURL = state.youtubeURL;
            options.youtubeURLs = {*state.youtubeURL};
            options.starts = {start};
            break;
        case InputMode::mediaFile:
            if (!state.mediaFile || !exists(*state.mediaFile)) return std::nullopt;
            options.file = fs::path(*state.mediaFile);
            options.files = {fs::path(*state.mediaFile)};
            options.starts = {start};
            break;
        // Live input has no position and needs no file. The stored deviceUID is not carried into
        // the options; it remains in the state.
        case InputMode::microphone: break;
    }
    // A plan that is gone drops only the worship part, and the captions still resume. A missing
    // media file above gives up the whole resume, as there would be nothing to play.
    if (state.worshipOn && state.worshipPlan && exists(*state.worshipPlan)) options.worshipPlan = *state.worshipPlan;
    return options;
}

// Puts what is resumed into one line: parts are separated by semicolons, windows within their part
// by commas. A media file at position 4 begins with "Media File from the beginning", by the same
// rule launchOptions uses for the start.
std::string CrashResume::summary(const State& state, bool worshipResumes) {
    std::vector<std::string> parts;
    std::string first = inputName(state.input);
    if (state.input != "microphone" && state.position && std::isfinite(*state.position)) {
        const std::string start = startText(state);
        first += " from " + (start.empty() ? std::string("the beginning") : start);
    }
    // A language name that is not known is shown as it was stored.
    auto source = fromRaw<SourceLanguage>(state.from);
    auto target = fromRaw<TargetLanguage>(state.to);
    first += ", " + (source ? std::string(displayName(*source)) : state.from) + " \u2192 " +
             (target ? std::string(displayName(*target)) : state.to);
    parts.push_back(first);
    if (state.worshipOn) {
        if (!worshipResumes) parts.push_back("not Worship (its songs could not be read)");
        else if (state.worshipSong && state.worshipLine)
            parts.push_back("Worship (song " + std::to_string(*state.worshipSong + 1) + ", line " +
                            std::to_string(*state.worshipLine + 1) + ")");
        else parts.push_back("Worship");
    }
    std::vector<std::string> windows;
    if (state.windows.projector) windows.push_back("projector");
    if (state.windows.overlay) windows.push_back("subtitle overlay");
    if (!windows.empty()) parts.push_back(joined(windows, ", "));
    return joined(parts, "; ");
}

std::string CrashResume::tooManyNotice(int count, Date crashed) {
    // The span is spelled out in this text and not taken from kRestartSpanSeconds, so a change of
    // that constant has to be made here too.
    return "Cantavo stopped unexpectedly at " + clock(crashed) + ", after restarting by itself " +
           std::to_string(count) +
           " times in 10 minutes, so it did not start captions this time. Press Start when "
           "ready.";
}

// Cuts the time after its first eight characters, the length of a time written like 10:42:07.
std::string CrashResume::clock(Date date) { return dates::timeOfDay(date).substr(0, 8); }

}  // namespace cantavo
