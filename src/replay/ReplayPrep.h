#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace cantavo {

// The sermon notes and scripture of a --prep file: a JSON object with the texts "notes",
// "scriptureKorean" and "scriptureEnglish", and optionally "updatedAt" (a number) and "group" (a
// text); other keys are ignored and null reads as absent.
struct ReplayPrep {
    std::string notes;
    std::string scriptureKorean;
    std::string scriptureEnglish;
    std::optional<double> updatedAt;
    std::optional<std::string> group;
    bool operator==(const ReplayPrep&) const = default;

    // The record of the file's bytes; none when they are not such an object.
    static std::optional<ReplayPrep> fromJson(std::string_view bytes);
    // Throws ReplayOptions::ParseError ("--prep needs a JSON file with notes and scripture: <path>")
    // when the file cannot be read or holds no prep.
    static ReplayPrep read(const std::filesystem::path& path, const std::string& shownPath);
};

}  // namespace cantavo
