/*
 * Ticks the input alarm twice a second and publishes the one message the warning bar shows. A tick
 * reads the controller and its sound check, tells a microphone session from mere monitoring,
 * begins, updates or closes the alarm accordingly, and picks the display last. Before Start a
 * separate hold tracks silent inputs and hands what it shows to the new session. The end of a
 * session stores the device's clipping record, from which later notices are made.
 */
#include "checks/InputAlarmWatch.h"

#include <cmath>

#include "checks/InputChecksController.h"
#include "checks/SoundCheck.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "log/SessionLog.h"

namespace cantavo {

namespace {

constexpr Seconds kTick{0.5};
constexpr double kNoticeSeconds = 120;

// Searching backwards from position 0 can match only at the very start, so this tests a prefix. An
// unknown format counts as not floating point.
bool isFloatFormat(const std::optional<std::string>& format) { return format && format->rfind("float32", 0) == 0; }

long long minutesSince(Date start, Date now) {
    // A started minute counts in full, so 61 s gives 2.
    return static_cast<long long>(std::ceil(Seconds(now - start).count() / 60));
}

}  // namespace

InputAlarmWatch::InputAlarmWatch(MainExecutor& executor, Settings& settings, SessionLog& log)
    : executor_(executor), settings_(settings), log_(log), postBack_(executor) {}

void InputAlarmWatch::attach(std::weak_ptr<InputChecksController> controller) {
    CANTAVO_ASSERT_ON(executor_);
    controller_ = std::move(controller);
    // The timer chain is started once; attaching again only replaces the controller it looks at.
    if (ticking_) return;
    ticking_ = true;
    postBack_.post([this] {
        tick(executor_.date());
        scheduleTick();
    });
}

void InputAlarmWatch::scheduleTick() {
    postBack_.postAfter(kTick, [this] {
        tick(executor_.date());
        scheduleTick();
    });
}

void InputAlarmWatch::write(const std::string& line) { log_.write(line, executor_.date()); }

void InputAlarmWatch::tick(Date now) {
    auto controller = controller_.lock();
    if (!controller) return;
    SoundCheck& sound = controller->soundCheck();
    const bool onMicrophone = controller->inputMode() == InputMode::microphone;
    const bool running = controller->isRunning();
    const bool monitoring = onMicrophone && !running && controller->isMonitoring();
    const bool microphoneActive = onMicrophone && (running || monitoring);
    const bool checkSound = microphoneActive && !running;
    const bool sessionOnMicrophone = onMicrophone && running;

    std::optional<InputAlarm::SilentInput> silent;
    if (microphoneActive) {
        auto a = sound.assessment(now);
        // A report needs both the silent flag and a known channel with sound, since the texts name
        // the two inputs.
        if (a && a->silentFirstInput && a->soundInput)
            silent = InputAlarm::SilentInput{a->listenedInput, *a->soundInput};
    }
    std::optional<bool> hasSignal;
    // Stays empty while there is no level, which the alarm treats differently from a level that is
    // too low when it decides whether sound was heard.
    if (auto level = sound.recentSpeechDb(40)) hasSignal = *level >= -60;

    // The hold is fed only during Check Sound. Its change is logged when something is shown; a
    // change to nothing writes no line.
    if (checkSound && checkHold_.note(silent, hasSignal == true, now) && checkHold_.current) {
        write("Input warning: Check Sound: Input " + std::to_string(checkHold_.current->listened) +
              " is silent, Input " + std::to_string(checkHold_.current->withSound) + " has sound; bar shown");
    }

    if (sessionOnMicrophone) {
        if (!alarm_.isRunning()) {
            // Relies on the hold still having its content from Check Sound, which is emptied
            // further down in this same tick. The device is fixed here too, so the record goes to
            // the one the session started with, even if the selection changes later.
            alarm_.begin(now, checkHold_.current);
            sessionDevice_ = controller->inputDeviceUID();
            if (auto notice = InputAlarm::noticeText(InputAlarm::lastSession(sessionDevice_, settings_))) {
                write("Input warning: notice shown at Start: " + *notice);
            }
        }
        // A floating-point device cannot clip before it reaches us: its full scale means nothing.
        const double total = isFloatFormat(sound.inputFormat()) ? 0 : sound.fullScaleSeconds(sound.listened());
        for (const auto& event : alarm_.update(now, total, hasSignal, silent)) {
            write(alarm_.logLine(event, now, controller->inputGainDb()));
        }
    } else if (alarm_.isRunning()) {
        // The length must be taken before `startedAt` is reset below, as that is what marks the
        // session as over.
        const long long minutes = minutesSince(*alarm_.startedAt, now);
        // The problem is reset below without an event, so a clipping bar that is still up gets its
        // closing log line here.
        if (alarm_.problem == InputAlarm::Problem::clipping) {
            write("Input warning: stopped with the clipping bar up (" + std::to_string(alarm_.clippedMinutes()) +
                  " of " + std::to_string(minutes) + " min overloaded, peaks in " +
                  std::to_string(alarm_.peakMinutes()) + ")");
        }
        const int clipped = alarm_.clippedMinutes();
        alarm_.startedAt.reset();
        alarm_.problem.reset();
        InputAlarm::record({clipped, static_cast<int>(minutes)}, sessionDevice_, settings_);
    }

    std::optional<InputAlarm::SilentInput> held = checkHold_.current;
    // Outside Check Sound the hold is emptied on each tick and given a wait of zero, so the next
    // Check Sound shows its first report at once.
    if (!checkSound) checkHold_ = InputAlarm::SilentInputHold{0, {}, {}, {}};

    display.set(onMicrophone ? chooseDisplay(*controller, now, sessionOnMicrophone, checkSound ? held : std::nullopt)
                             : InputAlarm::Display::none());
}

// During a session the current problem comes first, then the trace of earlier clipping, then the
// reminder from last time. Otherwise a silent input found by Check Sound leads, followed by the
// same two.
InputAlarm::Display InputAlarmWatch::chooseDisplay(InputChecksController& controller, Date now,
                                                   bool sessionOnMicrophone,
                                                   const std::optional<InputAlarm::SilentInput>& held) {
    using Kind = InputAlarm::Display::Kind;
    SoundCheck& sound = controller.soundCheck();
    std::optional<std::string> reason;
    // When the sound check has its own reason for a silent input, that replaces the general
    // no-signal advice.
    if (alarm_.problem == InputAlarm::Problem::noSignal) {
        auto a = sound.assessment(now);
        if (a && a->silentFirstInput) reason = a->reason;
    }
    // Without a session the selected device is used, so the reminder follows a change of input
    // before Start.
    const std::optional<std::string> device = sessionOnMicrophone ? sessionDevice_ : controller.inputDeviceUID();
    const auto last = InputAlarm::lastSession(device, settings_);

    if (sessionOnMicrophone) {
        if (alarm_.problem == InputAlarm::Problem::noSignal) {
            return {Kind::noSignal,
                    reason.value_or("No sound is reaching Cantavo from the input. Check the cable, that "
                                    "the mixer's send is up, and the interface's gain.")};
        }
        if (alarm_.problem == InputAlarm::Problem::silentInput) {
            auto s = alarm_.silentHold.current ? alarm_.silentHold.current : alarm_.lastSilent;
            if (s) return {Kind::silentInput, InputAlarm::silentInputText(*s, true)};
        }
        if (alarm_.problem == InputAlarm::Problem::clipping) {
            auto clear = alarm_.clearSeconds(now);
            // The advice stays for the first 10 s after the last full scale, then gives way to the
            // count: at 9 s it still shows, at 12 s the bar reads "No distortion for 12 s". A new
            // peak brings the advice back.
            if (!clear || *clear < 10) {
                return {Kind::clipping, InputAlarm::clippingText(sound.deviceName(), sound.listened())};
            }
            return {Kind::clipping, InputAlarm::clearingText(*clear)};
        }
        if (alarm_.clippedMinutes() >= 1) return {Kind::trace, alarm_.traceText()};
        // During a session the reminder shows only for its first two minutes; before Start it has
        // no time limit.
        if (alarm_.startedAt && Seconds(now - *alarm_.startedAt).count() < kNoticeSeconds) {
            if (auto notice = InputAlarm::noticeText(last)) return {Kind::notice, *notice};
        }
        return InputAlarm::Display::none();
    }
    if (held) return {Kind::silentInput, InputAlarm::silentInputText(*held, false)};
    // The slots last until the next begin, so the session just ended shows its own trace rather
    // than the reminder made from its stored record.
    if (alarm_.hadSession && alarm_.clippedMinutes() > 0) return {Kind::trace, alarm_.traceText()};
    if (auto notice = InputAlarm::noticeText(last)) return {Kind::notice, *notice};
    return InputAlarm::Display::none();
}

}  // namespace cantavo
