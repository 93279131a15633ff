/*
 * Packs a session folder into a zip in the outbox folder and later uploads it as a queued job.
 * choose() is the operator's route, with dialogs, and sendAutomatically() the silent one; both go
 * through packIntoOutbox() and queue the zip's path. The queue then calls send(), which checks
 * that path again before reading the file. In send() a plain return finishes the job, sent or
 * dropped, while an exception hands it back to the queue. Packing works in a staging folder inside
 * the outbox, so a half-made session is not mixed with the zips.
 */
#include "session/SessionForCorrection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/Files.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "platform/media/AacEncoder.h"
#include "platform/zip/ZipWriter.h"

namespace cantavo {
namespace fs = std::filesystem;

namespace {

// Used only for the wording of a log line in packIntoOutbox(); the size test there reads
// services_.largestZipWithRecording.
constexpr int kAcceptedMegabytes = 99;

// Gives the extension without its dot, so "Talk.WAV" gives "wav"; a name without an extension
// gives an empty string.
std::string lowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The folder's own name, whatever separators end the path.
std::string folderName(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    // A path ending in a separator has no file name: "/a/b/" becomes "/a/b", which gives "b".
    if (!normal.has_filename()) normal = normal.parent_path();
    std::string name = normal.filename().string();
    // The name becomes part of the staging and zip paths, so ".." here would lead out of the
    // folder meant for them.
    if (name.empty() || name == "." || name == "..") throw FileError("Not a session folder: " + folder.string());
    return name;
}

std::optional<std::uintmax_t> sizeOf(const fs::path& file) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error) return std::nullopt;
    return size;
}

double recordingSeconds(const fs::path& file) {
    try {
        return media::AudioDecoder::open(file, {})->fileDuration();
    } catch (const Error&) {
        return 0;  // a recording that cannot be opened counts nothing
    }
}

// A job's zip, opened inside the outbox only: the payload must be "<outbox>/<name>.zip" with a
// plain name, and the name may not be a link.
struct JobFile {
    // Both refused and gone make send() drop the job for good. Other failures to open are thrown
    // instead, so that the job can be tried again.
    enum class State { open, refused, gone };
    State state = State::refused;
    files::FileHandle file;
    std::string name;
};

JobFile openJobFile(const fs::path& outbox, const std::string& payload) {
    JobFile job;
    fs::path path = fs::path(payload).lexically_normal();
    job.name = path.filename().string();
    fs::path home = outbox.lexically_normal();
    if (!home.has_filename()) home = home.parent_path();
    const fs::path folder = path.parent_path();
    // The comparison is on normalized text. With the outbox "/d/out", "/d/out/a.zip" passes, while
    // "/d/out/sub/a.zip" and "/d/out/../a.zip" do not. A NUL is refused because the system calls
    // would end the name there.
    bool insideOutbox = payload.find('\0') == std::string::npos && path.is_absolute() && !job.name.empty() &&
                        job.name.size() <= NAME_MAX && job.name != "." && job.name != ".." &&
                        lowerExtension(job.name) == "zip" && folder == home;
    if (!insideOutbox) return job;

    int dir = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // A missing outbox folder means that the zip is missing too.
        if (errno == ENOENT) job.state = JobFile::State::gone;
        else throw FileError("Could not open " + home.string() + ": " + std::strerror(errno));
        return job;
    }
    files::FileHandle folderHandle(dir);
    // Opened relative to the folder handle, so the name is looked up in the very folder opened
    // above. O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the call from hanging
    // on a named pipe.
    int fd = ::openat(dir, job.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) job.state = JobFile::State::gone;
        else if (errno == ELOOP) job.state = JobFile::State::refused;
        else throw FileError("Could not read " + job.name + ": " + std::strerror(errno));
        return job;
    }
    job.file = files::FileHandle(fd);
    struct stat st {};
    // The type is read from the open descriptor, not from the path, so it describes the same file
    // that readAll() will read. Folders and pipes can be opened but are refused here.
    if (::fstat(fd, &st) != 0) throw FileError("Could not read " + job.name + ": " + std::strerror(errno));
    job.state = S_ISREG(st.st_mode) ? JobFile::State::open : JobFile::State::refused;
    return job;
}

