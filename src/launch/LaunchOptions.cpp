/*
 * Turns command-line arguments into launch options, and carries a smaller set of them across a
 * relaunch through a JSON record in the settings. Parsing goes in two stages: one pass collects
 * the flags and their values, then the input mode is settled and the links, files and languages
 * are checked against it, since those checks need the whole command line. The first problem found
 * ends parsing with an exception whose text is ready to print. The relaunch path skips these
 * checks and fills only the single link and file, not the lists or start times.
 */
#include "launch/LaunchOptions.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "audio/MediaFile.h"
#include "audio/PlaybackRange.h"
#include "audio/YouTubeURL.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "replay/ReplayOptions.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

using LaunchError = LaunchOptions::LaunchError;

LaunchError withUsage(const std::string& message) {
    return LaunchError::invalid(message + "\n\n" + LaunchOptions::usage());
}

bool isFlag(std::string_view argument) {
    return std::find(LaunchOptions::flags.begin(), LaunchOptions::flags.end(), argument) != LaunchOptions::flags.end();
}

// Expands only a bare "~" or a leading "~/"; a form like "~name/x" is treated as an ordinary
// relative path. For "~/a.mp3", substr(2) leaves "a.mp3": keeping the slash would make the right
// side absolute, and operator/ would then drop the home folder. If fs::absolute fails it returns
// an empty path, and the unresolved path is used instead.
fs::path absoluteFile(const std::string& typed) {
    fs::path path(typed);
    if (typed == "~") path = folders::home();
    else if (typed.starts_with("~/")) path = folders::home() / typed.substr(2);
    std::error_code ignored;
    fs::path absolute = fs::absolute(path, ignored);
    return absolute.empty() ? path : absolute;
}

std::optional<InputMode> inputNamed(const std::string& lowered) {
    if (lowered == "youtube") return InputMode::youtube;
    if (lowered == "file" || lowered == "media" || lowered == "mediafile") return InputMode::mediaFile;
    if (lowered == "audio" || lowered == "microphone" || lowered == "mic") return InputMode::microphone;
    return std::nullopt;
}

void checkLinks(const LaunchOptions& options) {
    if (options.youtubeURLs.empty()) throw withUsage("--input youtube needs a YouTube link in --url.");
    // A playlist link counts only when it is the sole link. Beside a second link it goes through
    // the loop below, where a link that has no video ID but contains "list=" gets its own message.
    const bool playlist = options.youtubeURLs.size() == 1 && YouTubeURL::playlistID(options.youtubeURLs.front());
    if (!playlist) {
        for (const auto& link : options.youtubeURLs) {
            if (YouTubeURL::videoID(link)) continue;
            if (link.find("list=") != std::string::npos)
                throw withUsage("A playlist link plays alone: give it as the only --url.");
            throw withUsage("Not a YouTube video link: " + link);
        }
    }
    // Tested after the loop, so an unusable link among several is reported before their number is.
    if (options.youtubeURLs.size() > 1)
        throw LaunchError::invalid("Playing several videos in a row is only in development builds.");
}

void checkFiles(const LaunchOptions& options) {
    if (options.files.empty()) throw withUsage("--input file needs --file.");
    for (const auto& file : options.files) {
        std::error_code error;
        // The error_code overload makes a failed lookup count as a missing file rather than throw
        // a filesystem exception.
        if (!fs::exists(file, error)) throw LaunchError::invalid("No such file: " + file.string());
        // The message names the usual kinds; a WAV file passes too.
        if (!MediaFile::isSupported(file)) throw LaunchError::invalid("Not an MP3, MP4, or M4A file: " + file.string());
    }
    if (options.files.size() > 1)
        throw LaunchError::invalid("Playing several files in a row is only in development builds.");
}

void checkLanguages(const LaunchOptions& options) {
    if (!options.target) return;
    // Without --from the options hold no source, so the target is checked against
    // koreanInterpreted.
    const SourceLanguage source = options.source.value_or(SourceLanguage::koreanInterpreted);
    const auto allowed = TranslationDirection::allowedTargets(source);
    if (std::find(allowed.begin(), allowed.end(), *options.target) == allowed.end()) {
        throw LaunchError::invalid("Cannot translate " + std::string(displayName(source)) + " to " +
                                   std::string(displayName(*options.target)) + ".");
    }
}

}  // namespace

const std::string& LaunchOptions::usage() {
    static const std::string text =
        "Usage: Cantavo --input youtube --url <link> [--start <time>] [--url <link> \u2026] | --input file --file "
        "<path> [--start <time>] [--file <path> \u2026]\n"
        "                  [--from ko|ko+en|en|en+ko|auto] [--to en|ko|ja|zh|es|pt] [--autostart]\n"
        "--start (after a --file or --url): where that file or video starts, e.g. 1:00:00 or 30:50.\n"
        "Development builds: more than one --file (or --url) plays them in order, uploading each\n"
        "session's log before the next; it starts by itself.";
    return text;
}

