/*
 * Turns a stream of samples into finished howls in three stages. add() gathers samples in pending_
 * and hands each full window to Spectrum, whose bin powers FeedbackMath::tone reduces to at most
 * one tone. step() then strings the tones into a run, and addTone() decides when that run is a
 * howl. step() must be called for each window, also one without a tone, because block_ counts them
 * and event times come from that count. The run lives in one reused Run, so its event has to be
 * taken before the next run opens.
 */
#include "checks/FeedbackDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

namespace cantavo {

void to_json(nlohmann::json& json, const FeedbackEvent& event) {
    json = nlohmann::json{{"startSeconds", event.startSeconds},
                          {"durationSeconds", event.durationSeconds},
                          {"frequencyHz", event.frequencyHz},
                          {"peakDb", event.peakDb}};
}

void from_json(const nlohmann::json& json, FeedbackEvent& event) {
    auto number = [&](const char* key) {
        const auto& value = json.at(key);
        // Whole numbers pass too: 3 reads as 3.0.
        if (!value.is_number())
            throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number", &json);
        return value.get<double>();
    };
    // The fields are filled one by one, so when a later key throws, the earlier ones already hold
    // new values.
    event.startSeconds = number("startSeconds");
    event.durationSeconds = number("durationSeconds");
    event.frequencyHz = number("frequencyHz");
    event.peakDb = number("peakDb");
}

namespace FeedbackMath {
namespace {

constexpr float kBinHz = 15.625f;  // 16,000 / 1,024
constexpr int kLowestBin = 16;     // 250 Hz
constexpr int kHighestBin = 480;   // 7.5 kHz

int roundToInt(float v) { return static_cast<int>(std::round(v)); }

}  // namespace

// The floor keeps the logarithm finite for an empty bin, which reads about -254 dB.
float decibels(float power) { return 10.0f * std::log10(std::max(power, 1e-20f)) - kFullScaleOffsetDb; }

// Dividing by n rather than n - 1 makes the window periodic: n = 4 gives 0, 0.5, 1, 0.5.
std::vector<float> hann(int n) {
    std::vector<float> w(static_cast<std::size_t>(std::max(n, 0)));
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (int i = 0; i < n; ++i) {
        w[static_cast<std::size_t>(i)] = 0.5f - 0.5f * std::cos(twoPi * static_cast<float>(i) / static_cast<float>(n));
    }
    return w;
}

// Picks the strongest bin between the limits, refines its position and level, then lets a series
// of tests reject it. Only that one bin is tried: when it fails, a weaker tone elsewhere in the
// window is not considered.
std::optional<Tone> tone(std::span<const float> P, bool nearFullScale) {
    const int n = static_cast<int>(P.size());
    // Stopping at n - 2 keeps the bin above the peak readable for the refinement.
    const int upper = std::min(n - 2, kHighestBin);
    if (upper <= kLowestBin) return std::nullopt;
    auto p = [&](int bin) { return P[static_cast<std::size_t>(bin)]; };

    int k = kLowestBin;
    for (int i = kLowestBin + 1; i <= upper; ++i) {
        if (p(i) > p(k)) k = i;
    }

    // Parabolic refinement through the dB values around the peak.
    const float a = decibels(p(k - 1)), b = decibels(p(k)), c = decibels(p(k + 1));
    // The curvature at the peak. With a = -26, b = -20, c = -22 it is -8, so delta is 0.25 and
    // level -19.75; a peak at bin 100 then lies at 100.25, about 1566 Hz.
    const float d = a - 2.0f * b + c;
    float delta = 0;
    // At the edge of the search range the neighbour outside can be louder than the peak, which
    // would push delta beyond half a bin; hence the clamp. Without downward curvature there is no
    // vertex and delta stays 0.
    if (d < 0) delta = std::clamp(0.5f * (a - c) / d, -0.5f, 0.5f);
    const float level = b - 0.25f * (a - c) * delta;
    const float pos = static_cast<float>(k) + delta;

    // Written as a negation so that a NaN level is rejected too.
    if (!(level >= -60.0f)) return std::nullopt;

    // The mean leaves out bin 0 but includes the tone itself. A lone tone centred on a bin puts a
    // quarter of its power into each neighbour, so over 511 bins the mean lies about 25 dB below
    // it, well clear of the 15 dB asked for.
    double sum = 0;
    for (int i = 1; i < n; ++i) sum += p(i);
    if (level - decibels(static_cast<float>(sum / (n - 1))) < 15.0f) return std::nullopt;

    // A narrow tone stands clear of the bins three to five away on either side.
    auto shoulderTooHigh = [&](int from, int direction) {
        double total = 0;
        int count = 0;
        // Offsets start at 3 because the Hann window spreads even a pure tone over the two nearest
        // bins on each side.
        for (int offset = 3; offset <= 5; ++offset) {
            const int bin = from + direction * offset;
            if (bin >= 1 && bin <= n - 1) {
                total += p(bin);
                ++count;
            }
        }
        return count > 0 && level - decibels(static_cast<float>(total / count)) < 12.0f;
    };
    if (shoulderTooHigh(k, -1) || shoulderTooHigh(k, +1)) return std::nullopt;

    // A strong component at a simple ratio means an instrument or a voice, not a howl.
    auto companionTooStrong = [&](float where, float margin) {
        // The ratio seldom lands on a whole bin, so the strongest of three counts. A place outside
        // the spectrum has no companion: a tone at bin 300 is not tested at 600.
        const int h = roundToInt(where);
        if (!(h - 1 > 0 && h + 1 < n)) return false;
        const float strongest = std::max({p(h - 1), p(h), p(h + 1)});
        return level - decibels(strongest) < margin;
    };
    if (companionTooStrong(pos * 0.5f, 10.0f)) return std::nullopt;
    // The octave has the stricter margin: a companion 15 dB below the tone rejects it here but
    // would pass at half the frequency.
    if (companionTooStrong(pos * 2.0f, 20.0f)) return std::nullopt;
    if (!nearFullScale && companionTooStrong(pos * 3.0f, 10.0f)) return std::nullopt;

    auto harmonicPresent = [&](int h) {
        // The peak may settle one bin beside h and is compared three bins further out, so four
        // bins are needed on each side.
        if (!(h - 4 > 0 && h + 4 < n)) return false;
        int m = p(h - 1) >= p(h) ? h - 1 : h;
        if (p(h + 1) > p(m)) m = h + 1;
        const float D = decibels(p(m));
        return D >= decibels(p(m - 3)) + 6.0f && level - D < 25.0f && D >= decibels(p(m + 3)) + 6.0f;
    };
    // Takes the tone as harmonic j - 1 of a series and looks for the harmonics next to it. At bin
    // 120 with j = 4 the fundamental is 40, and peaks at both 80 and 160 reject the tone.
    for (int j = 3; j <= 7; ++j) {
        const float fundamental = pos / static_cast<float>(j - 1);
        if (fundamental < 4.0f) continue;
        const int below = roundToInt(pos * static_cast<float>(j - 2) / static_cast<float>(j - 1));
        const int above = roundToInt(pos * static_cast<float>(j) / static_cast<float>(j - 1));
        if (harmonicPresent(below) && harmonicPresent(above)) return std::nullopt;
    }

    return Tone{pos * kBinHz, level};
}

float slope(std::span<const float> times, std::span<const float> values) {
    // Surplus entries of the longer span are ignored.
    const std::size_t n = std::min(times.size(), values.size());
    if (n < 2) return 0;
    double tMean = 0, vMean = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tMean += times[i];
        vMean += values[i];
    }
    tMean /= static_cast<double>(n);
    vMean /= static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dt = times[i] - tMean;
        sxx += dt * dt;
        sxy += dt * (values[i] - vMean);
    }
    return sxx > 0 ? static_cast<float>(sxy / sxx) : 0.0f;
}

}  // namespace FeedbackMath

