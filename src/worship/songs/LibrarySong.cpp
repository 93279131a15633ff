/*
 * Writes a list of songs as a JSON array, reads it back strictly, and tells how a song stands
 * against its copy on the song page. libraryFile::read parses the text into a tree, then one
 * Reader walks it song by song, moving the strings out; the first fault throws, so a caller gets
 * the whole list or none of it. Separately, syncState compares the stored synced text with a fresh
 * fingerprint.
 */
#include "worship/songs/LibrarySong.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Numbers.h"

namespace cantavo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Keeps the borders between fields: without it, title "AB" with lyrics "C" would join to the same
// text as "A" with "BC".
constexpr char kUnitSeparator = '\x1f';

// ---- Writing

ordered_json written(const SheetFile& file) {
    ordered_json out = ordered_json::object();
    out["id"] = file.id;
    out["name"] = file.name;
    out["type"] = file.type;
    out["size"] = file.size;
    return out;
}

// ordered_json keeps the keys in the order they are added here. An optional field is tested for
// presence, not content, so an empty files list is written as [] and stays distinct from none.
ordered_json written(const LibrarySong& song) {
    ordered_json out = ordered_json::object();
    out["id"] = song.id.text();
    out["title"] = song.title;
    out["lyrics"] = song.lyrics;
    out["order"] = song.order;
    if (song.shared) out["shared"] = *song.shared;
    if (song.youtube) out["youtube"] = *song.youtube;
    if (song.files) {
        ordered_json files = ordered_json::array();
        for (const SheetFile& file : *song.files) files.push_back(written(file));
        out["files"] = std::move(files);
    }
    if (song.synced) out["synced"] = *song.synced;
    return out;
}

// ---- Reading: every refusal names the song (counted from 1) and the key, so that the log line
// says where the file went wrong.

struct Reader {
    std::size_t song = 0;

    [[noreturn]] void refuse(const std::string& why) const {
        throw LibraryFileError("song " + std::to_string(song) + " " + why);
    }

    // A missing key and a null both give nullptr. The pointer leads into the document itself, so
    // that text can move the string out.
    json* optional(json& object, const char* key) const {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    }

    json& required(json& object, const char* key) const {
        json* value = optional(object, key);
        if (!value) refuse(std::string("has no \"") + key + "\"");
        return *value;
    }

    // Taken out of the document, which is read once: a library's texts are megabytes.
    std::string text(json& value, const char* key) const {
        if (!value.is_string()) refuse(std::string("has a \"") + key + "\" that is not a text");
        // Leaves the string in the document moved from, so each key may be read only once.
        return std::move(value.get_ref<std::string&>());
    }

    std::int64_t integer(const json& value, const char* key) const {
        // A number above INT64_MAX is held as unsigned and does not fit the result:
        // 9223372036854775808 goes on to the refusal.
        if (value.is_number_integer() &&
            !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
            return value.get<std::int64_t>();
        // The same number written with a fraction or an exponent ("3.0", "3e0").
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // Compared with the original so that no fraction is dropped: 3.0 gives 3, while 3.5 is
            // refused.
            if (const auto whole = wholeNumber<std::int64_t>(number); whole && static_cast<double>(*whole) == number)
                return *whole;
        }
        refuse(std::string("has a \"") + key + "\" that is not a whole number");
    }

    SheetFile file(json& value) const {
        if (!value.is_object()) refuse("has a sheet-music file that is not an object");
        // Braces evaluate their entries from left to right, so of several faults the first in this
        // order is reported.
        return SheetFile{text(required(value, "id"), "id"), text(required(value, "name"), "name"),
                         text(required(value, "type"), "type"), integer(required(value, "size"), "size")};
    }

