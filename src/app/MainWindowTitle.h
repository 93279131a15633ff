#pragma once
// The main window's title beyond the application's name: what it listens to ("No audio input", the
// device's name, "YouTube", "Media File · <file>") and, while the stream feed is on, who watches it.
#include <filesystem>
#include <optional>
#include <string>

#include "audio/InputMode.h"

namespace cantavo::mainwindow {

// The input part of the title. `device`: the name of the device an Audio Input session would open.
std::string inputDescription(InputMode mode, const std::optional<std::string>& device,
                             const std::optional<std::filesystem::path>& mediaFile);
// `windowTitle` of the input description, then " · Stream feed: <n> connected" (or "No one
// connected") while the feed is on. `viewers`: none while the feed is off.
std::string mainWindowTitle(const std::string& windowTitle, const std::optional<int>& viewers);

}  // namespace cantavo::mainwindow
