#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Task.h"
#include "session/CorrectionDialogs.h"
#include "uploads/Outbox.h"

namespace cantavo {

class SessionLog;

// Sends a finished session to the maker's service, where the church's volunteers correct its
// subtitles: the operator chooses a session folder and confirms (or a session marked for it is
// sent when it ends), the folder's subtitle files and, when wanted, its recording as AAC are packed
// into one zip under a top folder named like the session folder, and the zip is queued as an
// upload job whose payload is the zip's path. Jobs name only zips in the "Sessions to Send" folder.
class SessionForCorrection {
public:
    // The largest zip sent with its recording (the server takes 99 MB).
    static constexpr std::uint64_t kLargestZipWithRecording = 99'614'720;

    // What sending sessions needs of the rest of the application.
    struct Services {
        MainExecutor* executor = nullptr;
        SessionLog* log = nullptr;
        CorrectionDialogs* dialogs = nullptr;
        // Where zips wait to be sent: "Sessions to Send" in the application's data folder.
        std::filesystem::path outbox;
        std::function<bool()> captionsRunning;
        // The files handed over when the last session ended that still exist.
        std::function<std::vector<std::filesystem::path>()> lastSessionFiles;
        // The documents folder of the active church group.
        std::function<std::filesystem::path()> documents;
        // Adds a job of the kind with the payload to the upload queue.
        std::function<void(const std::string& kind, std::string payload)> addJob;
        // The service client: configured, signed in, and the upload of one zip.
        std::function<bool()> isConfigured;
        std::function<bool()> hasDeviceToken;
        std::function<Task<void>(std::string name, std::string data)> uploadSession;
        // A zip above this many bytes goes without its recording.
        std::uint64_t largestZipWithRecording = kLargestZipWithRecording;
    };

    // The converted recording's size, for the estimate shown before sending.
    static constexpr double kRecordingBytesPerSecond = 6000;

    explicit SessionForCorrection(Services services);

    // The menu action: asks which session to send and packs and queues it in a task of its own,
    // whose handle it gives (none when nothing is sent). The object must outlive that task.
    TaskHandle<void> choose();
    // Adds the senders of the jobs "session" and "session-auto".
    void registerOutbox(Outbox::Senders& senders);
    // Packs a session that just ended and queues it as "session-auto", whether or not this
    // computer can upload now; then deletes the recordings made only for sending. Never throws.
    Task<void> sendAutomatically(std::filesystem::path folder, std::vector<std::filesystem::path> recordedForSending,
                                 bool includeRecording);
    // Uploads the zip an upload job names. Throws Outbox::NotNow while captions run, and the
    // error of a failed upload or of an unreadable zip so that the job is tried again; a job
    // whose zip is gone, or that names no zip of the outbox, is dropped.
    Task<void> send(std::string payload);

    // The folder of the last session's files, when one is a session folder.
    std::optional<std::filesystem::path> lastSession() const;

    // "<outbox>/<session folder name>.zip" of the folder's session files, recordings converted to
    // AAC when included. Runs off the main executor. Throws Error.
    static Task<std::filesystem::path> pack(std::filesystem::path folder, std::filesystem::path outbox,
                                            bool includeRecording);
    // The ".srt" and ".json" files of the folder (and ".wav" when the recording is included), by
    // name; none when the folder cannot be read.
    static std::vector<std::filesystem::path> files(const std::filesystem::path& folder, bool includeRecording);

private:
    std::optional<std::filesystem::path> pickSession(const std::optional<std::filesystem::path>& near);
    std::string description(const std::filesystem::path& folder) const;
    // A zip in the outbox, or why there is none.
    struct Packed {
        std::optional<std::filesystem::path> zip;
        std::string failure;
    };
    // Packs the folder into the outbox, again without the recording when the zip is too big, and
    // logs "<packedLine>: <zip> (<n> KB)" or the failure.
    Task<Packed> packIntoOutbox(std::filesystem::path folder, bool includeRecording, std::string packedLine);
    Task<void> packAndQueue(std::filesystem::path folder);
    void saveElsewhere(const std::filesystem::path& zip);
    void note(const std::string& line) const;

    Services services_;
};

}  // namespace cantavo
