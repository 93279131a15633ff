#pragma once
#include <filesystem>

namespace cantavo::folders {

namespace fs = std::filesystem;

// The user's home folder ($HOME).
fs::path home();
// The documents folder of the application: the user's documents folder ($XDG_DOCUMENTS_DIR, else
// the user-dirs setting, else ~/Documents) + "Cantavo".
fs::path documents();
// $XDG_DATA_HOME/Cantavo (~/.local/share/Cantavo): logs, state files, sessions to send.
fs::path applicationSupport();
// $XDG_CACHE_HOME/Cantavo (~/.cache/Cantavo).
fs::path caches();
// $XDG_CONFIG_HOME/Cantavo (~/.config/Cantavo): the settings store.
fs::path settings();
// The folder that holds the running executable.
fs::path executableFolder();

}  // namespace cantavo::folders
