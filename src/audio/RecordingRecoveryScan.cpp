/*
 * Finds WAV files whose header still declares no samples and sets the sizes from the file's
 * length. start() runs scan() on its own thread, scan() walks the folder and picks candidates by
 * name and age, and repair() checks the header through one open descriptor before it writes. A
 * file for which repair() throws Error is recorded and logged, and the walk goes on.
 */
#include "audio/RecordingRecoveryScan.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "audio/WavHeader.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

namespace {

namespace fs = std::filesystem;

bool isWav(const fs::path& p) {
    std::string ext = p.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// Little-endian, lowest byte first: 58 gives 3A 00 00 00.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

}  // namespace

bool RecordingRecoveryScan::repair(const fs::path& file) {
    // With O_NOFOLLOW a path that ends in a symbolic link fails to open, so only the file itself
    // is changed.
    files::FileHandle handle(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!handle.isOpen()) throw Error("Could not open " + file.filename().string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(handle.fd(), &st) != 0) throw Error("Could not read " + file.filename().string());
    // A data chunk that starts beyond these 4096 bytes is not found, and the file is left alone.
    std::string head(4096, '\0');
    ssize_t got = ::pread(handle.fd(), head.data(), head.size(), 0);
    if (got <= 0) return false;
    head.resize(static_cast<std::size_t>(got));
    auto layout = wav::readLayout(head);
    if (!layout || layout->format != wav::kFormatFloat || layout->channels != 1 || layout->bitsPerSample != 32) {
        return false;
    }
    // Only a header as a recording writes it at its start is repaired: no samples, and no chunk
    // after them (the RIFF size covers the header alone). Any other header was finished: a file cut
    // short later, or one with chunks after its samples (LIST and the like), is left as it is.
    const bool unfinished = layout->dataSize == 0 && layout->riffSize + 8ULL == layout->dataOffset;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!unfinished || size < layout->dataOffset) return false;
    std::uint64_t present = size - layout->dataOffset;
    // A crash can leave part of a sample at the end: of 4,003 bytes present 4,000 are whole, and
    // the last 3 are cut off.
    std::uint64_t whole = present - present % 4;
    // The header's sizes are 32-bit fields, so a file whose header and samples reach 4 GiB cannot
    // be described and is left as it is.
    if (whole == 0 || whole > 0xFFFFFFFFULL - layout->dataOffset) return false;
    if (whole != present && ::ftruncate(handle.fd(), static_cast<off_t>(layout->dataOffset + whole)) != 0) {
        throw Error("Could not repair " + file.filename().string() + ": " + std::strerror(errno));
    }
    // The RIFF size leaves out the first 8 bytes: a 58-byte header with 4,000 bytes of samples
    // gives 4,050.
    std::string riff = le32(static_cast<std::uint32_t>(layout->dataOffset - 8 + whole));
    std::string data = le32(static_cast<std::uint32_t>(whole));
    // The "fact" chunk counts samples, not bytes: 4,000 bytes are 1,000.
    std::string count = le32(static_cast<std::uint32_t>(whole / 4));
    bool factWritten = layout->factCountOffset == 0 ||
                       ::pwrite(handle.fd(), count.data(), 4, static_cast<off_t>(layout->factCountOffset)) == 4;
    if (!factWritten || ::pwrite(handle.fd(), riff.data(), 4, 4) != 4 ||
        ::pwrite(handle.fd(), data.data(), 4, static_cast<off_t>(layout->dataSizeOffset)) != 4 || !handle.sync()) {
        throw Error("Could not repair " + file.filename().string() + ": " + std::strerror(errno));
    }
    return true;
}

RecordingRecoveryScan::Result RecordingRecoveryScan::scan(const fs::path& folder, Date launchedAt,
                                                          const std::function<void(const std::string&)>& log,
                                                          std::stop_token stop) {
    Result result;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return result;
    const auto youngest = launchedAt - std::chrono::duration_cast<Date::duration>(Seconds(kYoungSeconds));
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
        // Depth is 0 for the folder's own entries, so at 3 the entry itself is still looked at,
        // but nothing below it is.
        if (it.depth() >= kDepth) it.disable_recursion_pending();
        const auto& entry = *it;
        // An error code of its own, so that one unreadable entry is passed over; an error in `ec`
        // ends the walk.
        std::error_code e;
        if (!entry.is_regular_file(e) || entry.is_symlink(e) || !isWav(entry.path())) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        Date changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        if (changed > youngest) continue;
        try {
            if (repair(entry.path())) {
                result.repaired.push_back(entry.path());
                if (log) log("Recording recovered after a crash: " + entry.path().filename().string());
            }
        } catch (const Error& error) {
            result.failed.push_back(entry.path());
            if (log) log("ERROR: " + error.description());
        }
    }
    return result;
}

std::jthread RecordingRecoveryScan::start(Date launchedAt) {
    fs::path folder = folders::documents();
    // On Linux a priority set for a thread id applies to that thread alone, so the rest of the
    // process keeps its own.
    return std::jthread([folder, launchedAt](std::stop_token stop) {
        // Utility priority: the scan gives way to everything the operator does.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        DiagnosticLog log("recording");
        // scan() hands over both kinds of line as plain text; the 7 characters of "ERROR: " choose
        // the level and are cut off here.
        auto note = [&log](const std::string& line) {
            if (line.rfind("ERROR: ", 0) == 0) {
                log.error(line.substr(7));
            } else {
                log.notice(line);
            }
        };
        scan(folder, launchedAt, note, stop);
    });
}

}  // namespace cantavo