std::optional<LaunchOptions> LaunchOptions::parse(const std::vector<std::string>& arguments) {
    // Arguments with no known flag, such as the watchdog's "-CantavoCrashRestart" "YES", give no
    // options at all instead of an error.
    if (std::none_of(arguments.begin(), arguments.end(), [](const std::string& a) { return isFlag(a); }))
        return std::nullopt;

    LaunchOptions options;
    std::optional<InputMode> input;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (!isFlag(flag)) continue;
        // Takes the next argument and moves i onto it, so the loop doesn't read the value as a
        // flag; each branch may call it only once. A following argument that starts with "--"
        // counts as a missing value, so "--url --start" throws, while a single dash is accepted.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--"))
                throw withUsage(flag + " needs a value.");
            return arguments[++i];
        };
        if (flag == "--input") {
            const std::string lowered = text::lowercased(value());
            input = inputNamed(lowered);
            if (!input) throw withUsage("Unknown --input: " + lowered);
        } else if (flag == "--url") {
            options.youtubeURLs.push_back(value());
            options.youtubeURL = options.youtubeURLs.front();
            // Each link or file adds an empty slot, which keeps starts parallel to the list;
            // --start fills the latest one. "--url A --start 30:50 --url B" gives {"30:50", ""}.
            options.starts.emplace_back();
        } else if (flag == "--file") {
            options.files.push_back(absoluteFile(value()));
            options.file = options.files.front();
            options.starts.emplace_back();
        } else if (flag == "--start") {
            const std::string& start = value();
            if (options.starts.empty()) throw withUsage("--start goes after the --file or --url it is for.");
            // The range is built only to test the time; the text itself is stored as typed, and a
            // repeated --start replaces the earlier one.
            if (!PlaybackRange::make(start, ""))
                throw LaunchError::invalid("Not a time for --start: " + start + " (e.g. 1:00:00 or 30:50)");
            options.starts.back() = start;
        } else if (flag == "--from") {
            const std::string& name = value();
            options.source = ReplayOptions::sourceNamed(name);
            if (!options.source) throw withUsage("Unknown --from language: " + name);
        } else if (flag == "--to") {
            const std::string& name = value();
            options.target = fromRaw<TargetLanguage>(text::lowercased(name));
            if (!options.target) throw withUsage("Unknown --to language: " + name);
        } else if (flag == "--autostart") {
            options.autostart = true;
        } else {
            // --worship, --worship-manual, --bible-demo
            throw LaunchError::invalid(flag + " is only in development builds.");
        }
    }

    if (!options.files.empty() && !options.youtubeURLs.empty()) throw withUsage("Give --file or --url, not both.");
    // An explicit --input wins over what the links or files suggest: "--input youtube" with only a
    // --file reaches checkLinks and fails there for want of a link.
    if (input) options.input = *input;
    else if (!options.youtubeURLs.empty()) options.input = InputMode::youtube;
    else if (!options.files.empty()) options.input = InputMode::mediaFile;
    else options.input = InputMode::microphone;
    // Links or files given with the microphone stay in the record unchecked.
    if (options.input == InputMode::youtube) checkLinks(options);
    if (options.input == InputMode::mediaFile) checkFiles(options);
    checkLanguages(options);
    return options;
}

std::optional<LaunchOptions> LaunchOptions::takeRelaunchState(Settings& defaults) {
    auto text = defaults.jsonText(kRelaunchStateKey);
    if (!text) return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which the object test
    // below rejects.
    nlohmann::json state = nlohmann::json::parse(*text, nullptr, false);
    if (!state.is_object()) return std::nullopt;
    // Every value is tested before the record is removed, so get<std::string>() below can't meet
    // another type. A record with an unknown input is already gone when it is turned down.
    for (const auto& [key, value] : state.items()) {
        if (!value.is_string()) return std::nullopt;
    }
    defaults.remove(kRelaunchStateKey);

    auto textOf = [&](const char* key) -> std::optional<std::string> {
        auto found = state.find(key);
        if (found == state.end()) return std::nullopt;
        return found->get<std::string>();
    };
    auto input = fromRaw<InputMode>(textOf("input").value_or(""));
    if (!input) return std::nullopt;
    LaunchOptions options;
    options.input = *input;
    options.youtubeURL = textOf("url");
    if (auto file = textOf("file")) options.file = fs::path(*file);
    if (auto from = textOf("from")) options.source = fromRaw<SourceLanguage>(*from);
    if (auto to = textOf("to")) options.target = fromRaw<TargetLanguage>(*to);
    return options;
}

void LaunchOptions::saveForRelaunch(const LaunchOptions& options, Settings& defaults) {
    // Unset options get no key, so they read back as none.
    nlohmann::json state = nlohmann::json::object();
    state["input"] = std::string(rawValue(options.input));
    if (options.youtubeURL) state["url"] = *options.youtubeURL;
    if (options.file) state["file"] = options.file->string();
    if (options.source) state["from"] = std::string(rawValue(*options.source));
    if (options.target) state["to"] = std::string(rawValue(*options.target));
    // A path that is not UTF-8 cannot be JSON text; it is kept with its bad bytes replaced.
    defaults.setJsonText(kRelaunchStateKey, state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace cantavo
