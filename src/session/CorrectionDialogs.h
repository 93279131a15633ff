#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

// The alerts and panels of sending a session for correction; each is modal and answers when the
// operator has chosen. The application shows them with its toolkit; tests script them.
class CorrectionDialogs {
public:
    virtual ~CorrectionDialogs() = default;

    // An alert with the buttons in order (one "OK" button when none are given); the index of the
    // button pressed.
    virtual int alert(const std::string& message, const std::string& informative,
                      const std::vector<std::string>& buttons) = 0;
    // A panel to choose one folder, opening in `startIn`; none when cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string& message,
                                                              const std::string& prompt,
                                                              const std::filesystem::path& startIn) = 0;
    // A panel to save a file of the suggested name, opening in the desktop folder; none when cancelled.
    virtual std::optional<std::filesystem::path> saveFile(const std::string& title, const std::string& name) = 0;
    // Shows the file in the file manager.
    virtual void reveal(const std::filesystem::path& file) = 0;
};

}  // namespace cantavo
