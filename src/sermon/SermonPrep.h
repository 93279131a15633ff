#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Time.h"

namespace cantavo {

class Settings;

// What the operator pasted before a service: the sermon notes or outline, the service's passages in
// Korean and, optionally, the same passages from an English Bible. One record per church group,
// kept in the settings store as JSON bytes under "sermonPrep" (no group) or "sermonPrep.<group id>".
//
// A plain value: equal when all five fields are equal (dates exactly).
struct SermonPrep {
    std::string notes;                 // exactly as typed or pasted
    std::string scriptureKorean;       // the passages in Korean, as pasted
    std::string scriptureEnglish;      // the same passages from an English Bible; may be empty
    std::optional<Date> updatedAt;     // the last save of a non-empty prep
    std::optional<std::string> group;  // the church group active at that save

    // A prep file of the replay mode that cannot be read or is not a prep.
    class FileError : public Error {
    public:
        explicit FileError(const std::filesystem::path& path);
        const std::filesystem::path& path() const { return path_; }

    private:
        std::filesystem::path path_;
    };

    // True when the three texts are blank (white space and line breaks only).
    bool isEmpty() const;
    bool operator==(const SermonPrep&) const = default;

    // The settings key of a group's prep: "sermonPrep.<id>", or "sermonPrep" without a group.
    static std::string key(const std::optional<std::string>& group);

    // The JSON object: "notes", "scriptureKorean", "scriptureEnglish" always; "updatedAt" (seconds
    // since 2001-01-01 UTC) and "group" only when present.
    std::string json() const;
    // The record of a JSON object; nothing when a text key is missing, a value has the wrong type
    // or the bytes are no JSON object. Other keys are ignored; null reads as absent.
    static std::optional<SermonPrep> fromJson(std::string_view bytes);

    // The stored prep of the active group (or of no group); the empty record when nothing readable
    // is stored there. An unreadable value is left as it is.
    static SermonPrep atLaunch(const Settings& settings, const std::optional<std::string>& activeGroup);
    // Stores this record's JSON bytes under the key of the group (or of no group).
    void save(Settings& settings, const std::optional<std::string>& group) const;

    // The prep file given to the replay mode: a leading "~" stands for the home folder. Throws
    // FileError ("--prep needs a JSON file with notes and scripture: <path>") when the file cannot be
    // read or holds no prep.
    static SermonPrep readFile(const std::string& path);
};

}  // namespace cantavo