// ---- Spectrum

FeedbackDetector::Spectrum::Spectrum()
    : fft_(kWindow), window_(FeedbackMath::hann(kWindow)), power_(static_cast<std::size_t>(kBins), 0.0f) {}

std::span<const float> FeedbackDetector::Spectrum::analyse(std::span<const float> samples) {
    auto input = fft_.input();
    float peak = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float x = i < samples.size() ? samples[i] : 0.0f;
        // Measured before windowing, which would shrink a clipped sample near the window's ends.
        peak = std::max(peak, std::fabs(x));
        input[i] = x * window_[i];
    }
    peak_ = peak;
    fft_.transform();
    // Twice the plain DFT sum, squared; the Nyquist bin is left out.
    auto bins = fft_.output();
    // A full-scale sine centred on a bin sums to 256 under the Hann window; doubled and squared
    // that is 512², the 0 dB reference of decibels().
    for (std::size_t k = 0; k < power_.size(); ++k) {
        const float re = bins[k].real(), im = bins[k].imag();
        power_[k] = 4.0f * (re * re + im * im);
    }
    return power_;
}

// ---- Detector

namespace {
constexpr double kWindowSeconds = 0.064;
constexpr double kHopSeconds = 0.032;
constexpr float kHeldSeconds = 1.25f;  // a tone held this long is a howl
constexpr double kSameToneHz = 8;
constexpr std::int64_t kWindowsToEnd = 3;  // windows without the tone that end a run
constexpr float kSteepestFadeDbPerSecond = -6;
}  // namespace

FeedbackDetector::FeedbackDetector() : pending_(static_cast<std::size_t>(kWindow), 0.0f) {
    // The run keeps at most 1.25 s of windows (40); room for more avoids growth while it runs.
    run_.times.reserve(64);
    run_.levels.reserve(64);
}

std::vector<FeedbackEvent> FeedbackDetector::add(std::span<const float> samples) {
    std::vector<FeedbackEvent> events;
    add(samples, events);
    return events;
}

