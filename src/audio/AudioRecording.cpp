/*
 * Writes captured samples to WAV files without making the audio caller wait for the disk. An
 * append copies samples into a staging buffer under a short lock, and a flush on queue_ swaps that
 * buffer out and writes it, starting a new part when a file is full. After construction the file
 * state is touched on queue_, so it needs no lock of its own. finish closes the intake, writes
 * what is left and gives the duration.
 */
#include "audio/AudioRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/WavHeader.h"
#include "core/Check.h"
#include "core/Dates.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

namespace {

// Counted in samples: 65,536 of them are about 4 seconds at 16 kHz, so staging seldom has to
// allocate.
constexpr std::size_t kStagingReserve = 1 << 16;

}  // namespace

AudioRecording::AudioRecording(Date date, const std::string& source, const std::filesystem::path& folder,
                               RecordingFormat format, std::uint64_t maxFileBytes)
    : format_(format),
      // A file's sizes are 32-bit numbers: no part grows past 4 GiB, whatever the limit asked.
      maxFileBytes_(std::clamp<std::uint64_t>(maxFileBytes, wav::kHeaderBytes + 4, 0xFFFFFFFFULL)),
      folder_(folder),
      stem_(dates::fileStamp(date) + " " + files::safeName(source, "Recording")),
      queue_(queueLabel("recording")) {
    staged_.reserve(kStagingReserve);
    writing_.reserve(kStagingReserve);
    try {
        files::createFolder(folder_);
    } catch (const Error& e) {
        throw Error("Could not create the recording folder: " + e.description());
    }
    if (!openPart()) {
        throw Error("Could not create the recording " + stem_ + ".wav: " + std::strerror(errno));
    }
    // Stays at the first part, while current_ moves on with each new one.
    url_ = current_;
}

// Does nothing more than read the stored result when finish was already called.
AudioRecording::~AudioRecording() { finish(); }

bool AudioRecording::openPart() {
    std::string name = part_ == 1 ? stem_ : stem_ + " part " + std::to_string(part_);
    files::NewFile created;
    try {
        created = files::createUnique(folder_, name, ".wav");
    } catch (const Error&) {
        return false;
    }
    if (!created.file.isOpen()) return false;
    auto rate = static_cast<std::uint32_t>(format_.sampleRate());
    // The header starts with a data size of zero; closeFile or failed writes the real sizes.
    if (!created.file.writeAll(wav::floatMonoHeader(rate, 0))) {
        // Closing and removing may change errno, which the callers put in their error message.
        int saved = errno;
        created.file.close();
        std::error_code ec;
        std::filesystem::remove(created.path, ec);
        errno = saved;
        return false;
    }
    file_ = std::move(created.file);
    current_ = created.path;
    // A first file that had to take another name (" 2") names its parts after it, so they never
    // pass for the parts of the recording that had the name first.
    if (part_ == 1) stem_ = created.path.stem().string();
    files_.push_back(current_);
    fileDataBytes_ = 0;
    return true;
}

void AudioRecording::closeFile() {
    if (!file_.isOpen()) return;
    // The limit set in the constructor keeps the data size within 32 bits, so the cast loses
    // nothing.
    if (!wav::writeSizes(file_.fd(), static_cast<std::uint32_t>(fileDataBytes_))) failed_ = true;
    file_.close();
}

