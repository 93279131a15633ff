/*
 * Turns device buffers and 16 kHz caption chunks into running sound measurements, minute results
 * and a judgement of the last ten seconds. Device buffers update levels, peaks and full-scale time
 * per input; caption chunks feed the howl detector and fill 50 ms frames, half-second hum blocks
 * and minutes of 1,200 frames. The two paths meet when a frame or minute completes, because the
 * silent-input and overload findings read what the device buffers left behind. One non-recursive
 * lock guards this state: the public operations here take it and the private helpers expect it to
 * be held, so a helper must not call a public query.
 */
#include "checks/SoundCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "checks/SoundCheckMath.h"

namespace cantavo {
namespace {

constexpr float kFullScale = 0.999f;
constexpr double kCaptionRate = 16'000;
constexpr double kDefaultDeviceRate = 48'000;
constexpr auto kRecentClip = std::chrono::seconds(2);
constexpr double kHowlShownSeconds = 5;  // a howl stays in the assessment this long after it ends

float finiteOrSilence(float x) { return std::isfinite(x) ? x : 0.0f; }

// What one channel of a device buffer holds: samples at full scale, the sum of squares and the
// largest magnitude. Samples that are not finite count as silence. Kept in independent lanes so
// that the work runs side by side; the lanes are added up in a fixed order, the same every run.
struct ChannelMeasure {
    std::size_t atFullScale = 0;
    double sum = 0;
    float peak = 0;
};

ChannelMeasure measureChannel(const float* samples, std::size_t n) {
    constexpr std::size_t kLanes = 8;
    double sums[kLanes] = {};
    float peaks[kLanes] = {};
    std::uint32_t counts[kLanes] = {};
    auto take = [&](std::size_t lane, float x) {
        float a = std::fabs(x);
        // A comparison with NaN is false and infinity exceeds the largest float, so this one test
        // turns both into 0 before they can reach the sum or the peak.
        a = a <= std::numeric_limits<float>::max() ? a : 0.0f;  // NaN and infinity are silence
        counts[lane] += a >= kFullScale ? 1u : 0u;
        sums[lane] += static_cast<double>(a) * a;
        peaks[lane] = peaks[lane] < a ? a : peaks[lane];
    };
    std::size_t s = 0;
    for (; s + kLanes <= n; s += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) take(lane, samples[s + lane]);
    }
    // The last n % 8 samples go to the lanes from 0 upwards: with n = 19, two rounds take 16
    // samples and lanes 0 to 2 take the other three.
    for (std::size_t lane = 0; s < n; ++s, ++lane) take(lane, samples[s]);
    ChannelMeasure m;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        m.atFullScale += counts[lane];
        m.sum += sums[lane];
        m.peak = std::max(m.peak, peaks[lane]);
    }
    return m;
}

// The input number shown to the operator: the channel + 1, and 1 for the mix.
int inputNumber(const InputChoice& choice) { return choice.channel().value_or(0) + 1; }

}  // namespace

// humBlock_ gets its full size here because measure() writes into it by position; the other
// buffers only reserve room. A minute holds 1,200 × 800 / 8,000 = 120 hum blocks, so minuteHum_
// has one slot to spare.
SoundCheck::SoundCheck() : humBlock_(static_cast<std::size_t>(kHumBlockSamples), 0.0f) {
    levels_.reserve(kKeptLevels + 1);
    minuteLevels_.reserve(kMinuteFrames);
    humVotes_.reserve(kKeptHumVotes + 1);
    minuteHum_.reserve(kMinuteFrames * kFrameSamples / kHumBlockSamples + 1);
    scratch_.reserve(kMinuteFrames);
    minutes_.reserve(240);  // four hours before the list grows
    howls_.reserve(64);
    ended_.reserve(8);
}

void SoundCheck::reset() {
    std::lock_guard guard(lock_);
    feedback_ = FeedbackDetector();
    feedbackSamples_ = 0;
    lastHowl_.reset();
    howls_.clear();
    minuteFeedback_ = 0;
    frameSum_ = 0;
    frameCount_ = 0;
    levels_.clear();
    minuteLevels_.clear();
    // Setting the count to 0 is enough for the hum block: measure() overwrites every slot before
    // measureHum() reads the block again.
    humCount_ = 0;
    humVotes_.clear();
    minuteHum_.clear();
    std::fill(lastClip_.begin(), lastClip_.end(), std::nullopt);
    std::fill(fullScale_.begin(), fullScale_.end(), 0.0);
    std::fill(minuteFullScale_.begin(), minuteFullScale_.end(), 0.0);
    // With these empty, the next addInput() sees a changed channel count and starts each input
    // again from -140 dB and a peak of 0.
    inputLevels_.clear();
    inputPeaks_.clear();
    inputMaxPeaks_.clear();
    minuteSilentFirst_ = 0;
    minuteChecks_ = 0;
    minutes_.clear();
}

// ---- Raw device buffers

void SoundCheck::addInput(const AudioBuffer& buffer, Date now) {
    if (buffer.channels == nullptr || buffer.frames == 0 || buffer.channelCount <= 0) return;
    // One missing channel pointer drops the whole buffer before any state changes, so the inputs
    // are not measured over different buffers.
    for (int i = 0; i < buffer.channelCount; ++i) {
        if (buffer.channels[i] == nullptr) return;
    }
    const std::size_t n = buffer.frames;
    const std::size_t c = static_cast<std::size_t>(buffer.channelCount);
    const double rate =
        std::isfinite(buffer.sampleRate) && buffer.sampleRate > 0 ? buffer.sampleRate : kDefaultDeviceRate;

    std::lock_guard guard(lock_);
    if (c != inputLevels_.size()) {
        inputLevels_.assign(c, -140.0f);
        inputPeaks_.assign(c, 0.0f);
        inputMaxPeaks_.assign(c, 0.0f);
        // Full-scale times stay with their input numbers across a change of channel count.
        if (fullScale_.size() < c) {
            // These three lists grow together and do not shrink: going from 8 channels to 2 leaves
            // inputs 3 to 8 with the totals they had.
            lastClip_.resize(c);
            fullScale_.resize(c, 0.0);
            minuteFullScale_.resize(c, 0.0);
        }
    }
    for (std::size_t i = 0; i < c; ++i) {
        const auto [atFullScale, sum, peak] = measureChannel(buffer.channels[i], n);
        if (atFullScale > 0) {
            // The count becomes time at the device's own rate: 24 full-scale samples at 48 kHz add
            // 0.5 ms.
            const double seconds = static_cast<double>(atFullScale) / rate;
            lastClip_[i] = now;
            fullScale_[i] += seconds;
            minuteFullScale_[i] += seconds;
        }
        // The level rises at once and falls by at most 3 dB per buffer.
        const float level = SoundCheckMath::levelDb(std::sqrt(sum / static_cast<double>(n)));
        // A level of -20 dB followed by much quieter buffers reads -23, then -26, until it meets
        // the measured level. The peak on the next line falls by a factor instead, from 0.5 to
        // 0.425. Both fall per buffer, so the buffer length sets how fast they drop in time.
        inputLevels_[i] = std::max(level, inputLevels_[i] - 3.0f);
        inputPeaks_[i] = std::max(peak, inputPeaks_[i] * 0.85f);
        inputMaxPeaks_[i] = std::max(peak, inputMaxPeaks_[i]);
    }
}

// ---- Caption audio

void SoundCheck::addCaptionAudio(std::span<const float> chunk, std::optional<std::span<const float>> arrived,
                                 Date /*now*/) {
    // Results are gathered here under the lock and handed out after it is released, so a handler
    // can query this object without deadlock.
    std::vector<FeedbackEvent> howlsDone;
    std::vector<Minute> minutesDone;
    FeedbackHandler onFeedback;
    MinuteHandler onMinute;
    {
        std::lock_guard guard(lock_);
        // The detector hears the chunk as it arrived. When both are the same length they are fed
        // side by side, split at minute ends, so that a howl counts in the minute in which it ended
        // however the audio was chunked.
        const bool sideBySide = !arrived || arrived->size() == chunk.size();
        const std::span<const float> heard = arrived ? *arrived : chunk;
        // With different lengths the two spans have no common positions to split at. The detector
        // then gets its whole span first, and howls ending in it count in the minute being filled
        // when the call began.
        if (!sideBySide) feedDetector(heard, howlsDone);
        std::size_t done = 0;
        while (done < chunk.size()) {
            // With 1,199 frames kept and 300 samples in the open frame, 1 × 800 - 300 = 500
            // samples remain. The result is at least 1, because a full frame resets frameCount_
            // and a full minute empties minuteLevels_, so the loop always advances.
            const std::size_t toMinuteEnd =
                (static_cast<std::size_t>(kMinuteFrames) - minuteLevels_.size()) * kFrameSamples -
                static_cast<std::size_t>(frameCount_);
            const std::size_t piece = std::min(chunk.size() - done, toMinuteEnd);
            // The detector goes first because measure() may complete the minute, and
            // completeMinute() stores and zeroes the howl seconds gathered so far.
            if (sideBySide) feedDetector(heard.subspan(done, piece), howlsDone);
            measure(chunk.subspan(done, piece), minutesDone);
            done += piece;
        }
        // The handler is copied under the lock, so another thread can replace it while the copy is
        // being called.
        if (!howlsDone.empty()) onFeedback = onFeedback_;
        if (!minutesDone.empty()) onMinute = onMinute_;
    }
    if (onFeedback) {
        // Howls are reported before minutes, so a howl's event comes ahead of the minute whose
        // feedback seconds include it.
        for (const auto& howl : howlsDone) onFeedback(howl);
    }
    if (onMinute) {
        for (const auto& minute : minutesDone) onMinute(minute);
    }
}

// Runs the detector over the audio and enters each howl that ended in the session list, the open
// minute's total and the caller's list. ended_ is a member so that its storage is reused from
// chunk to chunk.
void SoundCheck::feedDetector(std::span<const float> audio, std::vector<FeedbackEvent>& completed) {
    ended_.clear();
    feedback_.add(audio, ended_);
    feedbackSamples_ += static_cast<std::int64_t>(audio.size());
    for (const auto& howl : ended_) {
        howls_.push_back(howl);
        minuteFeedback_ += howl.durationSeconds;
        lastHowl_ = howl;
        completed.push_back(howl);
    }
    // A howl still going on replaces the last ended one, so feedbackFrequency() shows its state as
    // of the latest audio.
    if (feedback_.current()) lastHowl_ = feedback_.current();
}

void SoundCheck::measure(std::span<const float> chunk, std::vector<Minute>& completed) {
    std::size_t i = 0;
    while (i < chunk.size()) {
        // Up to the end of the frame or of the hum block, whichever comes first.
        const std::size_t run = std::min({chunk.size() - i, static_cast<std::size_t>(kFrameSamples - frameCount_),
                                          static_cast<std::size_t>(kHumBlockSamples - humCount_)});
        // One running sum, sample by sample, so that the level does not depend on the chunking.
        double sum = frameSum_;
        // run is limited to the free slots of the hum block, so writes through this pointer stay
        // inside humBlock_.
        float* block = humBlock_.data() + humCount_;
        for (std::size_t s = 0; s < run; ++s) {
            // The cleaned sample goes into both the sum and the hum block; a single NaN would
            // otherwise spoil the whole frame's level.
            const float x = finiteOrSilence(chunk[i + s]);
            sum += static_cast<double>(x) * x;
            block[s] = x;
        }
        frameSum_ = sum;
        frameCount_ += static_cast<int>(run);
        humCount_ += static_cast<int>(run);
        i += run;
        if (frameCount_ == kFrameSamples) {
            completeFrame();
            if (minuteLevels_.size() == static_cast<std::size_t>(kMinuteFrames)) completeMinute(completed);
        }
        // Frames are completed before the hum block. A block is exactly ten frames long, and its
        // last frame must already be in levels_ when measureHum() takes the noise floor from
        // there.
        if (humCount_ == kHumBlockSamples) {
            measureHum();
            humCount_ = 0;
        }
    }
}

// Closes a frame: its RMS level in dB joins both the rolling ten-second window and the minute's
// list. The silent-input test then uses the input levels left by the latest device buffer.
void SoundCheck::completeFrame() {
    const float level = SoundCheckMath::levelDb(std::sqrt(frameSum_ / kFrameSamples));
    frameSum_ = 0;
    frameCount_ = 0;
    // Dropping the oldest level first keeps the window at 200 entries, within the reserved
    // storage.
    if (levels_.size() >= static_cast<std::size_t>(kKeptLevels)) levels_.erase(levels_.begin());
    levels_.push_back(level);
    minuteLevels_.push_back(level);
    minuteChecks_ += 1;
    if (silentInputAnswer()) minuteSilentFirst_ += 1;
}

// Judges the finished minute, stores it and passes it to the caller, then clears the per-minute
// state. levels_ and humVotes_ are left alone because they are rolling windows that run on across
// minute ends.
void SoundCheck::completeMinute(std::vector<Minute>& completed) {
    const auto [input, seconds] = listenedMinuteFullScale();
    const double fullScaleMs = seconds * 1000;
    // The percentiles work on a copy, which fits the storage reserved in the constructor.
    scratch_.assign(minuteLevels_.begin(), minuteLevels_.end());
    const float speech = SoundCheckMath::percentileInPlace(scratch_, 0.9f);
    const float noise = SoundCheckMath::percentileInPlace(scratch_, 0.1f);
    Minute minute;
    // An input is named as clipping only when its full-scale time reaches the overload limit;
    // shorter peaks are kept in fullScaleMs alone. The silent test is a strict majority: 601 of
    // 1,200 frames pass, 600 do not. The input with sound is looked up as of the minute's end, and
    // howls are left to feedbackSeconds.
    minute.assessment = SoundCheckMath::assessLevels(
        speech, noise, SoundCheckMath::humMajority(minuteHum_),
        fullScaleMs >= kOverloadMs ? std::optional<int>(input) : std::nullopt,
        minuteChecks_ < 2 * minuteSilentFirst_,  // silent in more than half of the minute's frames
        inputNumber(listened_), silentInputAnswer(), std::nullopt);
    minute.fullScaleMs = fullScaleMs;
    minute.feedbackSeconds = minuteFeedback_;
    // Taken before the push, so the first minute after a reset has index 0.
    minute.index = static_cast<int>(minutes_.size());
    minutes_.push_back(minute);
    completed.push_back(std::move(minute));

    minuteLevels_.clear();
    minuteHum_.clear();
    std::fill(minuteFullScale_.begin(), minuteFullScale_.end(), 0.0);
    minuteFeedback_ = 0;
    minuteSilentFirst_ = 0;
    minuteChecks_ = 0;
}

// Lets a finished half-second block vote for 50 Hz, 60 Hz or neither. A block that is almost
// silent, or too loud against the noise floor, returns early and leaves no vote at all.
void SoundCheck::measureHum() {
    double sum = 0;
    for (float x : humBlock_) sum += static_cast<double>(x) * x;
    const float level = SoundCheckMath::levelDb(std::sqrt(sum / kHumBlockSamples));
    // Hum is judged in the quiet blocks only, where speech does not cover it.
    if (!(level > -75.0f)) return;
    scratch_.assign(levels_.begin(), levels_.end());
    const float floor = SoundCheckMath::percentileInPlace(scratch_, 0.1f);
    // With a floor of -60 dB a block at -55 dB is judged and one at -54 dB is not. The negated
    // form also returns when the level is NaN.
    if (!(level < floor + 6.0f)) return;

    const float s50 = SoundCheckMath::harmonicShare(humBlock_, 50, static_cast<float>(kCaptionRate));
    const float s60 = SoundCheckMath::harmonicShare(humBlock_, 60, static_cast<float>(kCaptionRate));
    std::optional<int> vote;
    // Shares of 0.2 and 0.35 vote 60, shares of 0.1 and 0.2 vote neither, and a tie at or above
    // 0.3 goes to 60. The empty vote is stored too, so hum-free blocks push old votes out of the
    // window.
    if (std::max(s50, s60) >= 0.3f) vote = s50 > s60 ? 50 : 60;
    if (humVotes_.size() >= static_cast<std::size_t>(kKeptHumVotes)) humVotes_.erase(humVotes_.begin());
    humVotes_.push_back(vote);
    minuteHum_.push_back(vote);
}

// ---- Rules used under the lock

std::optional<int> SoundCheck::silentInputAnswer() const {
    // Gives the number, from 1, of the loudest other input while the listened one is silent, and
    // nothing otherwise. Reading the channel on the next line relies on the mix having returned
    // here.
    if (listened_.isMix()) return std::nullopt;
    const int k = *listened_.channel();
    const int c = static_cast<int>(inputLevels_.size());
    if (c < 2 || k < 0 || k >= c) return std::nullopt;
    // Between the two limits an input is neither silent nor sounding. With the listened input at
    // -80 dB and others at -60, -45 and -30 dB, the one at -30 is given; at equal levels the lower
    // number wins.
    if (!(inputLevels_[static_cast<std::size_t>(k)] < -70.0f)) return std::nullopt;
    std::optional<int> loudest;
    float loudestLevel = 0;
    for (int i = 0; i < c; ++i) {
        const float level = inputLevels_[static_cast<std::size_t>(i)];
        if (i == k || !(level > -50.0f)) continue;
        if (!loudest || level > loudestLevel) {
            loudest = i;
            loudestLevel = level;
        }
    }
    if (!loudest) return std::nullopt;
    return *loudest + 1;
}

std::pair<int, double> SoundCheck::listenedMinuteFullScale() const {
    if (auto channel = listened_.channel()) {
        const auto k = static_cast<std::size_t>(*channel);
        // The channel may be one that no device buffer has reached yet; it has no slot and counts
        // as 0 seconds.
        return {*channel + 1, k < minuteFullScale_.size() ? minuteFullScale_[k] : 0.0};
    }
    // The mix: the input with the most time at full scale, the lowest number on a tie.
    std::pair<int, double> most{1, 0.0};
    for (std::size_t i = 0; i < minuteFullScale_.size(); ++i) {
        if (minuteFullScale_[i] > most.second) most = {static_cast<int>(i) + 1, minuteFullScale_[i]};
    }
    return most;
}

std::optional<int> SoundCheck::feedbackFrequency() const {
    if (!lastHowl_) return std::nullopt;
    // Time here is audio heard, not clock time, so feedbackSamples_ has to restart together with
    // the detector, as reset() does. A howl that began at 10 s and lasted 2 s is shown until 17 s
    // of audio have been fed.
    const double sinceEnd =
        static_cast<double>(feedbackSamples_) / kCaptionRate - (lastHowl_->startSeconds + lastHowl_->durationSeconds);
    if (feedback_.current() || sinceEnd < kHowlShownSeconds)
        return static_cast<int>(std::lround(lastHowl_->frequencyHz));
    return std::nullopt;
}

// ---- Queries

std::optional<float> SoundCheck::recentSpeechDb(int frames) const {
    std::lock_guard guard(lock_);
    const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
    // At most 200 levels are kept, so a request for more than that is always absent.
    if (levels_.size() < n) return std::nullopt;
    return SoundCheckMath::percentile(std::span<const float>(levels_).last(n), 0.9f);
}

bool SoundCheck::clippedRecently(Date now) const {
    std::lock_guard guard(lock_);
    return std::any_of(lastClip_.begin(), lastClip_.end(),
                       [&](const std::optional<Date>& at) { return at && now - *at < kRecentClip; });
}

double SoundCheck::fullScaleSeconds(InputChoice choice) const {
    std::lock_guard guard(lock_);
    if (auto channel = choice.channel()) {
        const auto k = static_cast<std::size_t>(*channel);
        return k < fullScale_.size() ? fullScale_[k] : 0.0;
    }
    double most = 0;
    for (double seconds : fullScale_) most = std::max(most, seconds);
    return most;
}

std::vector<SoundCheck::InputMeter> SoundCheck::inputMeters(Date now) const {
    std::lock_guard guard(lock_);
    std::vector<InputMeter> meters;
    meters.reserve(inputPeaks_.size());
    // lastClip_ can be longer than inputPeaks_ after the device lost channels, so the peaks set
    // the number of meters.
    for (std::size_t i = 0; i < inputPeaks_.size(); ++i) {
        const bool clipped = i < lastClip_.size() && lastClip_[i] && now - *lastClip_[i] < kRecentClip;
        meters.push_back({inputPeaks_[i], clipped});
    }
    return meters;
}

std::optional<SoundAssessment> SoundCheck::assessment(Date now) const {
    std::lock_guard guard(lock_);
    if (levels_.size() < static_cast<std::size_t>(kAssessedFrames)) return std::nullopt;
    // Any input that clipped in the last 2 s is named here, however briefly; a minute's judgement
    // looks at the listened input and asks for the overload time.
    std::optional<int> clipping;
    for (std::size_t i = 0; i < lastClip_.size(); ++i) {  // lowest input number first
        if (lastClip_[i] && now - *lastClip_[i] < kRecentClip) {
            clipping = static_cast<int>(i) + 1;
            break;
        }
    }
    const auto sound = silentInputAnswer();
    return SoundCheckMath::assess(levels_, SoundCheckMath::humMajority(humVotes_), clipping, sound.has_value(),
                                  inputNumber(listened_), sound, feedbackFrequency());
}

// Adds everything up afresh from the stored minutes. Audio of the minute still being filled is
// left out, except that its howls are counted, because those come from howls_ and the detector.
std::optional<SoundCheck::SessionSummary> SoundCheck::summary() const {
    std::lock_guard guard(lock_);
    if (minutes_.empty()) return std::nullopt;
    using V = SoundAssessment::Verdict;
    SessionSummary s;
    s.minutes = static_cast<int>(minutes_.size());

    std::vector<float> speechDown, noiseDown, snr;
    int sixty = 0;
    for (const auto& minute : minutes_) {
        const auto& a = minute.assessment;
        // Minutes without usable sound would pull the medians away from the real levels, so they
        // are only counted below. When every minute is like that, the four level fields stay
        // absent.
        if (a.verdict != V::noSignal && !a.silentFirstInput) {
            speechDown.push_back(-a.speechDb);
            noiseDown.push_back(-a.noiseDb);
            snr.push_back(a.snrDb());
        }
        if (a.verdict == V::poor) ++s.poorMinutes;
        if (a.verdict == V::fair) ++s.fairMinutes;
        if (a.verdict == V::noSignal) ++s.noSignalMinutes;
        // An overloaded minute counts in both totals: 10 ms at full scale adds to clipMinutes
        // only, 60 ms adds to clipMinutes and overloadMinutes.
        if (minute.fullScaleMs > 0) ++s.clipMinutes;
        if (minute.fullScaleMs >= kOverloadMs) ++s.overloadMinutes;
        if (a.humHz) {
            ++s.humMinutes;
            if (*a.humHz == 60) ++sixty;
        }
        if (a.silentFirstInput) ++s.silentFirstInputMinutes;
    }
    if (!speechDown.empty()) {
        auto tenth = [](float v) { return static_cast<double>(std::round(v * 10.0f) / 10.0f); };
        s.speechDown = tenth(SoundCheckMath::percentile(speechDown, 0.5f));
        s.noiseDown = tenth(SoundCheckMath::percentile(noiseDown, 0.5f));
        s.snrDb = tenth(SoundCheckMath::percentile(snr, 0.5f));
        // The 10th percentile stands for the worst stretch, so in a long session one bad minute
        // does not set it alone.
        s.snrLowDb = tenth(SoundCheckMath::percentile(snr, 0.1f));
    }
    // The more frequent hum wins and a tie gives 60: of four hum minutes, one at 60 Hz gives 50,
    // two give 60.
    if (s.humMinutes > 0) s.humHz = 2 * sixty < s.humMinutes ? 50 : 60;
    // The setter of inputFormat_ does not take the lock, so this read relies on summary() running
    // on the main thread.
    s.inputFormat = inputFormat_;
    s.feedbackCount = static_cast<int>(howls_.size());
    for (const auto& howl : howls_) s.feedbackSeconds += howl.durationSeconds;
    if (const auto& going = feedback_.current()) {
        s.feedbackCount += 1;
        s.feedbackSeconds += going->durationSeconds;
    }
    return s;
}

std::vector<float> SoundCheck::inputMaxPeaks() const {
    std::lock_guard guard(lock_);
    return inputMaxPeaks_;
}

InputChoice SoundCheck::listened() const {
    std::lock_guard guard(lock_);
    return listened_;
}

// A change in mid-minute applies from the next frame for the silent count, while the minute's
// full-scale time is read entirely for the input chosen when it ends.
void SoundCheck::setListened(InputChoice choice) {
    std::lock_guard guard(lock_);
    listened_ = choice;
}

// A call already under way uses its own copy, so the previous handler may still run once this
// returns.
void SoundCheck::setOnMinute(MinuteHandler handler) {
    std::lock_guard guard(lock_);
    onMinute_ = std::move(handler);
}

void SoundCheck::setOnFeedback(FeedbackHandler handler) {
    std::lock_guard guard(lock_);
    onFeedback_ = std::move(handler);
}

}  // namespace cantavo