// A name as a log line may show it: no control characters, and not longer than a file name can be.
std::string printable(std::string name) {
    // The cut counts bytes and can split a UTF-8 character, so the shortened text is made valid
    // again before the ellipsis is added.
    if (name.size() > NAME_MAX) name = text::validUtf8(name.substr(0, NAME_MAX)) + "…";
    for (char& c : name) {
        // Line breaks are replaced as well, so a name cannot spread over several log lines.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return name;
}

std::string readAll(files::FileHandle& file, const std::string& name) {
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; that is not an error, so the
        // read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("Could not read " + name + ": " + std::strerror(errno));
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

SessionForCorrection::SessionForCorrection(Services services) : services_(std::move(services)) {}

void SessionForCorrection::note(const std::string& line) const {
    if (services_.log) services_.log->write(line, services_.log->now());
}

std::vector<fs::path> SessionForCorrection::files(const fs::path& folder, bool includeRecording) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::string extension = lowerExtension(it->path());
        if (extension == "srt" || extension == "json" || (includeRecording && extension == "wav")) {
            out.push_back(it->path());
        }
    }
    // A listing that fails part of the way counts as no files, not as a shorter session.
    if (error) return {};
    // Directory iteration has no fixed order; sorting by name makes the result the same each time.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return out;
}

std::optional<fs::path> SessionForCorrection::lastSession() const {
    // The pattern ends in a space, so a folder name needs something after the day and time to
    // match.
    static const Regex sessionFolder(R"(^\d{4}-\d{2}-\d{2} \d{4} )");
    for (const auto& file : services_.lastSessionFiles()) {
        fs::path folder = file.parent_path();
        // The first file whose folder matches decides, so the order of lastSessionFiles() matters.
        if (sessionFolder.search(folder.filename().string())) return folder;
    }
    return std::nullopt;
}

std::optional<fs::path> SessionForCorrection::pickSession(const std::optional<fs::path>& near) {
    // Starts in the folder that holds the last session, where its neighbours can be chosen.
    fs::path startIn = near ? near->parent_path() : services_.documents();
    return services_.dialogs->chooseFolder("Choose a Session to Send for Correction",
                                           "Choose a session's folder in Documents › Cantavo.", "Send", startIn);
}

std::string SessionForCorrection::description(const fs::path& folder) const {
    std::string text =
        "Its subtitles and subtitle details go to the Cantavo server. Your church's volunteers correct them in the "
        "Subtitle Editor, so Cantavo hears these words better next time.";
    double seconds = 0;
    bool recorded = false;
    for (const auto& file : files(folder, true)) {
        if (lowerExtension(file) != "wav") continue;
        recorded = true;
        seconds += recordingSeconds(file);
    }
    if (recorded) {
        // The estimate comes from playing time, as the AAC file does not exist yet. 1,600,000
        // bytes show as 2 MB and 300,000 round to 0, which the next line raises to 1.
        long megabytes = std::lround(seconds * kRecordingBytesPerSecond / 1'000'000);
        if (megabytes < 2) megabytes = 1;
        text += "\n\nThe recording goes too, compressed to about " + std::to_string(megabytes) +
                " MB. It holds everything that was said.";
    }
    text += "\n\nFiles are deleted within 12 months.";
    return text;
}

TaskHandle<void> SessionForCorrection::choose() {
    CorrectionDialogs& dialogs = *services_.dialogs;
    // Tested first, because the subtitles of a running session are not written until it ends.
    if (services_.captionsRunning()) {
        dialogs.alert("Stop captions first", "A session is sent once it has stopped and its subtitles are saved.", {});
        return {};
    }
    std::optional<fs::path> folder;
    if (auto last = lastSession()) {
        int button = dialogs.alert("Send “" + last->filename().string() + "” for correction?", description(*last),
                                   {"Send", "Cancel", "Choose Another Session…"});
        // The numbers are positions in the button list above: 0 sends the last session, 2 opens
        // the folder panel, and anything else ends without a task.
        if (button == 0) folder = last;
        else if (button == 2) folder = pickSession(last);
        else return {};
    } else {
        folder = pickSession(std::nullopt);
    }
    if (!folder) return {};
    auto found = files(*folder, true);
    // Tested for the suggested session as well as for a chosen folder, since its subtitle file may
    // have been removed.
    bool subtitles =
        std::any_of(found.begin(), found.end(), [](const fs::path& f) { return lowerExtension(f) == "srt"; });
    if (!subtitles) {
        dialogs.alert("No subtitles in this folder", "Choose a session's folder: it holds the session's .srt file.",
                      {});
        return {};
    }
    // The task goes on using this object after choose() has returned, so the object must outlive
    // it.
    return spawn(*services_.executor, packAndQueue(*folder));
}

