#include "worship/songs/WorshipLibrary.h"

#include <system_error>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Regex.h"
#include "log/SessionLog.h"
#include "settings/GroupFolder.h"
#include "worship/songs/WorshipPlanStore.h"

namespace cantavo::WorshipLibrary {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOnlineNote = "(check the next line: found online, ";

// Online lookups once wrote where they found a line into its review note; the detail is dropped.
// The same rule runs over the synced fingerprint, so a song that agreed with the song page still
// does.
std::string tidied(std::string text) {
    if (text.find(kOnlineNote) == std::string::npos) return text;
    static const Regex pattern(R"(\(check the next line: found online, [^)\n]*\))");
    return pattern.replaceAll(text, "(check the next line: found online)");
}

void tidy(LibrarySong& song) {
    song.lyrics = tidied(std::move(song.lyrics));
    if (song.synced) song.synced = tidied(std::move(*song.synced));
}

// The library file could not be decoded: it is moved aside rather than left where the next save
// would replace it.
void setAside(const fs::path& file, SessionLog& log) {
    const fs::path aside = file.parent_path() / (file.filename().string() + ".unreadable-" +
                                                 dates::compactStamp(log.now()));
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

void save(const std::vector<LibrarySong>& songs, const Group& group, const fs::path& base, SessionLog& log) {
    try {
        const auto folder = folderOf(group, base);
        if (!folder) throw FileError("\"" + *group + "\" cannot name a folder.");
        files::createFolder(*folder);
        files::writeAtomically(*folder / kFileName, libraryFile::written(songs));
    } catch (const Error& error) {
        log.write("Worship: the song library could not be saved: " + error.description(), log.now());
    }
}

void save(const std::vector<LibrarySong>& songs, const Group& group, const fs::path& base) {
    save(songs, group, base, SessionLog::shared());
}

Storage Storage::groupFolders(const fs::path& base, SessionLog& log) {
    Storage storage;
    SessionLog* writer = &log;
    storage.load = [base, writer](const Group& group) { return WorshipLibrary::load(group, base, *writer); };
    storage.save = [base, writer](const std::vector<LibrarySong>& songs, const Group& group) {
        WorshipLibrary::save(songs, group, base, *writer);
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
