#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "checks/IdleStop.h"
#include "checks/InputChecksController.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Signal.h"

namespace cantavo {

class SessionLog;
class Settings;

// Applies the idle stop to the live application: twice a second, while a session from the
// microphone runs, it turns sound, new lines and the operator's doings into activities, asks the
// rule what is due, logs every step, sounds the alert with the warning, stops the session when the
// warning ran out, and publishes what the banner shows. Sessions fed by a video or a media file are
// never judged: they stop at their end.
//
// Lives on the main executor for the life of the application; its ticks start at the first attach.
class IdleStopWatch {
public:
    // What the watch needs of the desktop, given by the window toolkit's side.
    struct Desktop {
        std::function<bool()> dialogOpen;        // a modal window or a sheet is open
        std::function<void()> playAlert;         // the alert sound
        std::function<void()> requestAttention;  // the main window asks for the user's attention
    };

    IdleStopWatch(MainExecutor& executor, Settings& settings, SessionLog& log, Desktop desktop);
    IdleStopWatch(const IdleStopWatch&) = delete;
    IdleStopWatch& operator=(const IdleStopWatch&) = delete;

    Property<IdleStop::State> state{IdleStop::State::running()};
    Property<double> warnedAfter{0};  // the quiet seconds at which the warning rose
    Property<std::optional<std::string>> stoppedText;

    void attach(std::weak_ptr<InputChecksController> controller);
    // The operator clicked, typed or scrolled in the application (on the main thread).
    void noteOperatorInput(Date at);
    // The banner's Keep Running button.
    void keepRunning();

    const IdleStop& idle() const { return idle_; }

private:
    void scheduleTick();
    void tick(Date now);
    static bool judged(const InputChecksController& controller);
    void record(const std::optional<IdleStop::Event>& event);
    void write(const std::string& line);

    MainExecutor& executor_;
    Settings& settings_;
    SessionLog& log_;
    Desktop desktop_;
    IdleStop idle_;
    std::weak_ptr<InputChecksController> controller_;
    bool ticking_ = false;
    std::optional<Date> lastInput_;
    std::optional<Date> inputSeen_;
    InputChecksController::LineMark lineMark_;
    InputChecksController::OperatorMark operatorMark_;
    PostBack postBack_;  // last: goes first, with the pending tick
};

}  // namespace cantavo
