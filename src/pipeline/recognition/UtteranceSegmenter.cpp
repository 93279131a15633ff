/*
 * Counts windows from the first speech window on and tests the cut rules after each one, from the
 * longest pause to the hard cap. A cut records its pause and rule, then returns the counters to
 * waiting for speech.
 */
#include "pipeline/recognition/UtteranceSegmenter.h"

#include <algorithm>

namespace cantavo {

bool UtteranceSegmenter::process(float probability) {
    if (probability >= speechThreshold) {
        speechStarted = true;
        silentWindows = 0;
    } else if (!speechStarted) {
        ++idleWindows;
        return false;
    } else {
        ++silentWindows;
    }
    idleWindows = 0;
    ++utteranceWindows;

    int pauseLimit = pauseWindowsAfterSoftCap;
    bool shorter = false;
    // An entry that applies replaces the default pause, and among several the shortest wins: at
    // 260 windows both default entries apply, and the limit is min(4, 1) = 1.
    for (const ShorterPause& entry : shorterPauses) {
        if (entry.after > utteranceWindows) continue;
        pauseLimit = shorter ? std::min(pauseLimit, entry.pause) : entry.pause;
        shorter = true;
    }

    std::optional<CutRule> rule;
    if (silentWindows >= silentWindowsToFinalize) {
        rule = CutRule::silence;
    } else if (utteranceWindows >= softCapWindows && silentWindows >= pauseLimit) {
        rule = CutRule::pause;
    } else if (utteranceWindows >= maxUtteranceWindows) {
        rule = CutRule::cap;
    }
    if (!rule) return false;

    // Must be stored before the silence counter is cleared below.
    lastCut = CutPause{silentWindows, *rule};
    speechStarted = false;
    silentWindows = 0;
    utteranceWindows = 0;
    idleWindows = 0;
    return true;
}

void UtteranceSegmenter::resetUtterance() {
    speechStarted = false;
    silentWindows = 0;
    utteranceWindows = 0;
    idleWindows = 0;
}

}  // namespace cantavo
