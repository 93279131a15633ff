#pragma once
// The system's memory alarms while it lives: low-memory-monitor's LowMemoryWarning signals on the
// system bus where that service runs, else the kernel's pressure triggers on
// /proc/pressure/memory (200 ms of stall in a 2 s window: some tasks for a warning, all for
// critical) where this user may arm them. Alarms arrive on a thread of the watch's own, joined
// when it goes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace cantavo {

class MemoryAlarms {
public:
    enum class Level { warning, critical };
    enum class Source { lowMemoryMonitor, pressureTrigger };
    using Handler = std::function<void(Level)>;

    struct Sources {
        std::optional<std::string> systemBus;                                     // none: the usual system bus
        std::optional<std::filesystem::path> pressure = "/proc/pressure/memory";  // none: no trigger
    };

    // Nothing when neither source can be had.
    static std::unique_ptr<MemoryAlarms> start(Handler handler, const Sources& sources);
    static std::unique_ptr<MemoryAlarms> start(Handler handler) { return start(std::move(handler), Sources()); }
    ~MemoryAlarms();
    MemoryAlarms(const MemoryAlarms&) = delete;
    MemoryAlarms& operator=(const MemoryAlarms&) = delete;

    Source source() const;

    // low-memory-monitor's levels: 50 and 100 (low, medium) warn, 255 (critical) is critical;
    // lower values are no alarm.
    static std::optional<Level> levelOfWarning(std::uint8_t value);

private:
    struct Impl;
    explicit MemoryAlarms(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cantavo
