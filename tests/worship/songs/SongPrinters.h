/*
 * Writes the song records as short text, so that a failed comparison shows their values instead of
 * raw bytes. GoogleTest finds a PrintTo through the namespace of its argument, so each overload
 * has to stand in the namespace of its type, and a test has to include this header before it
 * compares such records. Larger records build on smaller ones: a line or a screen hands its lyric
 * pair to the overload for pairs.
 */
#pragma once
// How test failures show the song records.
#include <ostream>

#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/WorshipLyrics.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

// An absent text prints as none without quotes, so it can be told from an empty one, which prints
// as a pair of quotes.
inline std::string printed(const std::optional<std::string>& text) { return text ? '"' + *text + '"' : "none"; }

inline void PrintTo(const NumberedLine& line, std::ostream* out) {
    *out << "{\"" << line.text << "\", " << line.i << "}";
}

inline void PrintTo(const LyricPair& pair, std::ostream* out) {
    *out << "{korean " << printed(pair.korean) << ", english " << printed(pair.english)
         << (pair.koreanLines ? ", koreanLines" : "") << (pair.englishLines ? ", englishLines" : "") << "}";
}

inline void PrintTo(const WorshipSong::Cue& cue, std::ostream* out) {
    *out << "{" << cue.before << ", " << cue.name << "}";
}

inline void PrintTo(const WorshipSong::Place& place, std::ostream* out) {
    *out << "{" << place.section << ", " << place.index << "}";
}

inline void PrintTo(const WorshipLine& line, std::ostream* out) {
    *out << "{" << line.section << ", ";
    PrintTo(line.pair, out);
    *out << "}";
}

namespace PastedSong {
inline void PrintTo(const Mark& mark, std::ostream* out) {
    *out << "{" << mark.line << ", " << mark.name << ", \"" << mark.rest << "\"}";
}
inline void PrintTo(const Label& label, std::ostream* out) {
    *out << "{" << label.name << ", " << label.times << (label.annotated ? ", annotated" : "") << "}";
}
}  // namespace PastedSong

namespace WorshipLyrics {
// The split shows as a count, and an absent one prints 0 just like an empty one.
inline void PrintTo(const Expanded& e, std::ostream* out) {
    *out << "{\"" << e.inlineText << "\", " << (e.split ? e.split->size() : 0) << " split, " << e.times << "}";
}
}  // namespace WorshipLyrics

namespace SongLayout {
// The overloads in this namespace hide the outer ones from ordinary lookup, so the calls name
// cantavo outright.
inline void PrintTo(const Screen& screen, std::ostream* out) {
    ::cantavo::PrintTo(screen.pair, out);
    *out << " lines";
    for (auto i : screen.lines) *out << " " << i;
    if (screen.written) {
        *out << " written ";
        ::cantavo::PrintTo(*screen.written, out);
    }
}
inline void PrintTo(const Resolved& r, std::ostream* out) {
    *out << "{" << r.section << ", " << r.screen << ", ";
    PrintTo(r.now, out);
    *out << "}";
}
}  // namespace SongLayout

}  // namespace cantavo
