/*
 * Pairs the sound line of a minute with what recognition made of that minute and hands the result
 * to a sink. Captions and empty utterances are counted as they come; a new sound line, a settled
 * position, a finish or a reset then releases the lines that are due.
 */
#include "checks/SoundMinuteLog.h"

#include <algorithm>
#include <limits>

#include "log/SessionLog.h"

namespace cantavo {
namespace {
constexpr std::int64_t kEverything = std::numeric_limits<std::int64_t>::max();
}

// The sink keeps a reference, so `log` must outlive its use here.
SoundMinuteLog::SoundMinuteLog(SessionLog& log)
    : sink_([&log](int, const std::string& line) { log.write(line, log.now()); }) {}

SoundMinuteLog::SoundMinuteLog(Sink sink) : sink_(std::move(sink)) {}

void SoundMinuteLog::reset() {
    std::lock_guard guard(lock_);
    minutes_.settledSample = kEverything;
    // Taken before the clearing below, which would otherwise drop the waiting lines.
    auto lines = minutes_.take(kEverything);
    minutes_.counts.clear();
    minutes_.pending.clear();
    // Has to be set back explicitly, because settle() can only raise the position.
    minutes_.settledSample = 0;
    hand(std::move(lines));
}

void SoundMinuteLog::caption(int chars, std::int64_t atSample) {
    std::lock_guard guard(lock_);
    minutes_.caption(chars, atSample);
}

void SoundMinuteLog::empty(std::int64_t atSample) {
    std::lock_guard guard(lock_);
    minutes_.empty(atSample);
}

void SoundMinuteLog::settle(std::int64_t throughSample) {
    std::lock_guard guard(lock_);
    minutes_.settledSample = std::max(minutes_.settledSample, throughSample);
    hand(minutes_.take(0));
}

void SoundMinuteLog::finish() {
    std::lock_guard guard(lock_);
    minutes_.settledSample = kEverything;
    hand(minutes_.take(kEverything));
}

void SoundMinuteLog::sound(int index, std::string line) {
    std::lock_guard guard(lock_);
    minutes_.pending.push_back({index, std::move(line)});
    hand(minutes_.take(index));
}

void SoundMinuteLog::replaceSink(Sink sink) {
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
}

// Takes no lock itself: callers already hold `lock_`, which cannot be locked twice by one thread.
void SoundMinuteLog::hand(std::vector<RecognitionMinutes::Pending> lines) {
    if (!sink_) return;
    for (const auto& line : lines) sink_(line.index, line.line);
}

}  // namespace cantavo
