#pragma once
#include <functional>

#include "session/CorrectionDialogs.h"

class QWidget;

namespace cantavo {

// The alerts and panels of sending a session for correction, as Qt dialogs over a parent window.
class QtCorrectionDialogs final : public CorrectionDialogs {
public:
    // `parent` gives the window the dialogs belong to (none: on their own).
    explicit QtCorrectionDialogs(std::function<QWidget*()> parent);

    int alert(const std::string& message, const std::string& informative,
              const std::vector<std::string>& buttons) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title, const std::string& message,
                                                      const std::string& prompt,
                                                      const std::filesystem::path& startIn) override;
    std::optional<std::filesystem::path> saveFile(const std::string& title, const std::string& name) override;
    void reveal(const std::filesystem::path& file) override;

private:
    std::function<QWidget*()> parent_;
};

}  // namespace cantavo