Task<fs::path> SessionForCorrection::pack(fs::path folder, fs::path outbox, bool includeRecording) {
    // The work runs in the background and refers to folder and outbox by reference. They are the
    // coroutine's own copies, which stay alive while it waits.
    fs::path zip = co_await background([&folder, &outbox, includeRecording] {
        const std::string name = folderName(folder);
        const fs::path stagingRoot = outbox / ".staging";
        const fs::path staging = stagingRoot / name;
        std::error_code ignored;
        // Files left by an interrupted run would otherwise end up in the new zip.
        fs::remove_all(staging, ignored);
        files::createFolder(staging);
        // A destructor does the clearing so that it happens on a normal return and on a throw from
        // a conversion or copy alike.
        struct RemoveStaging {
            fs::path path;
            ~RemoveStaging() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } removeStaging{stagingRoot};

        for (const auto& file : files(folder, includeRecording)) {
            if (lowerExtension(file) == "wav") {
                fs::path converted = staging / file.filename();
                // The staged recording changes only its extension: "talk.wav" becomes "talk.m4a".
                converted.replace_extension("m4a");
                try {
                    media::convertToAac(file, converted);
                } catch (const Error& e) {
                    // The error is thrown anew with the file's name in front, because its text is
                    // what the operator and the log are shown.
                    throw Error(file.filename().string() + " could not be converted: " + e.description());
                }
            } else {
                std::error_code error;
                fs::copy_file(file, staging / file.filename(), fs::copy_options::overwrite_existing, error);
                if (error) throw FileError("Could not copy " + file.filename().string() + ": " + error.message());
            }
        }
        // The name depends on the session folder alone, so packing the same session again replaces
        // its earlier zip instead of adding another.
        const fs::path archive = outbox / (name + ".zip");
        fs::remove(archive, ignored);
        zip::archiveFolder(staging, archive);
        return archive;
    });
    co_return zip;
}

Task<SessionForCorrection::Packed> SessionForCorrection::packIntoOutbox(fs::path folder, bool includeRecording,
                                                                        std::string packedLine) {
    Packed packed;
    try {
        files::createFolder(services_.outbox);
        fs::path zip = co_await pack(folder, services_.outbox, includeRecording);
        auto size = sizeOf(zip);
        // Only a zip that is strictly larger than the limit is packed again. If its size cannot be
        // read, the zip is kept as it is.
        if (includeRecording && size && *size > services_.largestZipWithRecording) {
            note("Session sent without its recording: " + zip.filename().string() + " is " +
                 std::to_string(*size / 1'000'000) + " MB, more than the " + std::to_string(kAcceptedMegabytes) +
                 " MB the server accepts");
            // Writes to the same zip name, so the oversized file is replaced. The result is not
            // measured again, as there is no recording left to take out.
            zip = co_await pack(folder, services_.outbox, false);
        }
        packed.zip = zip;
    } catch (const CancellationError&) {
        // Cancellation is passed on and not turned into a packing failure that would be logged or
        // shown.
        throw;
    } catch (const Error& e) {
        packed.failure = e.description();
    }
    if (!packed.zip) {
        // The failure is logged here for both callers; packAndQueue() shows it as well, while
        // sendAutomatically() just stops.
        note("Session for correction not packed: " + packed.failure);
    } else {
        note(packedLine + ": " + packed.zip->filename().string() + " (" +
             std::to_string(sizeOf(*packed.zip).value_or(0) / 1024) + " KB)");
    }
    co_return packed;
}

