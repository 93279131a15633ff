#include "worship/songs/WorshipLibrary.h"

#include <algorithm>
#include <system_error>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "worship/songs/WorshipPlanStore.h"

namespace cantavo::WorshipLibrary {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOnlineNote = "(check the next line: found online, ";
constexpr std::string_view kShortNote = "(check the next line: found online)";

// Online lookups once wrote where they found a line into its review note: every run of the note's
// words, then characters other than ")" and a line feed, then ")", becomes the note without the
// detail. The same rule runs over the synced fingerprint, so a song that agreed with the song page
// still does.
//
// Written as one scan rather than a regular expression: a pattern retries the run to the end of
// the text from every note start that no parenthesis closes, which on a hostile file is quadratic.
// Here a note start that no parenthesis closes tells that none before the same line feed closes.
std::string tidied(std::string text) {
    std::size_t at = text.find(kOnlineNote);
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (at != std::string::npos) {
        const std::size_t end = text.find_first_of(")\n", at + kOnlineNote.size());
        if (end == std::string::npos) break;
        if (text[end] == ')') {
            out.append(text, copied, at - copied);
            out += kShortNote;
            copied = end + 1;
        }
        at = text.find(kOnlineNote, end + 1);
    }
    out.append(text, copied, std::string::npos);
    return out;
}

void tidy(LibrarySong& song) {
    song.lyrics = tidied(std::move(song.lyrics));
    if (song.synced) song.synced = tidied(std::move(*song.synced));
}

// The library file could not be decoded: it is moved aside rather than left where the next save
// would replace it, and never onto an earlier file set aside.
void setAside(const fs::path& file, SessionLog& log) {
    const std::string stem = file.filename().string() + ".unreadable-" + dates::compactStamp(log.now());
    fs::path aside = file.parent_path() / stem;
    for (int n = 2; fs::exists(fs::symlink_status(aside)); ++n)
        aside = file.parent_path() / (stem + "-" + std::to_string(n));
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
        log.write("Worship: the song library that could not be read could not be set aside: " + error.message(),
                  log.now());
    } else {
        log.write("Worship: the song library that could not be read was kept as " + aside.string(), log.now());
    }
}

}  // namespace

std::optional<fs::path> folderOf(const Group& group, const fs::path& base) {
    if (!group) return base;
    if (!GroupFolder::isPlainComponent(*group)) return std::nullopt;
    return base / *group;
}

fs::path folderToWrite(const Group& group, const fs::path& base) {
    if (auto folder = folderOf(group, base)) return *folder;
    std::string shown = text::validUtf8(*group);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    throw FileError("\"" + shown + "\" cannot name a folder.");
}

std::vector<LibrarySong> load(const Group& group, const fs::path& base, SessionLog& log) {
    const auto folder = folderOf(group, base);
    if (!folder) return {};
    const fs::path file = *folder / kFileName;
    const auto bytes = files::readIfPresent(file);
    if (!bytes) return {};
    std::vector<LibrarySong> songs;
    try {
        songs = libraryFile::read(*bytes);
    } catch (const LibraryFileError& error) {
        log.write("Worship: the song library could not be read: " + error.description(), log.now());
        setAside(file, log);
        return {};
    }
    for (LibrarySong& song : songs) tidy(song);
    return songs;
}

std::vector<LibrarySong> load(const Group& group, const fs::path& base) {
    return load(group, base, SessionLog::shared());
}

std::vector<LibrarySong> load() { return load(GroupFolder::name(), GroupFolder::base()); }

bool save(const std::vector<LibrarySong>& songs, const Group& group, const fs::path& base, SessionLog& log) {
    try {
        const fs::path folder = folderToWrite(group, base);
        files::createFolder(folder);
        files::writeAtomically(folder / kFileName, libraryFile::written(songs));
        return true;
    } catch (const Error& error) {
        log.write("Worship: the song library could not be saved: " + error.description(), log.now());
        return false;
    }
}

bool save(const std::vector<LibrarySong>& songs, const Group& group, const fs::path& base) {
    return save(songs, group, base, SessionLog::shared());
}

Storage Storage::groupFolders(const fs::path& base, SessionLog& log) {
    Storage storage;
    SessionLog* writer = &log;
    storage.load = [base, writer](const Group& group) { return WorshipLibrary::load(group, base, *writer); };
    storage.save = [base, writer](const std::vector<LibrarySong>& songs, const Group& group) {
        return WorshipLibrary::save(songs, group, base, *writer);
    };
    storage.loadPlan = [base](const Group& group) { return WorshipPlanStore::load(group, base); };
    storage.savePlan = [base, writer](const WorshipPlan& plan, const Group& group) {
        WorshipPlanStore::save(plan, group, base, *writer);
    };
    return storage;
}

Storage Storage::groupFolders(const fs::path& base) { return groupFolders(base, SessionLog::shared()); }

const Storage& Storage::groupFolder() {
    static const Storage storage = groupFolders(GroupFolder::base());
    return storage;
}

}  // namespace cantavo::WorshipLibrary
