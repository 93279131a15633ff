#pragma once
// The worst memory pressure the system announced since the watch was made: a session makes a new
// one when it starts. Alarms arrive on the alarm source's own thread; worstSeen() may be read on
// any thread.
#include <memory>
#include <mutex>

#include "checks/MemoryMonitor.h"
#include "platform/system/MemoryAlarms.h"

namespace cantavo {

class MemoryPressureWatch {
public:
    using Pressure = MemoryMonitor::Pressure;

    MemoryPressureWatch();
    explicit MemoryPressureWatch(const MemoryAlarms::Sources& sources);
    ~MemoryPressureWatch();
    MemoryPressureWatch(const MemoryPressureWatch&) = delete;
    MemoryPressureWatch& operator=(const MemoryPressureWatch&) = delete;

    Pressure worstSeen() const;
    // How many alarms arrived, whatever their level.
    int alarmsHeard() const;
    // Whether an alarm source runs: without one, only the session's samples see the pressure.
    bool listening() const;

private:
    struct Shared {
        std::mutex lock;
        Pressure worstSeen = Pressure::normal;
        int heard = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<MemoryAlarms> source_;  // last: stopped first, while shared_ stands
};

}  // namespace cantavo
