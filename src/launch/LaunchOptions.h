#pragma once
// The operator's launch choices: read from the command line, or restored from the small record
// kept just before the application reopens itself. The application object hands them to the
// session controller once, when the main window first shows.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/InputMode.h"
#include "core/Error.h"
#include "language/Languages.h"

namespace cantavo {

class Settings;

struct LaunchOptions {
    // A command line that cannot be used; the description is the whole message to print.
    class LaunchError : public Error {
    public:
        using Error::Error;
        static LaunchError invalid(std::string message) { return LaunchError(std::move(message)); }
    };

    static constexpr std::string_view kRelaunchStateKey = "relaunchState";
    // The ten flags the command line knows; every other argument is left alone.
    static constexpr std::array<std::string_view, 10> flags{
        "--input", "--url",       "--file",    "--start",          "--from",
        "--to",    "--autostart", "--worship", "--worship-manual", "--bible-demo",
    };

    InputMode input = InputMode::microphone;
    std::optional<std::string> youtubeURL;  // the first web-video link, as typed
    std::vector<std::string> youtubeURLs;   // every --url, in order
    std::optional<std::filesystem::path> file;
    std::vector<std::filesystem::path> files;  // absolute, in order
    // One per --url or --file, in the order they came: the --start that followed it, or "".
    std::vector<std::string> starts;
    std::optional<SourceLanguage> source;  // none: keep the current From
    std::optional<TargetLanguage> target;  // none: keep the current To
    bool autostart = false;
    std::optional<std::filesystem::path> worshipPlan;  // set only by a crash resume
    bool worshipManual = false;
    std::vector<std::string> bibleDemo;

    bool operator==(const LaunchOptions&) const = default;

    // The arguments without the program path. None when no argument is exactly one of the flags.
    // Relative files are made absolute against the current folder and "~" is the home folder.
    // Throws LaunchError.
    static std::optional<LaunchOptions> parse(const std::vector<std::string>& arguments);

    // The record saved before a relaunch, removed as it is read; none when there is none or it
    // does not read (a record holding a value that is not text stays).
    static std::optional<LaunchOptions> takeRelaunchState(Settings& defaults);
    // Keeps the input, the link, the file, From and To for the next launch, replacing what was kept.
    static void saveForRelaunch(const LaunchOptions& options, Settings& defaults);

    // The five lines of the command line's usage, without a line break at the end.
    static const std::string& usage();
};

}  // namespace cantavo
