#pragma once
#include <memory>
#include <optional>
#include <string>

#include "checks/InputAlarm.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Signal.h"

namespace cantavo {

class InputChecksController;
class SessionLog;
class Settings;

// Runs the input alarm against the live session: twice a second it looks at the session
// controller and its sound check, notices a session on the microphone start and stop, feeds the
// alarm, logs every warning, watches Check Sound for a silent chosen input, and publishes what the
// warning bar shows. With a video or a media file as the input the bar shows nothing.
//
// Lives on the main executor for the life of the application; its ticks start at the first attach.
class InputAlarmWatch {
public:
    InputAlarmWatch(MainExecutor& executor, Settings& settings, SessionLog& log);
    InputAlarmWatch(const InputAlarmWatch&) = delete;
    InputAlarmWatch& operator=(const InputAlarmWatch&) = delete;

    // What the bar shows; changes only when case or text change.
    Property<InputAlarm::Display> display{InputAlarm::Display::none()};

    // Follows this controller from now on (a controller that is gone stops the ticks' work, and the
    // bar keeps what it showed); the first call starts the ticks.
    void attach(std::weak_ptr<InputChecksController> controller);

    const InputAlarm& alarm() const { return alarm_; }

private:
    void scheduleTick();
    void tick(Date now);
    InputAlarm::Display chooseDisplay(InputChecksController& controller, Date now, bool sessionOnMicrophone,
                                      const std::optional<InputAlarm::SilentInput>& held);
    void write(const std::string& line);

    MainExecutor& executor_;
    Settings& settings_;
    SessionLog& log_;
    InputAlarm alarm_;
    std::weak_ptr<InputChecksController> controller_;
    bool ticking_ = false;
    std::optional<std::string> sessionDevice_;
    InputAlarm::SilentInputHold checkHold_{0, {}, {}, {}};
    PostBack postBack_;  // last: goes first, with the pending tick
};

}  // namespace cantavo
