/*
 * Composes the title in two separate steps: a switch on the input mode gives a description, and a
 * second function appends the viewer state to the text it receives.
 */
#include "app/MainWindowTitle.h"

namespace cantavo::mainwindow {

std::string inputDescription(InputMode mode, const std::optional<std::string>& device,
                             const std::optional<std::filesystem::path>& mediaFile) {
    switch (mode) {
        case InputMode::microphone: return device ? *device : "No audio input";
        case InputMode::youtube: return "YouTube";
        case InputMode::mediaFile:
            return mediaFile ? "Media File \u00b7 " + mediaFile->filename().string() : std::string("Media File");
    }
    return "";
}

std::string mainWindowTitle(const std::string& windowTitle, const std::optional<int>& viewers) {
    // None and 0 differ: none leaves the text alone, 0 adds "No one connected" and 3 adds "3
    // connected".
    if (!viewers) return windowTitle;
    return windowTitle + " \u00b7 Stream feed: " +
           (*viewers > 0 ? std::to_string(*viewers) + " connected" : std::string("No one connected"));
}

}  // namespace cantavo::mainwindow
