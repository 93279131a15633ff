/*
 * Brings the files of a repository into the model cache and picks up earlier attempts where they
 * ended. Under a lock for the repository, download lists the hub's files, skips those already in
 * place, fetches the rest one after another into partial files and moves each into the
 * repository's folder once its transfer returns. The snapshot is written last, after the moves.
 * Progress counts present and resumable bytes from the start.
 */
#include "platform/speech/ModelDownloader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/Files.h"
#include "platform/speech/ModelHub.h"
#include "platform/speech/RangedDownload.h"
#include "platform/speech/RepositoryId.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Held while this process or another downloads the same repository, so that two downloads never
// write the same partial file.
class RepositoryLock {
public:
    RepositoryLock(const fs::path& file, const std::atomic<bool>& cancel) {
        files::createFolder(file.parent_path());
        // A flock belongs to the open file description, so a second download within this same
        // process is held off too. O_CLOEXEC keeps programs started meanwhile from inheriting the
        // descriptor and with it the lock.
        file_ = files::FileHandle(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!file_.isOpen()) throw FileError("Could not create " + file.string() + ": " + std::strerror(errno));
        // Asked for without blocking and tried again every 100 ms, so that a cancel is noticed
        // while another download holds the lock.
        while (::flock(file_.fd(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw FileError("Could not lock " + file.string() + ": " + std::strerror(errno));
            if (cancel.load()) throw CancellationError();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~RepositoryLock() { ::flock(file_.fd(), LOCK_UN); }

private:
    files::FileHandle file_;
};

// Turns byte counts from the transfer thread into fractions, at most every tenth of a second.
class ProgressMeter {
public:
    ProgressMeter(std::uint64_t total, std::uint64_t done, const std::function<void(double)>& report)
        : total_(total), done_(done), report_(report) {}

    void add(std::uint64_t bytes) {
        done_ += bytes;
        auto now = Clock::now();
        if (now - last_ >= std::chrono::milliseconds(100)) {
            last_ = now;
            send();
        }
    }
    void send() {
        // A total of zero counts as done, which avoids dividing 0 by 0. report_ is a reference, so
        // the caller's function must outlive the meter.
        if (report_) report_(total_ == 0 ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_));
    }

private:
    std::uint64_t total_;
    std::uint64_t done_;
    const std::function<void(double)>& report_;
    Clock::time_point last_{};
};

std::vector<HubFile> wantedFiles(const std::vector<HubFile>& listed, const std::vector<std::string>& files,
                                 std::string_view repo) {
    if (files.empty()) return listed;
    std::map<std::string, HubFile> byPath;
    for (const auto& f : listed) byPath[f.path] = f;
    std::vector<HubFile> wanted;
    for (const auto& path : files) {
        auto it = byPath.find(path);
        if (it == byPath.end())
            throw HubError("The model hub does not list " + std::string(repo) + ": " + path + ".", 404, false);
        wanted.push_back(it->second);
    }
    return wanted;
}

void removeEmptyFolders(const fs::path& folder, const fs::path& stop) {
    std::error_code ec;
    // Climbs from `folder` towards `stop`, which itself is kept; the length check ends the walk
    // should `folder` not lie under `stop`. The owner's folder holds the lock file, so after a
    // download the climb ends there at the latest.
    for (fs::path p = folder; !p.empty() && p != stop && p.string().size() > stop.string().size();
         p = p.parent_path()) {
        if (!fs::is_empty(p, ec) || ec || !fs::remove(p, ec)) break;
    }
}

}  // namespace

fs::path ModelDownloader::download(std::string_view repo, std::string_view revision,
                                   const std::vector<std::string>& files, const DownloadSettings& settings,
                                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel) const {
    RepositoryId::require(repo);
    for (const auto& path : files) {
        if (!isSafeRelativePath(path))
            throw HubError("An unusable file name was asked of " + std::string(repo) + ".", 0, false);
    }
    // Held to the end of the call, so a caller that waited here finds the finished files in its
    // own check and skips them.
    RepositoryLock lock(cache_.lockFile(repo), cancel);
    auto wanted = wantedFiles(ModelHub::listFiles(repo, revision, settings, &cancel), files, repo);
    fs::path folder = cache_.folder(repo);

    std::uint64_t total = 0, done = 0;
    std::vector<RangedDownloadRequest> needed;
    std::error_code ec;
    for (const auto& file : wanted) {
        total += file.size;
        fs::path target = folder / file.path;
        auto status = fs::symlink_status(target, ec);
        // Kind and size decide; the contents are not read. A link is not a regular file here,
        // because symlink_status does not follow it.
        if (fs::is_regular_file(status) && fs::file_size(target, ec) == file.size && !ec) {
            done += file.size;
            continue;
        }
        // Anything else at the target has to go first, since a file cannot be renamed over a
        // folder.
        if (fs::exists(status)) fs::remove_all(target, ec);
        RangedDownloadRequest request;
        request.url = ModelHub::fileAddress(repo, revision, file.path, settings);
        request.size = file.size;
        request.identity = file.identity;
        request.partial = cache_.partialFile(repo, file.path);
        request.settings = settings;
        request.label = std::string(repo) + ": " + file.path;
        done += RangedDownload::resumableBytes(request);
        needed.push_back(std::move(request));
    }

    ProgressMeter meter(total, done, progress);
    // With a 100-byte file present and 50 bytes of a 300-byte file resumable, this first report is
    // 150 / 400 = 0.375.
    meter.send();
    std::function<void(std::uint64_t)> onBytes = [&meter](std::uint64_t n) { meter.add(n); };
    for (const auto& request : needed) {
        RangedDownload::run(request, onBytes, cancel);
        auto relative = request.partial.lexically_relative(cache_.partialFolder(repo)).string();
        relative.resize(relative.size() - std::string(".partial").size());
        fs::path target = folder / relative;
        files::createFolder(target.parent_path());
        // Within one file system a rename is atomic, so the target name never shows a half-written
        // file. Files moved so far stay when a later one fails, and the next call skips them.
        fs::rename(request.partial, target, ec);
        if (ec)
            throw FileError("Could not move " + request.partial.string() + " into the model cache: " + ec.message());
        removeEmptyFolders(request.partial.parent_path(), cache_.root() / ".partial");
        meter.send();
    }
    std::vector<std::string> paths;
    for (const auto& file : wanted) paths.push_back(file.path);
    cache_.recordSnapshot(repo, paths);
    if (progress) progress(1.0);
    return folder;
}

}  // namespace cantavo
