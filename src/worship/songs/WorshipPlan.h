#pragma once
// What worship mode shows: a service plan of songs, each song's named sections of slides, the
// order they are sung in and the cues between them. Plain values, compared by value, written to
// and read from the plan's JSON form (the plan file and the copy in each session folder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cantavo {

// A lyric line as read (its forced breaks turned into spaces) and as typed (with them): views
// into the caller's texts, for building a slide from them.
struct WrittenLine {
    std::string_view text{};
    std::string_view broken{};
};

// One slide: Korean and English text, and the lines each is drawn on when the author forced line
// breaks. The explicit lines count only while their text is present.
struct LyricPair {
    std::optional<std::string> korean{};
    std::optional<std::string> english{};
    std::optional<std::vector<std::string>> koreanLines{};
    std::optional<std::vector<std::string>> englishLines{};

    // One slide from lines as they were written: its Korean line (if any) and its English lines.
    static LyricPair fromWritten(const std::optional<WrittenLine>& korean, const std::vector<WrittenLine>& english);

    // The Korean lines, then the English lines.
    std::vector<std::string> lines() const;
    // The slide as drawn: each text its explicit lines joined by line feeds, no explicit lines left.
    LyricPair drawn() const;

    // Two slides are the same slide when their texts are; forced breaks do not make another slide.
    bool operator==(const LyricPair& other) const { return korean == other.korean && english == other.english; }
    std::size_t hash() const;
};

struct WorshipSection {
    std::string name{};
    std::vector<LyricPair> pairs{};

    // Unlike their slides, sections that differ only in forced line breaks differ: the projector
    // draws them differently.
    bool operator==(const WorshipSection& other) const;
};

// One expanded line of a song: one slide as sung, with the order entry that produced it.
struct WorshipLine {
    std::string section{};
    LyricPair pair{};
    bool operator==(const WorshipLine&) const = default;
};

struct WorshipSong {
    // A moment of the sung order that is no section (intro, interlude, blank screen ...).
    struct Cue {
        // The number of expanded lines before the cue.
        std::int64_t before = 0;
        std::string name{};
        bool operator==(const Cue&) const = default;
    };
    struct Place {
        std::string section{};
        std::int64_t index = 0;
        bool operator==(const Place&) const = default;
    };

    std::string title{};
    std::vector<WorshipSection> sections{};
    std::vector<std::string> order{};
    std::optional<std::vector<Cue>> cues{};
    std::optional<std::vector<std::string>> unmatched{};

    bool operator==(const WorshipSong&) const = default;

    // The song as sung: every pair of the first section each order entry names, in order.
    std::vector<WorshipLine> lines() const;
    // For every line of lines(): its section and its position in that section.
    std::vector<Place> places() const;
    // For every line of lines(): its short tag ("V1-2", "C-1").
    std::vector<std::string> tags() const;
    // The recognition languages the lyrics call for, "ko" before "en"; both when there is no text.
    std::vector<std::string> decodeLanguages() const;

    // Compact JSON in field order, absent fields left out.
    std::string json() const;
    // Nothing when a required key is missing or any value has the wrong type.
    static std::optional<WorshipSong> fromJson(std::string_view text);
};

struct WorshipPlan {
    // The service day, "yyyy-MM-dd" as the producers write it (not checked here).
    std::string date{};
    std::vector<WorshipSong> songs{};
    // "church-service:<id>" for a plan taken from a service planned on the church's song page.
    std::optional<std::string> source{};

    bool operator==(const WorshipPlan&) const = default;

    std::string json() const;
    static std::optional<WorshipPlan> fromJson(std::string_view text);
};

}  // namespace cantavo

template <>
struct std::hash<cantavo::LyricPair> {
    std::size_t operator()(const cantavo::LyricPair& pair) const noexcept { return pair.hash(); }
};
