/*
 * Stores each song's replaced versions as a JSON list and serves them from memory after the first
 * read. versions fills cache_ from the file through decoded, and marks the song in unreadable_
 * when the text is rejected. keep builds on that call: it puts the replaced version in front of
 * the list, moves a marked file aside, writes the encoded list and only then replaces the cache
 * entry. forget clears the memory of a song along with its file.
 */
#include "songs/SongHistory.h"

#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Check.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Text.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// Texts are the same when they are canonically equivalent.
bool sameText(std::string_view a, std::string_view b) { return a == b || text::nfc(a) == text::nfc(b); }

// The reference points into `version`, so it is valid only while the parsed JSON lives. `index`
// counts from 0 and the messages from 1: index 0 is reported as version 1.
const std::string& member(const nlohmann::json& version, const char* name, std::size_t index) {
    const auto found = version.find(name);
    if (found == version.end()) {
        throw Error("version " + std::to_string(index + 1) + " has no \"" + name + "\"");
    }
    if (!found->is_string()) {
        throw Error("the \"" + std::string(name) + "\" of version " + std::to_string(index + 1) + " is not a text");
    }
    return found->get_ref<const std::string&>();
}

}  // namespace

// Nothing is created on disk here; keep makes the folder when it writes. The log is held by
// reference and must outlive the history.
SongHistory::SongHistory(fs::path folder, SessionLog& log) : folder_(std::move(folder)), log_(log) {}

fs::path SongHistory::defaultFolder() { return folders::applicationSupport() / "Song history"; }

SongHistory& SongHistory::onThisMac() {
    static SongHistory history(defaultFolder(), SessionLog::shared());
    return history;
}

fs::path SongHistory::fileOf(const Uuid& song) const { return folder_ / (song.text() + ".json"); }

std::string SongHistory::encoded(const std::vector<Version>& versions) {
    // ordered_json keeps keys as inserted, where plain json would sort them. Only the look of the
    // file depends on this, since decoded finds members by name.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Version& version : versions) {
        nlohmann::ordered_json one;
        one["id"] = version.id.text();
        one["until"] = dates::secondsSinceReferenceDate(version.until);
        one["title"] = version.title;
        one["lyrics"] = version.lyrics;
        one["order"] = version.order;
        list.push_back(std::move(one));
    }
    return writeJson(list);
}

// All or nothing: the first version that fails a check throws, and those read before it are
// dropped. Extra members are ignored, and a list longer than kVersions is accepted.
std::vector<SongHistory::Version> SongHistory::decoded(std::string_view text) {
    const nlohmann::json list = readJson(text);
    if (list.is_discarded()) throw Error("the file is not JSON, or nests too deep");
    if (!list.is_array()) throw Error("the file holds no list of versions");
    std::vector<Version> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& one = list[i];
        if (!one.is_object()) throw Error("version " + std::to_string(i + 1) + " is not an object");
        Version version;
        const auto id = Uuid::parse(member(one, "id", i));
        if (!id) throw Error("the \"id\" of version " + std::to_string(i + 1) + " is no identifier");
        version.id = *id;
        const auto until = one.find("until");
        if (until == one.end()) throw Error("version " + std::to_string(i + 1) + " has no \"until\"");
        // The type is tested first because get<double> on a non-number throws nlohmann's own
        // exception instead of the Error raised below.
        const auto date = until->is_number() ? dates::dateFromReferenceSeconds(until->get<double>()) : std::nullopt;
        if (!date) throw Error("the \"until\" of version " + std::to_string(i + 1) + " is no date");
        version.until = *date;
        version.title = member(one, "title", i);
        version.lyrics = member(one, "lyrics", i);
        version.order = member(one, "order", i);
        out.push_back(std::move(version));
    }
    return out;
}

std::vector<SongHistory::Version> SongHistory::versions(const Uuid& song) {
    CANTAVO_ASSERT_ON(thread_);
    if (const auto cached = cache_.find(song); cached != cache_.end()) return cached->second;
    std::vector<Version> out;
    if (const auto text = files::readIfPresent(fileOf(song))) {
        try {
            out = decoded(*text);
        } catch (const Error& error) {
            unreadable_.insert(song);
            log_.write("Song history: a song's earlier versions could not be read: " + error.description(), log_.now());
        }
    }
    // An empty result is cached too, so a missing or rejected file is not read, or logged, again
    // at the next call.
    cache_[song] = out;
    return out;
}

void SongHistory::keepAside(const Uuid& song, const std::string& title) {
    // The file that could not be read may still be the only copy of older versions: it is kept
    // beside the new one rather than written over.
    const fs::path file = fileOf(song);
    // The suffix comes after ".json", so fileOf never yields this name and the set-aside file is
    // not read as history again.
    const std::string aside = file.filename().string() + ".unreadable-" + dates::compactStamp(log_.now());
    std::error_code error;
    fs::rename(file, folder_ / aside, error);
    // A file that is already gone leaves nothing to protect, so the mark is still cleared. On
    // another failure the throw comes before the mark is erased and before keep writes, so the old
    // file stays in place.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw FileError("Could not move the unreadable " + file.string() + " aside: " + error.message());
    }
    unreadable_.erase(song);
    if (!error) {
        log_.write("Song history: the earlier versions of " + title + " that could not be read were kept as " + aside,
                   log_.now());
    }
}

bool SongHistory::keep(const LibrarySong& earlier, const LibrarySong& newer, Date at) {
    CANTAVO_ASSERT_ON(thread_);
    if (earlier.id != newer.id) return false;
    if (sameText(earlier.title, newer.title) && sameText(earlier.lyrics, newer.lyrics) &&
        sameText(earlier.order, newer.order)) {
        return false;
    }
    std::vector<Version> list{Version{Uuid::make(), at, earlier.title, earlier.lyrics, earlier.order}};
    // versions returns a copy, so moving out of it leaves the cache intact. The call must also
    // come before the look at unreadable_ below, because it is what reads the file and sets the
    // mark.
    for (Version& version : versions(earlier.id)) list.push_back(std::move(version));
    // The list is newest first, so the cut drops the oldest: 20 stored versions and the new one
    // make 21, and the last goes.
    if (list.size() > kVersions) list.resize(kVersions);
    try {
        files::createFolder(folder_);
        if (unreadable_.count(earlier.id)) keepAside(earlier.id, newer.title);
        files::writeAtomically(fileOf(earlier.id), encoded(list));
    } catch (const Error& error) {
        log_.write("Song history: the version before this save of " + newer.title +
                       " could not be kept: " + error.description(),
                   log_.now());
        return false;
    }
    // Reached only after the write succeeded; on a caught Error the cache keeps the list it had.
    cache_[earlier.id] = std::move(list);
    return true;
}

void SongHistory::forget(const Uuid& song) {
    CANTAVO_ASSERT_ON(thread_);
    cache_.erase(song);
    unreadable_.erase(song);
    std::error_code ignored;
    fs::remove(fileOf(song), ignored);
}

}  // namespace cantavo
