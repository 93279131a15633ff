#include "settings/GroupFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <system_error>

#include "core/CodePoints.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxCharacters = 80;
// NAME_MAX of Linux file systems: a longer folder name cannot be made, and every document of the
// group would fail to save.
constexpr std::size_t kMaxBytes = 255;

struct Current {
    std::mutex lock;
    std::optional<std::string> name;
};

Current& current() {
    static Current state;
    return state;
}

// A session folder's name begins with the date and time of its start.
bool namedLikeSession(const std::string& name) {
    static const Regex pattern(R"(^\d{4}-\d{2}-\d{2} \d{4})");
    return pattern.search(name);
}

// The names of the real folders directly in `folder` (links and entries whose kind cannot be read
// left out), sorted; none when it cannot be listed.
std::vector<std::string> subfolders(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code kind;
        const auto status = it->symlink_status(kind);
        if (!kind && fs::is_directory(status)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isRealFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Something, even a dangling link, is at the path.
bool taken(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

fs::path standardized(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Copies `source` to `target` through a temporary name beside the target, so that a copy cut short
// never stands at the target (where it would be taken for the whole and never copied again).
// False when `target` appeared meanwhile; throws std::filesystem::filesystem_error on failure.
bool copyWhole(const fs::path& source, const fs::path& target) {
    const fs::path temporary = files::temporaryBeside(target);
    std::error_code error;
    fs::copy(source, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        error = std::error_code(errno, std::generic_category());
    }
    if (!error) return true;
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    if (error == std::errc::file_exists) return false;
    throw fs::filesystem_error("copy", source, target, error);
}

}  // namespace

const std::vector<std::string>& GroupFolder::groupFiles() {
    static const std::vector<std::string> names{".worship-songs.json", ".worship-plan.json"};
    return names;
}

const std::vector<std::string>& GroupFolder::groupFolders() {
    static const std::vector<std::string> names{"Bibles"};
    return names;
}

std::optional<std::string> GroupFolder::name() {
    Current& state = current();
    std::lock_guard guard(state.lock);
    return state.name;
}

void GroupFolder::setName(const std::optional<std::string>& value) {
    std::optional<std::string> safe;
    if (value) {
        if (std::string folder = safeName(*value); !folder.empty()) safe = std::move(folder);
    }
    Current& state = current();
    std::lock_guard guard(state.lock);
    state.name = std::move(safe);
}

fs::path GroupFolder::base() { return folders::documents(); }

fs::path GroupFolder::documents() {
    fs::path folder = base();
    if (auto group = name()) folder /= *group;
    return folder;
}

std::string GroupFolder::safeName(std::string_view name) {
    std::string text = text::validUtf8(name);
    std::replace(text.begin(), text.end(), '/', '-');
    std::replace(text.begin(), text.end(), ':', '-');
    text = text::trimmed(text);
    // A NUL would cut the path short at the system call (two groups could then share a folder),
    // and other control characters make names no one can type.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '-';
    }
    const std::size_t firstKept = text.find_first_not_of('.');
    text.erase(0, firstKept == std::string::npos ? text.size() : firstKept);
    const auto characters = text::graphemes(text);
    if (characters.size() > kMaxCharacters) text.resize(characters[kMaxCharacters].data() - text.data());
    text = text::trimmedBlanks(text);
    if (text.size() <= kMaxBytes) return text;
    // Whole characters while they fit; a first character too long by itself is cut between its
    // scalars, so that the name is never empty for want of room.
    std::string cut;
    for (std::string_view character : text::graphemes(text)) {
        if (cut.size() + character.size() <= kMaxBytes) {
            cut += character;
            continue;
        }
        if (cut.empty()) {
            bool full = false;
            codepoints::forEach(character, [&](UChar32, std::size_t start, std::size_t end) {
                full = full || cut.size() + (end - start) > kMaxBytes;
                if (!full) cut += character.substr(start, end - start);
            });
        }
        break;
    }
    return text::trimmedBlanks(cut);
}

std::vector<std::string> GroupFolder::copyGroupFiles(const std::vector<std::string>& names, const fs::path& from,
                                                     const fs::path& to, SessionLog& log) {
    std::vector<std::string> copied;
    if (standardized(from) == standardized(to)) return copied;
    const std::string toName = standardized(to).filename().string();
    for (const auto& name : names) {
        const fs::path source = from / name;
        const fs::path target = to / name;
        std::error_code error;
        if (!fs::exists(source, error) || taken(target)) continue;
        try {
            fs::create_directories(to);
            if (copyWhole(source, target)) copied.push_back(name);
        } catch (const fs::filesystem_error& failure) {
            log.write("Group folder: " + name + " not copied to " + toName + ": " + failure.code().message(),
                      log.now());
        }
    }
    return copied;
}

std::vector<fs::path> GroupFolder::allRecordingFolders() {
    const fs::path root = base();
    std::vector<fs::path> groups{root};
    for (const auto& name : subfolders(root)) {
        if (name != "Recordings" && !namedLikeSession(name)) groups.push_back(root / name);
    }
    std::vector<fs::path> folders;
    for (const auto& group : groups) {
        if (isRealFolder(group / "Recordings")) folders.push_back(group / "Recordings");
        for (const auto& name : subfolders(group)) {
            if (namedLikeSession(name)) folders.push_back(group / name);
        }
    }
    return folders;
}

std::string GroupFolder::sessionName(Date date, std::string_view source) {
    return dates::fileStamp(date) + " " + std::string(source);
}

bool GroupFolder::isPlainComponent(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.size() <= kMaxBytes &&
           text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

}  // namespace cantavo