Task<void> SessionForCorrection::packAndQueue(fs::path folder) {
    // Settled before the packing starts, so signing in or out meanwhile does not change the route
    // taken below. send() asks for the device token again when the job runs.
    const bool canUpload = services_.isConfigured() && services_.hasDeviceToken();
    Packed packed = co_await packIntoOutbox(folder, true, "Session for correction packed");
    if (!packed.zip) {
        services_.dialogs->alert("The session could not be prepared", packed.failure, {});
        co_return;
    }
    if (canUpload) {
        // The payload is the full path, which openJobFile() later compares with the outbox folder.
        services_.addJob("session", packed.zip->string());
        services_.dialogs->alert("Session queued",
                                 "It is sent now, or when this computer is online and captions are stopped.", {});
    } else {
        saveElsewhere(*packed.zip);
    }
}

void SessionForCorrection::saveElsewhere(const fs::path& zip) {
    auto destination = services_.dialogs->saveFile("Save Session for Correction", zip.filename().string());
    if (!destination) {
        std::error_code ignored;
        // No job refers to this zip, so after a cancelled save it would stay in the outbox unused.
        fs::remove(zip, ignored);
        return;
    }
    // The file already at the chosen place is replaced only once the zip is there in full.
    try {
        files::moveReplacing(zip, *destination);
    } catch (const Error& e) {
        services_.dialogs->alert("The session could not be saved", e.description(), {});
        return;
    }
    services_.dialogs->reveal(*destination);
}

Task<void> SessionForCorrection::sendAutomatically(fs::path folder, std::vector<fs::path> recordedForSending,
                                                   bool includeRecording) {
    Packed packed = co_await packIntoOutbox(folder, includeRecording, "Session for correction packed automatically");
    if (!packed.zip) co_return;  // the recordings stay
    services_.addJob("session-auto", packed.zip->string());
    // These are removed only after the zip exists and its job has been added, so a failed packing
    // does not cost the recordings.
    for (const auto& recording : recordedForSending) {
        std::error_code ignored;
        fs::remove(recording, ignored);
    }
}

void SessionForCorrection::registerOutbox(Outbox::Senders& senders) {
    // The senders keep a pointer to this object, so it must live as long as they can be called.
    auto send = [this](std::string payload) { return this->send(std::move(payload)); };
    // The keys must match the names given to addJob(). Both kinds upload in the same way, but only
    // the one the operator started has a message to show.
    senders["session"] = Outbox::Sender{send, "Your session was sent for correction.", false};
    senders["session-auto"] = Outbox::Sender{send, std::nullopt, true};
}

Task<void> SessionForCorrection::send(std::string payload) {
    // Comes before the file is touched, so a job that arrives during captions stays as it was.
    if (services_.captionsRunning()) throw Outbox::NotNow();
    JobFile job = openJobFile(services_.outbox, text::validUtf8(payload));
    const std::string name = printable(job.name);
    if (job.state == JobFile::State::gone) {
        note("Session for correction dropped: " + name + " is gone");
        co_return;
    }
    if (job.state == JobFile::State::refused) {
        note("Session for correction dropped: " + name + " is not a zip file in Sessions to Send");
        co_return;
    }
    std::string data = readAll(job.file, name);
    job.file.close();
    if (!services_.hasDeviceToken()) {
        note("Session for correction dropped: this computer is signed out");
        co_return;
    }
    // The exception is kept so that the queue receives the original one, with its type, after the
    // log line is written.
    std::optional<std::string> failure;
    std::exception_ptr error;
    try {
        co_await services_.uploadSession(job.name, data);
    } catch (const CancellationError&) {
        throw;
    } catch (const Error& e) {
        failure = e.description();
        error = std::current_exception();
    }
    if (failure) {
        // The queue counts the failed attempt and tries again later.
        note("ERROR: Sending " + name + " for correction failed, will retry: " + *failure);
        std::rethrow_exception(error);
    }
    note("Sent " + name + " for correction (" + std::to_string(data.size() / 1024) + " KB)");
    std::error_code ignored;
    // The zip goes only after a successful upload, because a retry has to read it again. The path
    // is built from the checked name and not from the payload.
    fs::remove(services_.outbox / job.name, ignored);
}

}  // namespace cantavo
