/*
 * Runs the idle rule on a half-second timer of the main executor. A tick compares the controller's
 * line and operator marks, the recent sound level and the last input time with what was seen
 * before, notes the differences as activities, and then asks the rule what is due. Events pass
 * through one function, which logs them and carries out their effect. The banner state is
 * published last, so it shows the outcome of the same tick.
 */
#include "checks/IdleStopWatch.h"

#include "checks/SoundCheck.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "log/SessionLog.h"

namespace cantavo {

namespace {

constexpr Seconds kTick{0.5};
// A click or key press counts once it is this old, so that a press that opens a dialog and the
// dialog itself are one action, not two.
constexpr double kInputSettle = 0.3;

}  // namespace

IdleStopWatch::IdleStopWatch(MainExecutor& executor, Settings& settings, SessionLog& log, Desktop desktop)
    : executor_(executor), settings_(settings), log_(log), desktop_(std::move(desktop)), postBack_(executor) {}

void IdleStopWatch::attach(std::weak_ptr<InputChecksController> controller) {
    CANTAVO_ASSERT_ON(executor_);
    controller_ = std::move(controller);
    // A later attach only swaps the controller. Starting the timer again would leave two chains of
    // ticks running side by side.
    if (ticking_) return;
    ticking_ = true;
    postBack_.post([this] {
        tick(executor_.date());
        scheduleTick();
    });
}

void IdleStopWatch::scheduleTick() {
    postBack_.postAfter(kTick, [this] {
        tick(executor_.date());
        scheduleTick();
    });
}

void IdleStopWatch::noteOperatorInput(Date at) {
    CANTAVO_ASSERT_ON(executor_);
    lastInput_ = at;
}

void IdleStopWatch::keepRunning() {
    CANTAVO_ASSERT_ON(executor_);
    record(idle_.note(IdleStop::Activity::keepRunning, executor_.date()));
}

bool IdleStopWatch::judged(const InputChecksController& controller) {
    return controller.isRunning() && controller.inputMode() == InputMode::microphone && !controller.isQuitting();
}

void IdleStopWatch::write(const std::string& line) { log_.write(line, executor_.date()); }

void IdleStopWatch::tick(Date now) {
    auto controller = controller_.lock();
    if (!controller) return;
    if (controller->isRunning() && stoppedText.get()) stoppedText.set(std::nullopt);
    if (judged(*controller)) {
        const auto lines = controller->lineMark();
        const auto ops = controller->operatorMark();
        const bool enabled = IdleStop::Settings::isEnabled(settings_);
        if (idle_.isJudging()) {
            record(idle_.setOn(enabled, now));
        } else {
            (void)idle_.setOn(enabled, now);
            // The switch was set just before and its event dropped, so a change made between
            // sessions is not logged as a step of this one. The marks below become the baseline,
            // so earlier lines and input do not count as activity.
            idle_.startJudging(now);
            write(idle_.startLine());
            lineMark_ = lines;
            operatorMark_ = ops;
            inputSeen_ = lastInput_;
        }
        if (auto level = controller->soundCheck().recentSpeechDb(40); level && *level >= -60) {
            record(idle_.note(IdleStop::Activity::sound, now));
        }
        if (lines != lineMark_) {
            lineMark_ = lines;
            record(idle_.note(IdleStop::Activity::line, now));
        }
        const bool busy = desktop_.dialogOpen && desktop_.dialogOpen();
        bool input = false;
        // With ticks at 10.2 and 10.7, a click at 10.0 is 0.2 s old at the first and waits; the
        // second counts it. Only the latest input is kept, so a newer one restarts the wait.
        if (lastInput_ != inputSeen_ && lastInput_ && Seconds(now - *lastInput_).count() >= kInputSettle) {
            inputSeen_ = lastInput_;
            input = true;
        }
        // An open dialog counts as operator activity on each tick, even if nobody touches it.
        if (ops != operatorMark_ || input || busy) {
            operatorMark_ = ops;
            record(idle_.note(IdleStop::Activity::operatorAction, now));
        }
        // Comes after the activities, so that the rule judges with this tick's sound, lines and
        // input already noted.
        record(idle_.check(now));
    } else if (idle_.isJudging()) {
        idle_.endJudging();
    }
    state.set(idle_.state(now));
}

void IdleStopWatch::record(const std::optional<IdleStop::Event>& event) {
    if (!event) return;
    write(idle_.logLine(*event));
    using Kind = IdleStop::Event::Kind;
    switch (event->kind) {
        case Kind::warned:
            // The desktop callbacks may be left empty, and calling an empty std::function throws,
            // hence the tests.
            if (desktop_.playAlert) desktop_.playAlert();
            if (desktop_.requestAttention) desktop_.requestAttention();
            warnedAfter.set(event->quietFor);
            break;
        case Kind::lastMinute:
            if (desktop_.playAlert) desktop_.playAlert();
            if (desktop_.requestAttention) desktop_.requestAttention();
            break;
        case Kind::stopped:
            // The controller is asked again because toggle must only be reached while a session is
            // running.
            if (auto controller = controller_.lock(); controller && judged(*controller)) {
                stoppedText.set("Stopped after " + IdleStop::span(event->quietFor) +
                                " without sound. Press Start to listen again.");
                controller->toggle();
            }
            break;
        case Kind::keptRunning:
        case Kind::switched: break;
    }
}

}  // namespace cantavo
