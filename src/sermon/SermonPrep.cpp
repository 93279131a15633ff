/*
 * Turns the pasted sermon texts into JSON bytes and back, and moves those bytes between the record
 * and the settings store or a file. Storage rests on one pair: save writes what json gives, while
 * atLaunch and readFile both parse with fromJson. The two readers differ on failure, since
 * atLaunch falls back to an empty record and readFile throws FileError. The settings key comes
 * from the group the caller passes, not from the record's own group field, so save and atLaunch
 * meet only when given the same group.
 */
#include "sermon/SermonPrep.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"

namespace cantavo {
namespace {

// Dates a prep can carry: within about 120 years of 2001, where every one converts exactly.
constexpr double kLatestSeconds = 4e9;

}  // namespace

SermonPrep::FileError::FileError(const std::filesystem::path& path)
    : Error("--prep needs a JSON file with notes and scripture: " + path.string()), path_(path) {}

bool SermonPrep::isEmpty() const {
    return text::trimmed(notes).empty() && text::trimmed(scriptureKorean).empty() &&
           text::trimmed(scriptureEnglish).empty();
}

std::string SermonPrep::key(const std::optional<std::string>& group) {
    return group ? Settings::groupKey("sermonPrep", *group) : std::string("sermonPrep");
}

std::string SermonPrep::json() const {
    nlohmann::ordered_json object;
    // Pasted text is UTF-8; a malformed sequence is written as U+FFFD so that the record reads back.
    object["notes"] = text::validUtf8(notes);
    object["scriptureKorean"] = text::validUtf8(scriptureKorean);
    object["scriptureEnglish"] = text::validUtf8(scriptureEnglish);
    if (updatedAt) object["updatedAt"] = dates::secondsSinceReferenceDate(*updatedAt);
    if (group) object["group"] = text::validUtf8(*group);
    return writeJson(object);
}

std::optional<SermonPrep> SermonPrep::fromJson(std::string_view bytes) {
    const auto object = readJson(bytes);
    // A failed parse is a discarded value in nlohmann's library; a bare number or an array parses
    // well and is turned away by the second test.
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    SermonPrep prep;
    // Each pair holds a pointer into prep, so writing through field fills the record although the
    // pair itself is a copy. All three keys must be there, even for an empty text: an object
    // without "scriptureEnglish" gives nothing.
    for (auto [name, field] : {std::pair{"notes", &prep.notes}, std::pair{"scriptureKorean", &prep.scriptureKorean},
                               std::pair{"scriptureEnglish", &prep.scriptureEnglish}}) {
        const auto it = object.find(name);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (const auto it = object.find("updatedAt"); it != object.end() && !it->is_null()) {
        if (!it->is_number()) return std::nullopt;
        const double seconds = it->get<double>();
        // Tested before the conversion, in both directions from 2001: 5e9 and -5e9 are refused.
        // NaN needs isfinite, because its comparison with the limit is false. A bad date rejects
        // the whole record, not just the date.
        if (!std::isfinite(seconds) || std::abs(seconds) > kLatestSeconds) return std::nullopt;
        prep.updatedAt = dates::dateFromReferenceSeconds(seconds);
        if (!prep.updatedAt) return std::nullopt;
    }
    if (const auto it = object.find("group"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        prep.group = it->get<std::string>();
    }
    return prep;
}

SermonPrep SermonPrep::atLaunch(const Settings& settings, const std::optional<std::string>& activeGroup) {
    const auto bytes = settings.bytes(key(activeGroup));
    if (!bytes) return {};
    // The view borrows from bytes, which must live until fromJson has copied the texts into its
    // own strings.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return fromJson(text).value_or(SermonPrep{});
}

void SermonPrep::save(Settings& settings, const std::optional<std::string>& group) const {
    std::string text;
    try {
        text = json();
    } catch (const Error&) {
        // This also takes away what an earlier save left under the key.
        settings.remove(key(group));  // a record that cannot be written is not kept half-written
        return;
    }
    settings.setBytes(key(group), Settings::Bytes(text.begin(), text.end()));
}

SermonPrep SermonPrep::readFile(const std::string& path) {
    std::filesystem::path expanded = path;
    if (path == "~") {
        expanded = folders::home();
    } else if (path.starts_with("~/")) {
        // The slash is cut off with the "~": appending "/a.json" would replace the home path,
        // since an absolute right side wins in path's operator/. Other forms, such as
        // "~name/a.json", are left as they are.
        expanded = folders::home() / path.substr(2);
    }
    std::optional<std::string> bytes;
    try {
        bytes = files::read(expanded);
    } catch (const std::exception&) {
        throw FileError(expanded);
    }
    auto prep = fromJson(*bytes);
    if (!prep) throw FileError(expanded);
    return *prep;
}

}  // namespace cantavo