void FeedbackDetector::add(std::span<const float> samples, std::vector<FeedbackEvent>& events) {
    std::size_t i = 0;
    while (i < samples.size()) {
        // pendingCount_ is below kWindow here, so each round takes at least one sample. From a
        // fresh detector, 1,600 samples complete two windows and leave 576 pending.
        const std::size_t take = std::min(static_cast<std::size_t>(kWindow - pendingCount_), samples.size() - i);
        float* to = pending_.data() + pendingCount_;
        for (std::size_t t = 0; t < take; ++t) {
            const float x = samples[i + t];
            to[t] = std::isfinite(x) ? x : 0.0f;  // a broken sample is silence
        }
        pendingCount_ += static_cast<int>(take);
        i += take;
        if (pendingCount_ < kWindow) break;

        auto powers = spectrum_.analyse(pending_);
        if (auto ended = step(FeedbackMath::tone(powers, spectrum_.peak() >= 0.98f))) events.push_back(*ended);
        // The second half of this window opens the next one.
        std::copy(pending_.begin() + kHop, pending_.end(), pending_.begin());
        pendingCount_ = kWindow - kHop;
    }
}

std::optional<FeedbackEvent> FeedbackDetector::step(std::optional<FeedbackMath::Tone> tone) {
    const std::int64_t b = block_++;
    if (runOpen_) {
        if (tone && std::fabs(static_cast<double>(tone->hz) - run_.hzSum / run_.matched) <= kSameToneHz) {
            // Set before addTone(), which works out the run's length from lastBlock.
            run_.lastBlock = b;
            addTone(*tone, b);
            return std::nullopt;
        }
        // The run survives two windows without its tone; another tone meanwhile is ignored.
        if (b - run_.lastBlock < kWindowsToEnd) return std::nullopt;
        // With the last match at window 10, windows 11 and 12 are waited out and window 13 ends
        // the run. A run that was not declared ends without an event.
        std::optional<FeedbackEvent> ended;
        if (run_.declared) ended = event();
        current_.reset();
        runOpen_ = false;
        // The window that ends a run can open the next one. open() overwrites run_, so the event
        // was taken first.
        if (tone) open(*tone, b);
        return ended;
    }
    if (tone) open(*tone, b);
    return std::nullopt;
}

void FeedbackDetector::open(const FeedbackMath::Tone& tone, std::int64_t b) {
    run_.startBlock = b;
    run_.lastBlock = b;
    run_.matched = 0;
    run_.hzSum = 0;
    // clear() keeps the reserved capacity, so a new run allocates nothing.
    run_.times.clear();
    run_.levels.clear();
    run_.peakDb = -200;
    run_.declared = false;
    runOpen_ = true;
    addTone(tone, b);
}

void FeedbackDetector::addTone(const FeedbackMath::Tone& tone, std::int64_t b) {
    Run& run = run_;
    run.matched += 1;
    run.hzSum += tone.hz;
    run.peakDb = std::max(run.peakDb, tone.db);

    const float t = static_cast<float>(b - run.startBlock) * static_cast<float>(kHopSeconds);
    run.times.push_back(t);
    run.levels.push_back(tone.db);
    // Windows up to 39 hops back (1.248 s) stay, which makes 40 at most.
    const float cutoff = t - kHeldSeconds;
    std::size_t drop = 0;
    while (drop < run.times.size() && run.times[drop] < cutoff) ++drop;
    if (drop > 0) {
        run.times.erase(run.times.begin(), run.times.begin() + static_cast<std::ptrdiff_t>(drop));
        run.levels.erase(run.levels.begin(), run.levels.begin() + static_cast<std::ptrdiff_t>(drop));
    }

    // Declaring is final for the run: a later fade or gap does not withdraw it.
    if (!run.declared) {
        const float span = static_cast<float>(run.lastBlock - run.startBlock) * static_cast<float>(kHopSeconds) +
                           static_cast<float>(kWindowSeconds);
        // First passed at the 39th window, 38 × 0.032 + 0.064 = 1.28 s. At least 32 matched
        // windows are then needed, as 0.8 × 39 is 31.2.
        if (span < kHeldSeconds) return;
        // Held in most windows of the last 1.25 s, and not fading away.
        const float needed = 0.8f * static_cast<float>(std::min<std::int64_t>(run.lastBlock - run.startBlock + 1, 40));
        if (static_cast<float>(run.times.size()) >= needed &&
            FeedbackMath::slope(run.times, run.levels) >= kSteepestFadeDbPerSecond) {
            run.declared = true;
        } else {
            return;
        }
    }
    current_ = event();
}

FeedbackEvent FeedbackDetector::event() const {
    FeedbackEvent e;
    e.startSeconds = static_cast<double>(run_.startBlock) * kHopSeconds;
    // Missed windows inside the run count towards the duration.
    e.durationSeconds = static_cast<double>(run_.lastBlock - run_.startBlock) * kHopSeconds + kWindowSeconds;
    // matched is at least 1, since open() adds the first tone.
    e.frequencyHz = run_.hzSum / run_.matched;
    e.peakDb = run_.peakDb;
    return e;
}

}  // namespace cantavo
