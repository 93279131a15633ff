// The application's command line as an operator (or a script) types it, and the relaunch state as
// the settings file holds it. The input's NUL-separated pieces are the arguments; the whole input
// is also stored as the relaunch state. Each reader either declines, answers a checked record or
// refuses with a message: nothing else.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "audio/MediaFile.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "launch/LaunchOptions.h"

using namespace cantavo;

namespace {

void check(const std::vector<std::string>& arguments) {
    std::optional<LaunchOptions> options;
    try {
        options = LaunchOptions::parse(arguments);
    } catch (const LaunchOptions::LaunchError& error) {
        if (error.description().empty()) fuzz::broken("a refusal without a message");
        return;
    }
    if (!options) {
        for (const auto& flag : LaunchOptions::flags) {
            if (std::find(arguments.begin(), arguments.end(), flag) != arguments.end())
                fuzz::broken("a flag was declined");
        }
        return;
    }
    if (options->starts.size() != options->youtubeURLs.size() + options->files.size())
        fuzz::broken("start times that belong to no link or file");
    if (!options->youtubeURLs.empty() && options->youtubeURL != options->youtubeURLs.front())
        fuzz::broken("the first link is not the link");
    if (!options->files.empty() && options->file != options->files.front())
        fuzz::broken("the first file is not the file");
    for (const auto& file : options->files) {
        if (!file.is_absolute()) fuzz::broken("a relative file: " + file.string());
    }
    if (options->input == InputMode::mediaFile &&
        (options->files.size() != 1 || !MediaFile::isSupported(options->files.front())))
        fuzz::broken("a media file input without one playable file");
    if (options->input == InputMode::youtube && options->youtubeURLs.size() != 1)
        fuzz::broken("a web video input without one link");
    if (options->worshipPlan || options->worshipManual || !options->bibleDemo.empty())
        fuzz::broken("a field no command line sets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    std::vector<std::string> arguments;
    std::string_view rest = input;
    while (!rest.empty()) arguments.emplace_back(fuzz::takeField(rest));
    check(arguments);

    auto defaults = Settings::inMemory();
    try {
        defaults->setJsonText(LaunchOptions::kRelaunchStateKey, input);
    } catch (const Error&) {
        return 0;  // not JSON: the settings file would not hold it
    }
    auto restored = LaunchOptions::takeRelaunchState(*defaults);
    if (restored && defaults->contains(LaunchOptions::kRelaunchStateKey)) fuzz::broken("a restored state stayed");
    if (restored) {
        LaunchOptions::saveForRelaunch(*restored, *defaults);
        auto again = LaunchOptions::takeRelaunchState(*defaults);
        if (!again || !(*again == *restored)) fuzz::broken("a saved state does not read back the same");
    }
    return 0;
}
