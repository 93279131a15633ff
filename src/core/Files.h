#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"

namespace cantavo {

class FileError : public Error {
public:
    using Error::Error;
};

namespace files {

namespace fs = std::filesystem;

// Writes the whole file through a temporary file in the same folder (flushed, then renamed over
// the target). A private file is created 0600 from the start. Throws FileError.
void writeAtomically(const fs::path& path, std::string_view data, bool privateFile = false);

// A path for a temporary file beside `target`, in the same folder: ".<name>.<random>.tmp".
fs::path temporaryBeside(const fs::path& target);

// Moves a file to `to`, replacing what is there only once the move is complete: a rename on one
// file system, else a copy into a temporary file beside `to` that is renamed over it, and then the
// original is removed. Throws FileError; `to` is then as it was.
void moveReplacing(const fs::path& from, const fs::path& to);

// The whole file; throws FileError when it cannot be read.
std::string read(const fs::path& path);
// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> readIfPresent(const fs::path& path);

// Creates the folder and its parents; the last one is made 0700. Throws FileError.
void createPrivateFolder(const fs::path& path);
// Creates the folder and its parents (ordinary permissions). Throws FileError.
void createFolder(const fs::path& path);

// An open file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void close();
    // Writes all of `data`; false on any error (a full disk, say).
    bool writeAll(std::string_view data);
    bool sync();

private:
    int fd_ = -1;
};

// Creates a new file that did not exist (O_EXCL); never opens or truncates an existing one.
FileHandle createNew(const fs::path& path, unsigned mode = 0644);

// Creates "<stem><extension>" in the folder, or "<stem> 2<extension>", "<stem> 3<extension>" ...
// when the name is taken, so that nothing is overwritten. Returns the path and the open file.
struct NewFile {
    fs::path path;
    FileHandle file;
};
NewFile createUnique(const fs::path& folder, const std::string& stem, const std::string& extension,
                     unsigned mode = 0644);

// A name safe to use as one file or folder name, made from outside text (a media title, a group
// name, a server's file name): no "/" or "\", no control characters, no leading dots or spaces
// (so never "." or ".."), invalid UTF-8 replaced, at most 80 characters and 160 bytes, never empty.
std::string safeName(std::string_view text, std::string_view fallback = "Untitled");

}  // namespace files
}  // namespace cantavo
