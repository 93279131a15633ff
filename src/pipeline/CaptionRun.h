#pragma once
#include <memory>

#include "language/Languages.h"

namespace cantavo {

class CaptionTiming;
class LanguagePack;
class SoundMinuteLog;

// What one captioning run of the pipeline is started with and keeps until it stops. The caller
// fills it in for each run: settings that change between runs reach the next run and never a line
// of the one before.
struct CaptionRun {
    SourceLanguage source = SourceLanguage::koreanInterpreted;
    TargetLanguage target = TargetLanguage::english;
    // The language pack the run's lines are corrected, checked and prompted with; never none.
    std::shared_ptr<const LanguagePack> pack;
    // Where the run's utterances, detections and lines are timed; none: nothing is timed.
    std::shared_ptr<CaptionTiming> timing;
    // The session's per-minute record of sound and captions: the run counts its captions and
    // empty utterances there by minute and tells it how far recognition has settled. None:
    // nothing is counted.
    std::shared_ptr<SoundMinuteLog> minutes;
};

}  // namespace cantavo
