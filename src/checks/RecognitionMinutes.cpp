/*
 * Counts captions and empty results by minute of audio, and joins the counts to the pending lines
 * once their minutes are finished. The position of the sample picks the minute; take hands out
 * finished lines, removes their counts and leaves the others pending in order.
 */
#include "checks/RecognitionMinutes.h"

#include <algorithm>

namespace cantavo {

int RecognitionMinutes::minuteOf(std::int64_t sample) {
    return static_cast<int>(std::max<std::int64_t>(sample, 0) / kMinuteSamples);
}

void RecognitionMinutes::caption(int chars, std::int64_t atSample) {
    Counts& c = counts[minuteOf(atSample)];
    c.captions += 1;
    c.chars += chars;
}

void RecognitionMinutes::empty(std::int64_t atSample) { counts[minuteOf(atSample)].empty += 1; }

std::vector<RecognitionMinutes::Pending> RecognitionMinutes::take(std::int64_t before) {
    std::vector<Pending> finished;
    std::vector<Pending> waiting;
    for (auto& entry : pending) {
        const std::int64_t end = (static_cast<std::int64_t>(entry.index) + 1) * kMinuteSamples;
        // Here before is a minute index, not a sample position. With before at 3, minutes 0 to 2
        // leave even if recognition lags, while minute 3 waits until settledSample reaches 4 *
        // kMinuteSamples.
        if (!(entry.index < before || settledSample >= end)) {
            waiting.push_back(std::move(entry));
            continue;
        }
        Counts c;
        if (auto it = counts.find(entry.index); it != counts.end()) {
            c = it->second;
            counts.erase(it);
        }
        std::string line = std::move(entry.line) + " · " + text(c);
        if (settledSample < end) line += " (recognition behind)";
        finished.push_back({entry.index, std::move(line)});
    }
    pending = std::move(waiting);
    return finished;
}

std::string RecognitionMinutes::text(const Counts& c) {
    return "captions " + std::to_string(c.captions) + ", " + std::to_string(c.chars) + " chars, " +
           std::to_string(c.empty) + " empty";
}

}  // namespace cantavo
