/*
 * Reads, writes, moves and creates files through POSIX calls, and reports failures by throwing
 * FileError or by an empty result. Replacement follows one pattern: fill a temporary file in the
 * target's folder, flush it, close it, then rename it over the target, so a reader meets the old
 * content or the new, not a half-written mix. FileHandle owns the descriptors, so an early return
 * or a throw still closes them. At the end, safeName turns outside text into a single path
 * component, decoding it one scalar at a time.
 */
#include "core/Files.h"

#include "core/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cantavo::files {
namespace {

std::string errnoText(int code) { return std::strerror(code); }

std::string temporaryName(const fs::path& target) {
    // One generator per thread, seeded once, so concurrent calls need no lock. For "a.json" the
    // result looks like ".a.json.0123456789abcdef.tmp"; the suffix is 21 characters plus the
    // terminator, which fits in 24.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    std::string name = ".";
    name.append(target.filename().string()).append(suffix);
    return name;
}

}  // namespace

// The descriptor held so far is closed before the other is taken over. Without the self-check,
// assigning a handle to itself would close its own file.
FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.release();
    }
    return *this;
}

FileHandle::~FileHandle() { close(); }

// Resetting to -1 makes a second call, or the destructor after an explicit close, do nothing;
// otherwise it could close a number the system has since given to another file.
void FileHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileHandle::writeAll(std::string_view data) {
    if (fd_ < 0) return false;
    while (!data.empty()) {
        // A write may take only part of the data: if 4 of 10 bytes go out, the other 6 are offered
        // on the next pass. A call interrupted by a signal is repeated.
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FileHandle::sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

FileHandle createNew(const fs::path& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) throw FileError("Could not create " + path.string() + ": " + errnoText(errno));
    return FileHandle(fd);
}

void writeAtomically(const fs::path& path, std::string_view data, bool privateFile) {
    fs::path temp = temporaryBeside(path);
    // A folder that refuses the temporary file refuses the file: the failure names the file.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0644);
    if (fd < 0) {
        const int error = errno;
        throw FileError("Could not write " + path.string() + ": " + errnoText(error));
    }
    FileHandle file(fd);
    bool ok = file.writeAll(data) && file.sync();
    // Saved at once, because the close and unlink that follow may overwrite errno before the
    // message is built.
    int savedErrno = errno;
    file.close();
    if (!ok) {
        ::unlink(temp.c_str());
        throw FileError("Could not write " + path.string() + ": " + errnoText(savedErrno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        savedErrno = errno;
        ::unlink(temp.c_str());
        throw FileError("Could not write " + path.string() + ": " + errnoText(savedErrno));
    }
}

fs::path temporaryBeside(const fs::path& target) {
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return folder / temporaryName(target);
}

void moveReplacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    // EXDEV means the two paths lie on different file systems, the one failure that copying can
    // get round; any other is reported as it is.
    if (errno != EXDEV)
        throw FileError("Could not move " + from.filename().string() + " to " + to.string() + ": " + errnoText(errno));
    // Another file system: copy beside the target first, then replace it in one step.
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw FileError("Could not read " + from.string() + ": " + errnoText(errno));
    FileHandle in(source);
    fs::path temp = temporaryBeside(to);
    FileHandle out = createNew(temp, 0644);
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and leaves ok true; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!out.writeAll(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ok && out.sync();
    int savedErrno = errno;
    out.close();
    if (!ok || ::rename(temp.c_str(), to.c_str()) != 0) {
        // If the copy went well, it was the rename that failed, so its errno replaces the one
        // saved before the close.
        if (ok) savedErrno = errno;
        ::unlink(temp.c_str());
        throw FileError("Could not move " + from.filename().string() + " to " + to.string() + ": " +
                        errnoText(savedErrno));
    }
    ::unlink(from.c_str());
}

std::string read(const fs::path& path) {
    auto text = readIfPresent(path);
    if (!text) throw FileError("Could not read " + path.string());
    return *text;
}

std::optional<std::string> readIfPresent(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    FileHandle file(fd);
    struct stat st {};
    // A folder can be opened for reading, so it has to be turned away here. An empty file still
    // gives an empty string, not nothing.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

void createFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        throw FileError("Could not create " + path.string() + ": " + (ec ? ec.message() : "not a folder"));
    }
}

void createPrivateFolder(const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // An error in making the parents is left to show up here, as mkdir fails when they are
    // missing. EEXIST passes, and the check below then tells a folder from a file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw FileError("Could not create " + path.string() + ": " + errnoText(errno));
    }
    if (!fs::is_directory(path)) throw FileError("Could not create " + path.string() + ": not a folder");
}

NewFile createUnique(const fs::path& folder, const std::string& stem, const std::string& extension, unsigned mode) {
    // O_EXCL makes the test for a free name and the creation one step, so two callers cannot get
    // the same file. With "Talk" and ".txt" it tries "Talk.txt", "Talk 2.txt" and so on up to
    // 9999; only a taken name moves on to the next number.
    for (int n = 1; n < 10000; ++n) {
        std::string name = stem;
        if (n > 1) name.append(" ").append(std::to_string(n));
        name.append(extension);
        fs::path path = folder / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return NewFile{path, FileHandle(fd)};
        if (errno != EEXIST) throw FileError("Could not create " + path.string() + ": " + errnoText(errno));
    }
    throw FileError("Could not create a new file named " + stem + extension + " in " + folder.string());
}

namespace {

// Decodes one UTF-8 scalar at `i`; gives U+FFFD for a malformed sequence and moves past it.
char32_t nextScalar(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The leading bits give the sequence length: 0xC3 is 110 in its top three bits, so 2. A stray
    // continuation byte gives 0 and is skipped alone.
    int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. For 0xC3 0xA9 the value starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
    char32_t value = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc >> 6) != 0x2) {
            // Moves one byte only, since the byte that broke the sequence may itself begin a valid
            // character.
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (cc & 0x3F);
    }
    // Smallest value allowed for each length, indexed by length. It refuses overlong forms: 0xC0
    // 0xAF would decode to 0x2F, a "/", but is below 0x80 and becomes U+FFFD.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    i += static_cast<std::size_t>(length);
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    return value;
}

}  // namespace

std::string safeName(std::string_view text, std::string_view fallback) {
    constexpr std::size_t kMaxCharacters = 80;
    constexpr std::size_t kMaxBytes = 160;
    std::string out;
    std::size_t characters = 0;
    bool lastWasSpace = false;
    for (std::size_t i = 0; i < text.size() && characters < kMaxCharacters;) {
        char32_t c = nextScalar(text, i);
        bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
        // Separators become "-" and control characters a space before the rules below run, so
        // those rules see the final character: "../a" loses both dots and ends as "-a".
        if (c == '/' || c == '\\') c = '-';
        if (control) c = ' ';
        bool space = c == ' ';
        if (space && (out.empty() || lastWasSpace)) continue;          // no leading or doubled spaces
        if (c == '.' && (out.empty() || out.back() == '.')) continue;  // never hidden, never ".."
        std::string piece;
        text::appendUtf8(piece, c);
        // Checked before appending, so a character is never cut in half: with three-byte
        // characters the name stops at 53 of them, 159 bytes.
        if (out.size() + piece.size() > kMaxBytes) break;
        out += piece;
        lastWasSpace = space;
        ++characters;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    // Text made only of dots, spaces or control characters ends up here. The fallback is returned
    // as given, without passing through the rules above.
    if (out.empty()) return fallback.empty() ? std::string("Untitled") : std::string(fallback);
    return out;
}

}  // namespace cantavo::files
