#pragma once
// A session recording: 32-bit float mono WAV files, "<yyyy-MM-dd HHmm> <source>.wav" and, past the
// byte limit of a file, "<...> part 2.wav", "<...> part 3.wav" ... Samples are handed to the
// recording's own serial queue, which does all the writing; the audio thread only copies them.
// A file that exists is never overwritten.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioSource.h"
#include "audio/RecordingFormat.h"
#include "core/Files.h"
#include "core/SerialQueue.h"
#include "core/Time.h"

namespace cantavo {

class AudioRecording {
public:
    // Creates the folder and the first file. Throws Error when the file cannot be created.
    AudioRecording(Date date, const std::string& source, const std::filesystem::path& folder, RecordingFormat format,
                   std::uint64_t maxFileBytes);
    // Finishes the recording when finish() was not called.
    ~AudioRecording();
    AudioRecording(const AudioRecording&) = delete;
    AudioRecording& operator=(const AudioRecording&) = delete;

    // 16 kHz samples; written only by a `speech` recording. Empty input is ignored.
    void append(std::span<const float> samples);
    // A device buffer of the selected channel at the device's rate; written only by a `studio`
    // recording. Empty input is ignored.
    void append(const AudioBuffer& buffer);

    // The first file, then its part files, in order.
    std::vector<std::filesystem::path> files() const;
    // Writes what is queued and closes the file. Nothing is written afterwards. Returns none when
    // any write failed (the files written so far stay readable), else the seconds recorded.
    std::optional<double> finish();

    const std::filesystem::path& url() const { return url_; }
    const RecordingFormat& format() const { return format_; }

private:
    void queue(const float* samples, std::size_t count);
    void flush();
    void write(const float* samples, std::size_t count);
    bool openPart();
    void closeFile();
    void failed(const std::string& why);

    RecordingFormat format_;
    std::uint64_t maxFileBytes_;
    std::filesystem::path folder_;
    std::string stem_;
    std::filesystem::path url_;

    // Handed over between the audio thread and the queue.
    std::mutex stagingLock_;
    std::vector<float> staged_;
    bool flushQueued_ = false;
    bool closed_ = false;

    // The queue's own.
    files::FileHandle file_;
    std::filesystem::path current_;
    std::vector<std::filesystem::path> files_;
    std::vector<float> writing_;
    std::uint64_t fileDataBytes_ = 0;
    std::uint64_t totalFrames_ = 0;
    int part_ = 1;
    bool failed_ = false;
    bool finished_ = false;
    std::optional<double> result_;

    mutable SerialQueue queue_;  // last: its thread ends first
};

}  // namespace cantavo
