#pragma once
// Holds off sleep while it lives: logind's "sleep:idle" inhibitor on the system bus keeps this
// computer awake, and the desktop's idle inhibitor on the session bus keeps its displays on (the
// portal's, with the idle and suspend flags, when a portal runs; else the screen saver's). Both
// are released when it goes. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

class SleepInhibitor {
public:
    // Bus addresses ("unix:path=..."); none: the usual system bus and this user's session bus.
    struct Buses {
        std::optional<std::string> system;
        std::optional<std::string> session;
    };

    // Takes what it can; see holdsSleep(), holdsDisplays() and problems().
    static std::unique_ptr<SleepInhibitor> take(std::string_view who, std::string_view reason, const Buses& buses = {});
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // logind holds off sleep.
    bool holdsSleep() const;
    // The desktop keeps the displays on.
    bool holdsDisplays() const;
    // Why a part could not be taken, one text each ("logind: ...", "the desktop: ...").
    const std::vector<std::string>& problems() const;

private:
    struct Impl;
    explicit SleepInhibitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo
