/*
 * Cuts a stream of audio into five-second windows and hands on the text decoded from each. push
 * appends a chunk and calls startIfDue, which either reports a quiet window at once or copies the
 * buffer to the decode queue; finish then returns to the listener's queue with the result, records
 * it and calls heard_. The flag decoding_ keeps this to one window at a time, and received_ is the
 * audio clock by which windows fall due. In catch-up mode finish itself starts an overdue window;
 * otherwise the next push does.
 */
#include "worship/listening/WorshipListener.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <variant>

#include "core/Check.h"
#include "core/Text.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/RecognitionActivity.h"
#include "log/DiagnosticLog.h"
#include "log/SessionLog.h"
#include "platform/system/Thermal.h"
#include "worship/following/WorshipClock.h"

namespace cantavo {

namespace {

constexpr float kLevelFloor = 1e-7f;

bool has(const std::vector<std::string>& languages, const char* code) {
    return std::find(languages.begin(), languages.end(), code) != languages.end();
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// What a decode on the decode queue hands back to the listener's queue.
struct WorshipListener::Outcome {
    int end = 0;
    // Read on the listener's queue when the window is taken, while started is read when the decode
    // job begins, so started - due is the time spent waiting for the decode queue.
    double due = 0;
    double started = 0;
    std::vector<std::string> languages;
    RecognitionActivity::Count captionsAtStart;
    // The two decodes, or the error that ended the window.
    std::variant<std::pair<WorshipDecode, WorshipDecode>, std::exception_ptr> result;
};

WorshipListener::WorshipListener(std::shared_ptr<WorshipDecoding> decoder, double step, bool catchUp, Heard heard)
    : WorshipListener(std::move(decoder), step, catchUp, std::move(heard), Services{}) {}

// The stride is the step in samples, cut to a whole number: 0.5 s gives 8,000. It is at least 1
// because startIfDue divides by it.
WorshipListener::WorshipListener(std::shared_ptr<WorshipDecoding> decoder, double step, bool catchUp, Heard heard,
                                 Services services)
    : decoder_(std::move(decoder)),
      stride_(std::max(1, static_cast<int>(step * kSampleRate))),
      catchUp_(catchUp),
      heard_(std::move(heard)),
      services_(std::move(services)) {
    CANTAVO_VERIFY(std::isfinite(step) && step > 0);
    if (!services_.log) services_.log = &SessionLog::shared();
    if (!services_.activity) services_.activity = &RecognitionActivity::shared();
    if (!services_.wallSeconds) services_.wallSeconds = steadySeconds;
    if (!services_.thermal) services_.thermal = [] { return thermalState(); };
    // Room for a full window plus a chunk of up to 20,000 samples, since push appends before it
    // trims.
    buffer_.reserve(kWindow + kWindow / 4);
    queue_ = std::make_unique<SerialQueue>(queueLabel("worship-listener"));
    decodeQueue_ = std::make_unique<SerialQueue>(queueLabel("worship-decode"));
}

// stopped_ is set first, so that the decode in flight reports nothing and starts no successor. The
// decode queue must end before the listener's queue, because its running job still posts finish
// there.
WorshipListener::~WorshipListener() {
    queue_->sync([this] { stopped_ = true; });
    decodeQueue_.reset();
    queue_.reset();
}

double WorshipListener::now() const { return services_.wallSeconds(); }

void WorshipListener::push(std::span<const float> samples) {
    CANTAVO_ASSERT_ON(*queue_);
    if (stopped_) return;
    capped(samples, buffer_);
    // Counts the samples trimmed from the buffer below as well, since window times are derived
    // from it.
    received_ += static_cast<int>(samples.size());
    if (buffer_.size() > static_cast<std::size_t>(kWindow)) {
        buffer_.erase(buffer_.begin(), buffer_.end() - kWindow);
    }
    // Without catch-up, at most one missed window is counted for each decode, however long it
    // runs, and the due point moves one stride on.
    if (!catchUp_ && decoding_ && received_ >= nextEnd_ && !skippedWhileDecoding_) {
        countSkips(1);
        skippedWhileDecoding_ = true;
        nextEnd_ += stride_;
    }
    startIfDue();
}

int WorshipListener::received() const {
    CANTAVO_ASSERT_ON(*queue_);
    return received_;
}

void WorshipListener::setLanguages(std::vector<std::string> languages) {
    CANTAVO_ASSERT_ON(*queue_);
    languages_ = std::move(languages);
}

const std::vector<std::string>& WorshipListener::languages() const {
    CANTAVO_ASSERT_ON(*queue_);
    return languages_;
}

void WorshipListener::stop() {
    CANTAVO_ASSERT_ON(*queue_);
    stopped_ = true;
}

bool WorshipListener::isStopped() const {
    CANTAVO_ASSERT_ON(*queue_);
    return stopped_;
}

bool WorshipListener::isHalted() const {
    CANTAVO_ASSERT_ON(*queue_);
    return halted_;
}

WorshipListener::Stats WorshipListener::takeStats() {
    CANTAVO_ASSERT_ON(*queue_);
    Stats taken = std::move(stats_);
    stats_ = Stats{};
    return taken;
}

void WorshipListener::drain() {
    CANTAVO_VERIFY(!queue_->isCurrent() && !decodeQueue_->isCurrent());
    // The decode in flight posts its bookkeeping before its job ends, so the listener's queue has
    // it by the time the decode queue is idle.
    decodeQueue_->sync([] {});
    queue_->sync([] {});
}

void WorshipListener::stopAndWait() {
    // Stopping first matters in catch-up mode, where finish would otherwise start another window
    // while drain is waiting.
    queue_->sync([this] { stopped_ = true; });
    drain();
}

void WorshipListener::countSkips(int count) {
    stats_.skipped += count;
    stats_.skippedIn[decodingIn_] += count;
}

void WorshipListener::startIfDue() {
    if (halted_ || stopped_ || decoding_ || received_ < nextEnd_) return;
    if (!catchUp_) {
        nextEnd_ = received_ + stride_;
    } else {
        // With a stride of 16,000, received_ at 130,000 and nextEnd_ at 96,000, behind is 2: two
        // windows count as skipped, one ending at 130,000 is taken, and nextEnd_ becomes 144,000,
        // still a whole number of strides from the first window.
        const int behind = (received_ - nextEnd_) / stride_;
        if (behind >= 1) countSkips(behind);
        nextEnd_ += stride_ * (behind + 1);
    }
    const double at = static_cast<double>(received_) / kSampleRate;
    // nextEnd_ starts at kWindow, so the buffer is full whenever this is reached. A silent window
    // leaves decoding_ false.
    if (level(buffer_) < kSilence) {
        ++stats_.silent;
        if (heard_) {
            heard_(HeardWindow{at, "", WorshipDecode::kEmptyLogprob, "", WorshipDecode::kEmptyLogprob, at});
        }
        return;
    }
    decoding_ = true;
    skippedWhileDecoding_ = false;
    decodingIn_ = languages_;
    decodeWindow(buffer_, received_, now());
}

void WorshipListener::decodeWindow(std::vector<float> window, int end, double due) {
    decodeQueue_->async([this, window = std::move(window), end, due, languages = decodingIn_] {
        Outcome outcome;
        outcome.end = end;
        outcome.due = due;
        outcome.started = now();
        outcome.languages = languages;
        outcome.captionsAtStart = services_.activity->count(RecognitionActivity::Kind::captions);
        // An exception is carried to finish as a value, so that failures are counted on the
        // listener's queue, where stats_ and halted_ live.
        try {
            outcome.result = decode(window, *decoder_, languages, services_.wallSeconds);
        } catch (...) {
            outcome.result = std::current_exception();
        }
        queue_->async([this, outcome = std::move(outcome)] { finish(outcome); });
    });
}

// Both ways out clear decoding_ before calling startIfDue, which would otherwise return at once. A
// failed window is counted but not passed to heard_.
void WorshipListener::finish(const Outcome& outcome) {
    CANTAVO_ASSERT_ON(*queue_);
    if (const auto* failure = std::get_if<std::exception_ptr>(&outcome.result)) {
        ++stats_.failed;
        try {
            std::rethrow_exception(*failure);
        } catch (const std::exception& error) {
            stats_.lastError = errorText(error);
            // Exhaustion ends decoding for good: startIfDue checks halted_, and nothing here
            // clears it. After another error the next window is tried as usual.
            if (EnhancedSpeechHealth::isExhaustion(error)) {
                halted_ = true;
                DiagnosticLog("worship", *services_.log)
                    .error("Worship listening stopped: the enhanced speech engine stopped");
            }
        } catch (...) {
            stats_.lastError = "Unknown error";
        }
        if (!catchUp_) nextEnd_ = std::max(nextEnd_, received_);
        decoding_ = false;
        if (catchUp_) startIfDue();
        return;
    }
    const auto& [korean, english] = std::get<std::pair<WorshipDecode, WorshipDecode>>(outcome.result);
    ++stats_.decoded;
    // A due point that passed during the decode is moved up to now, so the next push starts a
    // window without further delay.
    if (!catchUp_) nextEnd_ = std::max(nextEnd_, received_);
    const double finished = now();
    const bool hasKorean = has(outcome.languages, "ko");
    const bool hasEnglish = has(outcome.languages, "en");
    stats_.windows.push_back(Stats::Window{outcome.languages, finished - outcome.started,
                                           hasKorean ? std::optional(korean) : std::nullopt,
                                           hasEnglish ? std::optional(english) : std::nullopt});
    const double total = finished - outcome.due;
    if (total > kSlowWindow) {
        const auto captions = services_.activity->count(RecognitionActivity::Kind::captions);
        // Captions begun since the start plus those already running then: with began 10 and
        // running 1 at the start and began 13 now, during is 4.
        const int during = captions.began - outcome.captionsAtStart.began + outcome.captionsAtStart.running;
        services_.log->write(slowLine(static_cast<double>(received_) / kSampleRate, total,
                                      outcome.started - outcome.due, stats_.windows.back().korean,
                                      stats_.windows.back().english, services_.thermal(), during),
                             std::chrono::system_clock::now());
    }
    // The first value is the audio time now and the last the window's own end: with received_
    // 176,000 and end 160,000 they are 11 s and 10 s. As decoding_ is still set, a push made from
    // inside heard_ cannot start a decode.
    if (!stopped_ && heard_) {
        heard_(HeardWindow{static_cast<double>(received_) / kSampleRate, korean.text, korean.logprob, english.text,
                           english.logprob, static_cast<double>(outcome.end) / kSampleRate});
    }
    decoding_ = false;
    if (catchUp_) startIfDue();
}

void WorshipListener::capped(std::span<const float> samples, std::vector<float>& into) {
    // NaN is tested first because clamp's comparisons are false for it and would let it through
    // into the sums in level.
    for (const float x : samples) into.push_back(std::isnan(x) ? -1.0f : std::clamp(x, -1.0f, 1.0f));
}

std::vector<float> WorshipListener::capped(std::span<const float> samples) {
    std::vector<float> out;
    out.reserve(samples.size());
    capped(samples, out);
    return out;
}

// The loudest frame decides, not the average, so a short sound is enough to have a window decoded:
// one frame at RMS 0.005 among 99 empty ones gives -46 dB, where the whole window would average
// -66 dB and count as silent.
float WorshipListener::level(std::span<const float> samples) {
    float loudest = 20.0f * std::log10(kLevelFloor);
    for (std::size_t from = 0; from < samples.size(); from += kLevelFrame) {
        const std::size_t count = std::min<std::size_t>(kLevelFrame, samples.size() - from);
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const float rms = std::max(static_cast<float>(std::sqrt(sum / static_cast<double>(count))), kLevelFloor);
        loudest = std::max(loudest, 20.0f * std::log10(rms));
    }
    return loudest;
}

std::pair<WorshipDecode, WorshipDecode> WorshipListener::decode(const std::vector<float>& samples,
                                                                WorshipDecoding& decoder,
                                                                const std::vector<std::string>& languages,
                                                                const std::function<double()>& wallSeconds) {
    std::pair<WorshipDecode, WorshipDecode> out;
    const auto timed = [&](const char* language, WorshipDecode& into) {
        const double started = wallSeconds();
        into = decoder.decode(samples, language);
        // Set after the assignment, which replaces the whole decode including its seconds.
        into.seconds = wallSeconds() - started;
    };
    if (has(languages, "ko")) timed("ko", out.first);
    if (has(languages, "en")) timed("en", out.second);
    return out;
}

std::string WorshipListener::slowLine(double at, double total, double waited, const std::optional<WorshipDecode>& korean,
                                      const std::optional<WorshipDecode>& english, int thermal, int captions) {
    const auto part = [](const char* name, const WorshipDecode& d) {
        // Mel time has its own entry and is taken off decoding: mel 0.10 and decoding 0.90 print a
        // decoder time of 0.80.
        std::string detail = text::format("mel %.2f, encoder %.2f, decoder %.2f, setup %.2f", d.mel, d.encoding,
                                          std::max(d.decoding - d.mel, 0.0), d.setup);
        if (d.loading > 0.005) detail += text::format(", model loading %.2f", d.loading);
        if (d.windows > 1) detail += ", " + std::to_string(d.windows) + " windows";
        if (d.fallbacks >= 1) detail += ", " + std::to_string(d.fallbacks) + " fallback" + (d.fallbacks == 1 ? "" : "s");
        return text::format("%s %.2f s (engine %.2f: %s; outside it %.2f)", name, d.seconds, d.pipeline,
                            detail.c_str(), std::max(d.seconds - d.pipeline, 0.0));
    };
    std::string line = text::format("Worship %s: slow window, %.1f s from its audio's end to text: waited %.2f s; ",
                                    worshipClockText(at).c_str(), total, waited);
    std::vector<std::string> parts;
    if (korean) parts.push_back(part("Korean", *korean));
    if (english) parts.push_back(part("English", *english));
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? "; " : "") + parts[i];
    static const char* const kHeat[] = {"nominal", "fair", "serious", "critical"};
    // A thermal value outside 0 to 3 is printed as nominal, which keeps the index inside the
    // table.
    line += std::string("; heat ") + kHeat[thermal >= 0 && thermal <= 3 ? thermal : 0];
    line += "; caption recognitions during it " + std::to_string(captions);
    return line;
}

}  // namespace cantavo
