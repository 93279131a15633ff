// What a running session records of the computer it runs on (power, heat, memory), the graphics
// headroom advice, and the screenshot action.
#include "checks/MemoryPressureWatch.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "engines/ErrorText.h"

namespace cantavo {
namespace {

// Keeps the session's record of its computer in sessionMetrics_: each step copies the metrics,
// changes the copy and sets it back, so steps have to follow one another and not overlap. A timer
// that renews itself takes the readings while the session runs, and endSampling takes the last
// ones before it writes the summary. Headroom probes and screenshots run as coroutines that hold
// the view model weakly and report back through a callback.
constexpr Seconds kSamplingInterval{30};

const char* restartAdvice(HeadroomAdvice::Warning warning) {
    switch (warning) {
        case HeadroomAdvice::Warning::beforeService:
            return "Cantavo has been open a long time. Restart it before this service, so captions don't stop.";
        case HeadroomAdvice::Warning::atNextPause: return "Restart Cantavo at the next pause, so captions don't stop.";
    }
    return "";
}

Task<void> probeHeadroom(std::weak_ptr<CantavoViewModel> weak, std::function<std::optional<int>()> probe,
                         std::function<void(CantavoViewModel&, std::optional<int>)> found) {
    const std::function<std::optional<int>()> run = std::move(probe);
    std::optional<int> headroom = co_await background(run);
    if (auto self = weak.lock()) found(*self, headroom);
}

Task<void> saveScreenshot(
    std::weak_ptr<CantavoViewModel> weak, std::shared_ptr<controller::Screenshots> screenshots,
    controller::Screenshots::Choice choice, Date at,
    std::function<void(CantavoViewModel&, const std::filesystem::path*, std::exception_ptr)> done) {
    std::filesystem::path file;
    std::exception_ptr error;
    try {
        file = co_await screenshots->take(choice, at);
    } catch (const CancellationError&) {
        // A cancelled capture ends silently, reported neither as saved nor as failed.
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // The callback gets either a file or an error, with the other one null. The path points into
    // this coroutine, so it has to be copied if it is needed after the call.
    if (auto self = weak.lock()) done(*self, error ? nullptr : &file, error);
}

}  // namespace

// A reading merges with the stored one: ever on battery, ever in low power mode, the worst heat.
void CantavoViewModel::mergeConditions() {
    const auto& read = context_.surroundings.conditions;
    const MacConditions reading = read ? read() : MacConditions::current();
    UsageData::SessionMetrics metrics = sessionMetrics_.get();
    MacConditions merged = reading;
    // A heat outside 0 to 3 counts as 0, so it can't win the comparison below: with 2 stored, a
    // reading of 7 becomes 0 and the result stays 2.
    if (merged.thermal < 0 || merged.thermal > 3) merged.thermal = 0;
    if (metrics.conditions) {
        merged.onBattery = merged.onBattery || metrics.conditions->onBattery;
        merged.lowPower = merged.lowPower || metrics.conditions->lowPower;
        merged.thermal = std::max(merged.thermal, metrics.conditions->thermal);
    }
    metrics.conditions = merged;
    sessionMetrics_.set(std::move(metrics));
}

void CantavoViewModel::sampleConditions() {
    mergeConditions();
    watchMemory();
    // Cancelling the earlier timer keeps a single chain of samples going when this is called
    // again.
    if (conditionsSampler_) executor_.cancel(*conditionsSampler_);
    scheduleSample(0);
}

// Every 30 s while the session runs: the conditions, a memory sample and, every other time while
// the enhanced speech engine or worship mode is in use, the graphics headroom.
void CantavoViewModel::scheduleSample(int counter) {
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    conditionsSampler_ = postBack_.postAfter(kSamplingInterval, [weak, counter] {
        auto self = weak.lock();
        if (!self) return;
        self->conditionsSampler_.reset();
        // Returning without scheduling again is what ends the chain once the session has stopped.
        if (!self->isRunning_.get()) return;
        self->mergeConditions();
        const auto& read = self->context_.surroundings.memorySample;
        // Fetched only after mergeConditions has stored its result; a copy taken before it would
        // put the old conditions back when it is set.
        UsageData::SessionMetrics metrics = self->sessionMetrics_.get();
        metrics.memorySamples.push_back(read ? read(self->now()) : MemoryMonitor::sample(self->now()));
        self->sessionMetrics_.set(std::move(metrics));
        const bool heavy = self->engines().effectiveSpeech() == SpeechEngine::whisper || self->context_.worship->isOn();
        // The counter starts at 0, so the sample at 30 s skips the probe, the one at 60 s asks for
        // it, and so on every 60 s. Whether the session is heavy is decided anew at each sample,
        // since the engine or worship mode can change in between.
        if (counter % 2 == 1 && heavy) self->checkHeadroom(HeadroomAdvice::Moment::running);
        self->scheduleSample(counter + 1);
    });
}

void CantavoViewModel::watchMemory() {
    const auto& read = context_.surroundings.memorySample;
    UsageData::SessionMetrics metrics = sessionMetrics_.get();
    metrics.memorySamples.push_back(read ? read(now()) : MemoryMonitor::sample(now()));
    sessionMetrics_.set(std::move(metrics));
    // The old watch is let go before the new one is made. Its worst level goes with it, so
    // observeMemoryAtEnd has to come first when a session's record is being closed.
    memoryWatch_.reset();
    const auto& make = context_.surroundings.pressureWatch;
    memoryWatch_ = make ? std::shared_ptr<MemoryPressureWatch>(make()) : std::make_shared<MemoryPressureWatch>();
}

// Needs the watch of the session that is ending: endSampling calls it before dropping the watch,
// and restartCaptions before watchMemory replaces it. Without a watch only the memory sample is
// added.
void CantavoViewModel::observeMemoryAtEnd() {
    const auto& read = context_.surroundings.memorySample;
    UsageData::SessionMetrics metrics = sessionMetrics_.get();
    metrics.memorySamples.push_back(read ? read(now()) : MemoryMonitor::sample(now()));
    if (memoryWatch_) {
        const auto worst = memoryWatch_->worstSeen();
        // The stored level only goes up. The comparison uses the numeric values of the enum, so
        // its members must stay ordered from mild to severe.
        if (static_cast<int>(worst) > static_cast<int>(metrics.announcedPressure)) metrics.announcedPressure = worst;
    }
    sessionMetrics_.set(std::move(metrics));
}

void CantavoViewModel::endSampling(bool running) {
    if (conditionsSampler_) executor_.cancel(*conditionsSampler_);
    conditionsSampler_.reset();
    // The order matters: the summary is worked out from the metrics, so the last memory sample and
    // the worst pressure must be stored before it is written. When no session was running, only
    // the timer and the watch are dropped.
    if (running) {
        mergeConditions();
        observeMemoryAtEnd();
        writeMemorySummary();
    }
    memoryWatch_.reset();
}

void CantavoViewModel::writeMemorySummary() {
    const UsageData::SessionMetrics& metrics = sessionMetrics_.get();
    const auto summary =
        MemoryMonitor::summary(metrics.memorySamples, metrics.announcedPressure, context_.physicalMemory);
    if (!summary) return;
    // restartCaptions renews both the start time and the metrics, so the pace covers the time
    // since the last restart of the captions and not the whole recording.
    const auto pace =
        MemoryMonitor::pace(sessionStart_.get(), now(), metrics.translationTimed, metrics.recognitionTimed);
    log(MemoryMonitor::logLine(*summary, pace));
}

// ---- Graphics headroom

void CantavoViewModel::checkHeadroom(HeadroomAdvice::Moment moment) {
    // One probe at a time: a request that comes while another is out is dropped, together with its
    // moment.
    if (probingHeadroom_) return;
    // A count already known to be low is used again without a new probe. It can still bring up the
    // restart advice, but it is not logged again.
    if (headroomAdvice_.knownLow) {
        adviseHeadroom(headroomAdvice_.knownLow, moment, false);
        return;
    }
    probingHeadroom_ = true;
    std::function<std::optional<int>()> probe = context_.surroundings.surfaceProbe;
    if (!probe) probe = headroomAdvice_.probe;
    spawn(executor_, probeHeadroom(weak_from_this(), std::move(probe),
                                   [moment](CantavoViewModel& self, std::optional<int> headroom) {
                                       // Cleared for every answer, an empty one included, or no
                                       // later check could probe again.
                                       self.probingHeadroom_ = false;
                                       self.adviseHeadroom(headroom, moment, true);
                                   }));
}

// A count of 3,000 or more is logged only when a session starts.
void CantavoViewModel::adviseHeadroom(std::optional<int> headroom, HeadroomAdvice::Moment moment, bool logs) {
    auto [warning, line] = headroomAdvice_.advise(headroom, moment);
    // While running, a count of 3,500 is enough and its line is held back, but a count of 2,000 or
    // a missing one is logged if there is a line. The restart offer below does not depend on logs.
    const bool enough = headroom && *headroom >= HeadroomAdvice::kEnough;
    if (logs && line && !(moment == HeadroomAdvice::Moment::running && enough)) log(*line);
    if (warning) offerRestart(restartAdvice(*warning));
}

// ---- Screenshots

void CantavoViewModel::takeScreenshot(const controller::Screenshots::Choice& choice) {
    CANTAVO_ASSERT_ON(executor_);
    // Cleared at the start, so a permission hint from an earlier failure doesn't stay up during a
    // new attempt.
    screenshotNeedsPermission_.set(false);
    auto screenshots = context_.services.screenshots;
    spawn(
        executor_,
        saveScreenshot(weak_from_this(), screenshots, choice, now(),
                       [choice](CantavoViewModel& self, const std::filesystem::path* file, std::exception_ptr error) {
                           if (file) {
                               const std::string placement = self.windowPlacement();
                               self.log("Screenshot saved: " + file->filename().string() + " (" + choice.title + "). " +
                                        placement);
                               // The file is on disk by now either way; being signed in only
                               // decides whether it is also reported and which message the
                               // operator sees.
                               if (self.context_.services.account->identity()) {
                                   self.context_.services.uploads->report(
                                       "Screenshot (" + choice.title + "). " + placement, {*file});
                                   self.setStatusMessage(
                                       std::string("Screenshot saved in Documents \u203a Cantavo \u203a Screenshots") +
                                       (self.isRunning_.get() ? "; it is sent to the publisher when captions stop."
                                                              : " and sent to the publisher."));
                               } else {
                                   self.setStatusMessage(
                                       "Screenshot saved in Documents \u203a Cantavo \u203a Screenshots. Not sent: "
                                       "this computer isn't signed in.");
                               }
                               return;
                           }
                           std::string description;
                           std::optional<std::string> detail;
                           bool needsPermission = false;
                           try {
                               // Thrown again to sort it by type: a Failure brings its own text,
                               // an optional detail for the log and whether permission is needed,
                               // while other exceptions give only a text and leave needsPermission
                               // false.
                               std::rethrow_exception(error);
                           } catch (const controller::Screenshots::Failure& failure) {
                               description = failure.description();
                               detail = failure.detail();
                               needsPermission = failure.needsPermission();
                           } catch (const std::exception& other) {
                               description = errorText(other);
                           }
                           self.screenshotNeedsPermission_.set(needsPermission);
                           self.setStatusMessage(description);
                           self.log("Screenshot failed: " + description + (detail ? " (" + *detail + ")" : ""));
                       }));
}

}  // namespace cantavo