void AudioRecording::failed(const std::string& why) {
    // Only the first failure is logged and repairs the file.
    if (failed_) return;
    failed_ = true;
    DiagnosticLog("audio").error("Recording " + current_.filename().string() + ": " + why);
    // Keep what reached the disk readable: whole samples only, and sizes that match them.
    if (file_.isOpen()) {
        struct stat st {};
        if (::fstat(file_.fd(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= wav::kHeaderBytes) {
            std::uint64_t data = static_cast<std::uint64_t>(st.st_size) - wav::kHeaderBytes;
            // A write cut short can leave part of a 4-byte sample: 10 bytes of data become 8.
            data -= data % 4;
            if (::ftruncate(file_.fd(), static_cast<off_t>(wav::kHeaderBytes + data)) == 0) fileDataBytes_ = data;
        }
        wav::writeSizes(file_.fd(), static_cast<std::uint32_t>(fileDataBytes_));
        file_.close();
    }
}

void AudioRecording::append(std::span<const float> samples) {
    // The format decides which append counts: a speech recording takes these samples and ignores
    // device buffers, a studio recording the reverse.
    if (!format_.isSpeech() || samples.empty()) return;
    queue(samples.data(), samples.size());
}

void AudioRecording::append(const AudioBuffer& buffer) {
    if (format_.isSpeech() || buffer.frames == 0 || buffer.channelCount < 1 || !buffer.channels) return;
    // Only the first channel is recorded, as the file is mono.
    queue(buffer.channels[0], buffer.frames);
}

void AudioRecording::queue(const float* samples, std::size_t count) {
    bool schedule = false;
    {
        std::lock_guard lock(stagingLock_);
        if (closed_) return;
        staged_.insert(staged_.end(), samples, samples + count);
        // At most one flush waits at a time; samples arriving before it runs join its batch.
        schedule = !flushQueued_;
        flushQueued_ = true;
    }
    if (schedule) queue_.async([this] { flush(); });
}

void AudioRecording::flush() {
    CANTAVO_ASSERT_ON(queue_);
    {
        std::lock_guard lock(stagingLock_);
        std::swap(staged_, writing_);
        // Cleared under the same lock as the swap, so samples staged afterwards schedule a flush
        // of their own and are not left behind.
        flushQueued_ = false;
    }
    if (!writing_.empty()) write(writing_.data(), writing_.size());
    // Clearing keeps the capacity, so the two buffers are reused in turn.
    writing_.clear();
}

void AudioRecording::write(const float* samples, std::size_t count) {
    CANTAVO_ASSERT_ON(queue_);
    while (count > 0 && !failed_ && !finished_) {
        // A chunk may span parts without losing samples. With 10 bytes of room 2 samples are
        // written; the 2 bytes left cannot hold another, so the next round opens a new part, which
        // resets fileDataBytes_.
        std::uint64_t room = maxFileBytes_ - wav::kHeaderBytes - fileDataBytes_;
        if (room < sizeof(float)) {
            closeFile();
            ++part_;
            if (failed_ || !openPart()) {
                failed(std::string("cannot create the next part: ") + std::strerror(errno));
                return;
            }
            continue;
        }
        std::size_t take = std::min<std::uint64_t>(count, room / sizeof(float));
        std::string_view bytes(reinterpret_cast<const char*>(samples), take * sizeof(float));
        if (!file_.writeAll(bytes)) {
            failed(std::strerror(errno));
            return;
        }
        fileDataBytes_ += bytes.size();
        // Runs on across parts, unlike fileDataBytes_, because finish needs the length of the
        // whole recording.
        totalFrames_ += take;
        samples += take;
        count -= take;
    }
}

std::vector<std::filesystem::path> AudioRecording::files() const {
    // Read on queue_, since a write there may be adding a part.
    return queue_.syncValue([this] { return files_; });
}

std::optional<double> AudioRecording::finish() {
    return queue_.syncValue([this]() -> std::optional<double> {
        if (finished_) return result_;
        {
            std::lock_guard lock(stagingLock_);
            // Closing the intake before the last flush means no sample can be staged after it and
            // go unwritten.
            closed_ = true;
        }
        flush();
        if (!failed_ && file_.isOpen() && !file_.sync()) failed(std::strerror(errno));
        closeFile();
        finished_ = true;
        if (failed_) {
            result_.reset();
        } else {
            // 480,000 frames at 16 kHz give 30 seconds; after a failure there is no duration, even
            // if some parts are complete.
            result_ = static_cast<double>(totalFrames_) / format_.sampleRate();
        }
        return result_;
    });
}

}  // namespace cantavo
