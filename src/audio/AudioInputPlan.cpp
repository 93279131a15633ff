/*
 * Settles a session's input and recording before anything is opened. The device comes first, since
 * its stream format decides between the studio and the small file; free disk space can then shrink
 * the recording or rule it out. Each decision adds its log line as it is made, so the log reads in
 * the order of the choices. If the recording later fails to start, recordingFailed takes it back
 * out of the plan.
 */
#include "audio/AudioInputPlan.h"

#include <cstdio>

namespace cantavo {

// Units are decimal. Megabytes are cut off, so 850,900,000 gives "850 MB"; gigabytes are rounded,
// so 1,999,999,999 gives "2.0 GB" although it is below the recording limit.
std::string AudioInputPlan::gigabytes(std::uint64_t bytes) {
    char text[48];
    if (bytes < 1'000'000'000ULL) {
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes / 1'000'000ULL));
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

AudioInputPlan AudioInputPlan::make(const std::optional<std::string>& uid, const AudioInputs& inputs, bool recordAudio,
                                    bool sendsForCorrection, std::optional<std::uint64_t> freeBytes) {
    AudioInputPlan plan;
    // A question left unset counts as unanswered: no devices, no default, and below one channel
    // and no format.
    std::vector<AudioInputDevice> devices = inputs.devices ? inputs.devices() : std::vector<AudioInputDevice>{};
    std::optional<AudioInputDevice> systemDefault = inputs.systemDefault ? inputs.systemDefault() : std::nullopt;
    auto defaultName = [&] { return systemDefault ? systemDefault->name : std::string("none"); };

    if (!uid) {
        plan.automatic = true;
        plan.chosen = AudioInputDevices::interface(devices, systemDefault);
        // `chosen` stays empty when the system default stands in, so callers can tell a fallback
        // from a real choice.
        plan.input = plan.chosen ? plan.chosen : systemDefault;
        plan.logLines.push_back(plan.chosen ? "Audio input: Automatic chose " + plan.chosen->name
                                            : "Audio input: Automatic found no audio interface; the system input is " +
                                                  defaultName());
    } else {
        for (const auto& d : devices) {
            // The search runs to the end, so of several devices with the same uid the last is
            // taken.
            if (d.uid == *uid) plan.chosen = d;
        }
        plan.input = plan.chosen ? plan.chosen : systemDefault;
        plan.logLines.push_back(plan.chosen ? "Audio input: " + plan.chosen->name
                                            : "Audio input: the chosen device (" + *uid +
                                                  ") is not connected; the system input is " + defaultName());
    }

    if (plan.input) {
        int n = inputs.channels ? inputs.channels(plan.input->id) : 0;
        plan.channels = n > 0 ? n : 1;
        if (inputs.streamFormat) plan.physical = inputs.streamFormat(plan.input->id);
        plan.logLines.push_back("Audio input format: " + RecordingFormat::describe(plan.physical, plan.channels));
    }

    // Leaving here or at the disk check below keeps `recording` empty and both sending flags
    // false.
    if (!recordAudio && !sendsForCorrection) return plan;

    // Free space that was not read passes this check and the next: an unknown amount does not stop
    // or shrink a recording.
    if (freeBytes && *freeBytes < kNoRecordingBelow) {
        std::string size = gigabytes(*freeBytes);
        plan.diskNote = "Not recording: only " + size + " free on the disk";
        plan.previewNote = "Will not record: only " + size + " free on the disk";
        plan.logLines.push_back(*plan.diskNote);
        if (sendsForCorrection) {
            plan.logLines.push_back("Not sent for correction: only " + size + " free on the disk for its recording");
        }
        return plan;
    }

    // A device sending 32-bit float at 48,000 Hz gets a studio file. Integer samples, an unknown
    // format or a rate equal to kSpeechRate lead to the speech file.
    bool studio = recordAudio && plan.physical && plan.physical->isFloat && plan.physical->bitsPerChannel == 32 &&
                  plan.physical->sampleRate > 0 && plan.physical->sampleRate != RecordingFormat::kSpeechRate;
    if (studio && freeBytes && *freeBytes <= kSmallRecordingUpTo) {
        std::string size = gigabytes(*freeBytes);
        plan.diskNote = "Little disk space (" + size + " free): recording the small 16 kHz file";
        plan.previewNote = "Little disk space (" + size + " free): will record the small 16 kHz file";
        plan.logLines.push_back(*plan.diskNote);
        studio = false;
    }
    plan.recording = studio ? RecordingFormat::studio(plan.physical->sampleRate) : RecordingFormat::speech();
    plan.sendsForCorrection = sendsForCorrection;
    plan.recordsOnlyForSending = !recordAudio && sendsForCorrection;
    plan.logLines.push_back("Recording: " + plan.recording->description() +
                            (plan.recordsOnlyForSending ? ", only to send the session for correction" : ""));
    return plan;
}

std::string AudioInputPlan::recordingFailed(const std::string& error) {
    recording.reset();
    recordsOnlyForSending = false;
    // The flag picks the message, so it is read before it is cleared; a second call would return
    // the plain recording line.
    if (sendsForCorrection) {
        sendsForCorrection = false;
        return "Not sent for correction: the recording could not start (" + error + ")";
    }
    return "Could not start the recording: " + error;
}

}  // namespace cantavo