    LibrarySong songOf(json& value) const {
        if (!value.is_object()) refuse("is not an object");
        LibrarySong song;
        const auto id = Uuid::parse(text(required(value, "id"), "id"));
        if (!id) refuse("has an \"id\" that is no UUID");
        song.id = *id;
        song.title = text(required(value, "title"), "title");
        song.lyrics = text(required(value, "lyrics"), "lyrics");
        song.order = text(required(value, "order"), "order");
        if (json* v = optional(value, "shared")) {
            if (!v->is_boolean()) refuse("has a \"shared\" that is not true or false");
            song.shared = v->get<bool>();
        }
        if (json* v = optional(value, "youtube")) song.youtube = text(*v, "youtube");
        if (json* v = optional(value, "files")) {
            if (!v->is_array()) refuse("has \"files\" that are not a list");
            std::vector<SheetFile> files;
            files.reserve(v->size());
            // this-> is needed because the loop variable hides the method of that name.
            for (json& file : *v) files.push_back(this->file(file));
            song.files = std::move(files);
        }
        if (json* v = optional(value, "synced")) song.synced = text(*v, "synced");
        return song;
    }
};

}  // namespace

// The id, shared and files take no part, so changing them leaves the fingerprint as it was. No
// video link and an empty one give the same text: either way it ends in a bare separator.
std::string LibrarySong::fingerprint() const {
    std::string out;
    out.reserve(title.size() + lyrics.size() + order.size() + (youtube ? youtube->size() : 0) + 3);
    out += title;
    out += kUnitSeparator;
    out += lyrics;
    out += kUnitSeparator;
    out += order;
    out += kUnitSeparator;
    if (youtube) out += *youtube;
    return out;
}

LibrarySong::SyncState LibrarySong::syncState() const {
    // Holds for none as well as for false, since an empty optional does not equal true.
    if (shared != true) return SyncState::onlyOnThisMac;
    if (!synced) return SyncState::changed;
    // Computed anew on each call, so an edit shows as changed, and undoing it by hand shows as
    // inSync again.
    return *synced == fingerprint() ? SyncState::inSync : SyncState::changed;
}

const LibrarySong& LibrarySong::sample() {
    // Built once, on the first call, so its id stays the same for the rest of the run.
    static const LibrarySong song = [] {
        LibrarySong s;
        s.id = Uuid::make();
        s.title = "예시 곡 (Sample song)";
        s.lyrics =
            "Verse 1\n"
            "주님의 사랑 날 감싸네\n"
            "Your love surrounds me, Lord\n"
            "새 아침을 노래해\n"
            "I sing a new morning\n"
            "\n"
            "Chorus\n"
            "할렐루야 찬양해\n"
            "Hallelujah, we praise\n"
            "온 맘 다해 주 높여\n"
            "With all our hearts we lift You high\n"
            "\n"
            "Verse 2\n"
            "어둔 밤에도 주 함께 하시네\n"
            "Even in the night You are with me\n"
            "주의 빛 비추네\n"
            "Your light shines upon us\n"
            "\n"
            "Bridge\n"
            "주만 바라봅니다\n"
            "We look to You alone, our God and King";
        s.order = "V1 C V2 C B C";
        return s;
    }();
    return song;
}

namespace libraryFile {

std::string written(const std::vector<LibrarySong>& songs) {
    ordered_json out = ordered_json::array();
    // Qualified, because the written of this namespace hides the one that takes a single song.
    for (const LibrarySong& song : songs) out.push_back(cantavo::written(song));
    return writeJson(out);
}

std::vector<LibrarySong> read(std::string_view text) {
    json value = readJson(text);
    if (value.is_discarded()) throw LibraryFileError("the file is not JSON");
    if (!value.is_array()) throw LibraryFileError("the file is not a list of songs");
    std::vector<LibrarySong> songs;
    songs.reserve(value.size());
    Reader reader;
    for (json& song : value) {
        ++reader.song;
        songs.push_back(reader.songOf(song));
    }
    return songs;
}

}  // namespace libraryFile

}  // namespace cantavo
