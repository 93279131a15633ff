#pragma once
// The plan of an Audio Input session: which device is opened, what it sends, and whether and how
// the session is recorded, with the notes and log lines that say so.
//
// A recording is made when the operator records or the session is sent for correction. It is
// written at the device's own rate (`studio`) when the operator records and the device sends
// 32-bit float at a rate other than 16 kHz, else at 16 kHz (`speech`); a recording made only to
// send the session for correction is always the small 16 kHz file. Below 2,000,000,000 free bytes
// nothing is recorded (and the session is not sent for correction, which needs its recording);
// up to 9,999,999,999 free bytes a studio recording falls back to 16 kHz.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"
#include "audio/AudioInputs.h"
#include "audio/RecordingFormat.h"
#include "audio/StreamFormat.h"

namespace cantavo {

struct AudioInputPlan {
    static constexpr std::uint64_t kNoRecordingBelow = 2'000'000'000ULL;
    static constexpr std::uint64_t kSmallRecordingUpTo = 9'999'999'999ULL;

    std::optional<AudioInputDevice> chosen;  // the device the operator chose or Automatic picked
    bool automatic = false;                  // the choice was Automatic
    std::optional<AudioInputDevice> input;   // the device that is opened
    std::optional<StreamFormat> physical;    // what that device sends
    int channels = 1;                        // its input channels
    std::optional<RecordingFormat> recording;
    bool recordsOnlyForSending = false;
    bool sendsForCorrection = false;
    std::optional<std::string> diskNote;     // for the status line at Start
    std::optional<std::string> previewNote;  // for the operator before Start
    std::vector<std::string> logLines;       // for the session log at Start

    // `uid` none is Automatic; `freeBytes` none when the free space was not read.
    static AudioInputPlan make(const std::optional<std::string>& uid, const AudioInputs& inputs, bool recordAudio,
                               bool sendsForCorrection, std::optional<std::uint64_t> freeBytes);

    // The recording could not start: the plan records nothing any more. Returns the line to log.
    std::string recordingFailed(const std::string& error);

    // A byte count as the disk notes write it: "850 MB" below a gigabyte, else "12.3 GB".
    static std::string gigabytes(std::uint64_t bytes);
};

}  // namespace cantavo
