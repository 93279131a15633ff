#pragma once
#include <vector>

#include "pipeline/recognition/CutPause.h"

namespace cantavo {

// Decides, window by window, where an utterance ends. Time is counted in voice-detector windows of
// 512 samples (32 ms at 16 kHz). A pause of 30 windows ends any utterance; from 125 windows of
// utterance on a pause of 8 does, from 187 a pause of 4, from 250 any window below the threshold;
// at 375 windows the utterance is cut whatever the detector says.
struct UtteranceSegmenter {
    struct ShorterPause {
        int after = 0;  // from this many windows of utterance on ...
        int pause = 0;  // ... a pause of this many windows ends it
        bool operator==(const ShorterPause&) const = default;
    };

    int silentWindowsToFinalize = 30;  // 0.96 s
    int softCapWindows = 125;          // 4.0 s
    int pauseWindowsAfterSoftCap = 8;  // 0.256 s
    std::vector<ShorterPause> shorterPauses{{187, 4}, {250, 1}};
    int maxUtteranceWindows = 375;  // 12.0 s
    // Windows without speech, while no utterance has begun, after which the idle recognizer
    // session is discarded (9.984 s).
    int idleWindowsToReset = 312;
    float speechThreshold = 0.5f;  // a window at or above this is speech

    bool speechStarted = false;  // a speech window was seen since the last cut or reset
    int silentWindows = 0;       // windows below the threshold since the utterance's last speech window
    int utteranceWindows = 0;    // windows since the utterance began, speech and pauses alike
    int idleWindows = 0;         // windows below the threshold while no utterance has begun
    CutPause lastCut;            // the most recent cut

    // Takes the speech probability of the next window; true when the utterance is cut after it.
    bool process(float probability);
    // Back to waiting for speech, as when a new recognizer session opens; `lastCut` stays.
    void resetUtterance();

    bool operator==(const UtteranceSegmenter&) const = default;
};

}  // namespace cantavo
