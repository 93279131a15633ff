/*
 * Translates session time to media time by anchors, each pairing the audio pushed so far with a
 * media position.
 */
#include "audio/MediaTimeline.h"

namespace cantavo {

// With anchors (audio 0, media 0) and (10, 8), time 9 gives 8, the cap, and time 12 gives 10.
// After a jump back the next media time is lower and sets no cap.
double MediaTimeline::Map::media(double at) const {
    if (anchors.empty()) return at;
    std::size_t used = 0;
    for (std::size_t i = anchors.size(); i-- > 0;) {
        if (anchors[i].audio <= at) {
            used = i;
            break;
        }
    }
    const Anchor& a = anchors[used];
    double result = std::max(at - a.audio, 0.0) + a.media;
    if (used + 1 < anchors.size() && a.media <= anchors[used + 1].media) {
        result = std::min(result, anchors[used + 1].media);
    }
    return result;
}

std::pair<double, double> MediaTimeline::Map::times(double start, double end) const {
    double length = std::max(end - start, 0.0);
    double s = media(start);
    double e = media(end);
    // With anchors (0, 0) and (10, 100), a line from 9 to 12 maps to 9 and 102; the end becomes
    // 12.
    if (e < s || e > s + length + 0.25) e = s + length;
    return {s, e};
}

void MediaTimeline::addPushed(std::int64_t samples) {
    std::lock_guard lock(lock_);
    pushedSamples_ += samples;
}

std::int64_t MediaTimeline::pushedSamples() const {
    std::lock_guard lock(lock_);
    return pushedSamples_;
}

MediaTimeline::Map MediaTimeline::map() const {
    std::lock_guard lock(lock_);
    return map_;
}

void MediaTimeline::mark(double media) {
    std::lock_guard lock(lock_);
    map_.anchors.push_back({static_cast<double>(pushedSamples_) / kSampleRate, media});
}

void MediaTimeline::reset(std::vector<Anchor> anchors) {
    std::lock_guard lock(lock_);
    pushedSamples_ = 0;
    map_.anchors = std::move(anchors);
}

}  // namespace cantavo
