#pragma once
#include "app/ShellController.h"

namespace cantavo {

// Stands for the session controller in a build that has none: no session ever runs, and the
// choices are what launch options last gave (the microphone before any).
class NoSessionController final : public ShellController {
public:
    bool isRunning() const override { return false; }
    void watchInputDevices() override {}
    LaunchOptions currentChoices() const override;
    void apply(const LaunchOptions& options) override;
    void resumeAfterCrash(const CrashResume::Decision&, bool) override {}
    Task<void> finishBeforeQuit() override;
    std::vector<TranscriptSegment> transcriptLines() const override { return {}; }
    std::optional<std::string> captionNotice() const override { return std::nullopt; }
    bool worshipOn() const override { return false; }
    std::vector<std::vector<std::string>> shownLyrics() const override { return {}; }
    std::vector<std::filesystem::path> lastSessionFiles() const override { return {}; }

private:
    LaunchOptions choices_;
};

}  // namespace cantavo
