// The worship files of a session folder (the plan as it stood, one line per heard window, one line
// per screen change) and the text builders of the worship log lines.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/JsonWriter.h"
#include "core/Text.h"
#include "worship/control/WorshipController.h"
#include "worship/following/WorshipClock.h"
#include "worship/songs/SongTextEditing.h"

namespace cantavo {
namespace {

// A float as the shortest decimal that reads back as the same float, so that -0.3f is written
// -0.3 and not -0.30000001192092896.
double shortestFloat(float value) {
    // Without a precision, to_chars writes the fewest digits that read back as this float. Reading
    // those digits as a double gives the double nearest to the short decimal, where a plain
    // widening would carry the float's rounding error along. If the conversion fails, the widened
    // value is used.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return value;
    double out = value;
    std::from_chars(buffer, end, out);
    return out;
}

// Gives either a whole line with its newline or nothing: an Error from the writer becomes nullopt.
// Sorted keys keep the fields in the same order on each line.
std::optional<std::string> jsonLine(const nlohmann::json& object) {
    try {
        return writeJson(object, JsonWriteOptions{.sortKeys = true}) + "\n";
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<files::FileHandle> openAtEnd(const std::filesystem::path& path) {
    // O_APPEND puts each write at the end, so reopening a session's file keeps the lines it
    // already has. A failure is thrown, so the callers' catch blocks can log it; this function
    // itself never returns nullopt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError("Could not open " + path.string() + ": " + std::strerror(errno));
    return files::FileHandle(fd);
}

std::string folderName(const std::filesystem::path& folder) {
    auto name = folder.filename();
    // A path that ends in a slash has an empty filename: for "a/b/" the parent path is "a/b",
    // which gives "b".
    if (name.empty()) name = folder.parent_path().filename();
    return name.string();
}

std::string plural(long long n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

int hangulCount(std::string_view text) {
    int n = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { n += codepoints::isHangulSyllable(c); });
    return n;
}

bool hasLetter(std::string_view text) {
    bool found = false;
    // A letter of any script counts, so only text without letters, such as digits and punctuation,
    // gives false.
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || u_isalpha(c); });
    return found;
}

// Takes a copy because it sorts. With an even count it gives the upper of the two middle values:
// 1, 2, 3, 4 gives xs[2], which is 3. An empty list gives 0.
double median(std::vector<double> xs) {
    if (xs.empty()) return 0;
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

}  // namespace

std::optional<files::FileHandle> WorshipController::openWindowsFile(const std::filesystem::path& folder,
                                                                    const WorshipPlan& plan, const LogLine& log) {
    // The plan is replaced as a whole while the windows file is only added to. A failure at any of
    // the three steps is logged and ends in nullopt, so the caller gets a handle only when the
    // plan was written too.
    try {
        files::createFolder(folder);
        files::writeAtomically(folder / kPlanFile, plan.json());
        return openAtEnd(folder / kWindowsFile);
    } catch (const Error& error) {
        log("Worship: the windows can't be kept in " + folderName(folder) + ": " + error.description());
    } catch (const std::exception& error) {
        log("Worship: the windows can't be kept in " + folderName(folder) + ": " + error.what());
    }
    return std::nullopt;
}

std::optional<files::FileHandle> WorshipController::openMovesFile(const std::filesystem::path& folder,
                                                                  const LogLine& log) {
    try {
        // The folder comes first, because O_CREAT makes the file but not the folders above it.
        files::createFolder(folder);
        return openAtEnd(folder / kMovesFile);
    } catch (const Error& error) {
        log("Worship: the moves can't be kept in " + folderName(folder) + ": " + error.description());
    } catch (const std::exception& error) {
        log("Worship: the moves can't be kept in " + folderName(folder) + ": " + error.what());
    }
    return std::nullopt;
}

std::optional<std::string> WorshipController::windowLine(const HeardWindow& window) {
    // "t" is the end of the window's audio and falls back to the time its text became known, so
    // the field is always a number.
    nlohmann::json object = {
        {"en", window.english},
        {"en_lp", shortestFloat(window.englishLogprob)},
        {"known", window.known},
        {"ko", window.korean},
        {"ko_lp", shortestFloat(window.koreanLogprob)},
        {"t", window.end.value_or(window.known)},
    };
    return jsonLine(object);
}

std::optional<std::string> WorshipController::moveLine(const WorshipMove& move) {
    // A missing position or slide is written as null rather than left out, so each line has the
    // same seven keys.
    nlohmann::json object = {
        {"blank", move.blank},
        {"by", std::string(WorshipMove::rawValue(move.by))},
        {"line", move.position ? nlohmann::json(move.position->line) : nlohmann::json(nullptr)},
        {"slide", move.slide ? nlohmann::json(*move.slide) : nlohmann::json(nullptr)},
        {"song", move.position ? nlohmann::json(move.position->song) : nlohmann::json(nullptr)},
        {"t", move.t},
        {"why", move.why},
    };
    return jsonLine(object);
}

std::string WorshipController::clockText(double seconds) { return worshipClockText(seconds); }

int WorshipController::slideNumber(int line, const WorshipSong& song) {
    int cues = 0;
    for (const auto& cue : song.cues.value_or(std::vector<WorshipSong::Cue>())) cues += cue.before <= line;
    return line + 1 + cues;
}

std::optional<LyricPair> WorshipController::heardPair(const std::optional<HeardWindow>& window) {
    if (!window) return std::nullopt;
    std::optional<std::string> korean = text::trimmed(window->korean);
    // Each language is judged on its own, so a looped or nearly empty Korean text does not cost
    // the English one. Korean needs two syllables, the fewest that can form a gram.
    if (hangulCount(*korean) < 2 || WorshipFollower::looped(*korean)) korean.reset();
    std::optional<std::string> english = text::trimmed(window->english);
    if (!hasLetter(*english) || WorshipFollower::looped(*english)) english.reset();
    if (!korean && !english) return std::nullopt;
    return LyricPair{.korean = korean, .english = english};
}

std::vector<std::string> WorshipController::languagesOf(const WorshipPlan& plan) {
    bool korean = false;
    bool english = false;
    for (const auto& song : plan.songs) {
        // A song with no planned lines adds no language. The result lists "ko" before "en"
        // whatever the order of the songs, and is empty for a plan without lines.
        if (song.lines().empty()) continue;
        for (const auto& code : song.decodeLanguages()) {
            korean = korean || code == "ko";
            english = english || code == "en";
        }
    }
    std::vector<std::string> codes;
    if (korean) codes.push_back("ko");
    if (english) codes.push_back("en");
    return codes;
}

std::string WorshipController::languageNames(const std::vector<std::string>& codes) {
    std::string names;
    for (const auto& code : codes) {
        if (!names.empty()) names += " and ";
        // Any code other than "ko" is named English, so a third language would need its own case
        // here. One code gives "Korean only", two give "Korean and English", and none gives an
        // empty text.
        names += code == "ko" ? "Korean" : "English";
    }
    if (codes.size() == 1) names += " only";
    return names;
}

std::string WorshipController::songSummary(const WorshipSong& song, int number) {
    const auto sections = static_cast<long long>(song.sections.size());
    long long pairs = 0;
    std::string labels;
    for (const auto& section : song.sections) {
        // Counts each section's pairs once, as the song is written down; the planned number
        // further on comes from song.lines(), so the two can differ.
        pairs += static_cast<long long>(section.pairs.size());
        if (!labels.empty()) labels += " ";
        labels += SongText::shortName(section.name);
    }
    std::string line =
        "Worship song " + std::to_string(number) + ", " + song.title + ": " + plural(sections, "section");
    if (sections > 0) line += " (" + labels + ")";
    line += ", " + plural(pairs, "line") + ", " + std::to_string(song.lines().size()) + " planned";
    if (song.unmatched && !song.unmatched->empty()) {
        std::string names;
        for (const auto& label : *song.unmatched) names += (names.empty() ? "" : ", ") + label;
        line += "; the order names " + names + ": no such sections";
    }
    return line;
}

// Builds one log line per set of languages. Sets that decoded windows come first, in the order
// they were first used, then sets that were only skipped. Silent windows and failures are totals
// over all sets, so they appear on the first line alone.
std::vector<std::string> WorshipController::listeningLines(const WorshipListener::Stats& stats,
                                                           const std::optional<std::string>& on, bool final,
                                                           bool reuse) {
    const std::string failed =
        stats.failed > 0 ? "; " + std::to_string(stats.failed) + " failed (" + stats.lastError.value_or("?") + ")" : "";

    std::vector<std::vector<std::string>> groups;
    auto take = [&](const std::vector<std::string>& set) {
        if (std::find(groups.begin(), groups.end(), set) == groups.end()) groups.push_back(set);
    };
    for (const auto& window : stats.windows) take(window.languages);
    std::vector<std::vector<std::string>> skippedSets;
    for (const auto& [set, count] : stats.skippedIn) skippedSets.push_back(set);
    // Larger sets come first; the stable sort leaves sets of equal size in the order skippedIn
    // gave them.
    std::stable_sort(skippedSets.begin(), skippedSets.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& set : skippedSets) take(set);
    // With no windows and no skips by set there is still one line to write, so an empty group
    // stands for everything.
    if (groups.empty()) groups.push_back({});

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& group = groups[i];
        std::vector<const WorshipListener::Stats::Window*> w;
        for (const auto& window : stats.windows) {
            if (window.languages == group) w.push_back(&window);
        }
        int skipped = 0;
        // Counts by set are used when there are any. The plain total is used only when no window
        // was decoded either, which is the case of the single empty group, so it can't be repeated
        // on several lines.
        if (!stats.skippedIn.empty()) {
            auto found = stats.skippedIn.find(group);
            skipped = found == stats.skippedIn.end() ? 0 : found->second;
        } else if (stats.windows.empty()) {
            skipped = stats.skipped;
        }
        std::vector<std::string> scopeParts;
        if (!group.empty()) scopeParts.push_back(languageNames(group));
        if (on && !on->empty()) scopeParts.push_back(*on);
        std::string scope;
        for (const auto& part : scopeParts) scope += (scope.empty() ? "" : ", ") + part;

        std::vector<std::string> perLanguage;
        int capped = 0;
        int reused = 0;
        // Adds one language's medians to perLanguage, or nothing when no window of this group
        // decoded it. It also adds to capped and reused, so both calls must come before those
        // totals are read below.
        auto language = [&](const char* label, auto pick) {
            std::vector<double> total, encoding, decoding;
            for (const auto* window : w) {
                const std::optional<WorshipDecode>& decode = pick(*window);
                if (!decode) continue;
                total.push_back(decode->seconds);
                encoding.push_back(decode->encoding);
                decoding.push_back(decode->decoding);
                capped += decode->capped;
                reused += decode->encoderReused;
            }
            if (total.empty()) return;
            perLanguage.push_back(text::format("%s %.2f s (encoder %.2f, decoding %.2f)", label, median(total),
                                               median(encoding), median(decoding)));
        };
        // The written return type hands back the window's own optional by reference; without it
        // the lambda would return a copy.
        language("Korean", [](const WorshipListener::Stats::Window& x) -> const std::optional<WorshipDecode>& {
            return x.korean;
        });
        language("English", [](const WorshipListener::Stats::Window& x) -> const std::optional<WorshipDecode>& {
            return x.english;
        });

        std::string extra;
        if (i == 0 && stats.silent >= 1) extra += ", " + std::to_string(stats.silent) + " silent";
        if (capped > 0) extra += ", " + plural(capped, "decode") + " capped at 48 tokens";
        std::vector<double> seconds;
        double slowest = 0;
        for (const auto* window : w) {
            seconds.push_back(window->seconds);
            slowest = std::max(slowest, window->seconds);
        }
        // The text behind the scope's c_str() is a temporary that lives until the end of this
        // statement, so it has to be built inside the call.
        std::string line = text::format(
            "Worship listening%s%s: %d windows decoded, %d skipped (decoding behind)%s; window median %.2f s, slowest "
            "%.2f s",
            final ? " (last part)" : "", scope.empty() ? "" : (" (" + scope + ")").c_str(), static_cast<int>(w.size()),
            skipped, extra.c_str(), median(seconds), slowest);
        if (!perLanguage.empty()) {
            std::string joined;
            for (const auto& part : perLanguage) joined += (joined.empty() ? "" : ", ") + part;
            line += "; " + joined;
        }
        // A zero is worth reporting when reuse is on and the group has two or more languages;
        // otherwise the count shows only when it is above 0.
        if (reused > 0 || (reuse && group.size() > 1)) line += "; encoder reused " + std::to_string(reused);
        if (i == 0) line += failed;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace cantavo
