/*
 * Builds plans and heard windows in a few words, so that a test states just the text and times it
 * is about, and prints the follower's nested types readably when an expectation fails. Windows get
 * a log probability high enough to be heard unless a test passes a lower one. The printers sit in
 * the namespace of the follower because GoogleTest finds them by argument-dependent lookup;
 * elsewhere it would not pick them up.
 */
#pragma once
// Plans, windows and printers for the song follower's tests.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "worship/following/WorshipFollower.h"

namespace cantavo {

// The other language stays empty, so such a line can be recognised in one language alone.
inline LyricPair ko(std::string korean) { return {.korean = std::move(korean)}; }
inline LyricPair en(std::string english) { return {.english = std::move(english)}; }
inline LyricPair both(std::string korean, std::string english) {
    return {.korean = std::move(korean), .english = std::move(english)};
}

inline WorshipSong song(std::string title, std::vector<WorshipSection> sections, std::vector<std::string> order) {
    return {.title = std::move(title), .sections = std::move(sections), .order = std::move(order)};
}

inline WorshipPlan plan(std::vector<WorshipSong> songs) { return {.date = "2025-03-02", .songs = std::move(songs)}; }

// A window heard with confidence in both languages.
inline HeardWindow window(double known, std::string korean, std::string english = "", float logprob = -0.3f) {
    return {.known = known, .korean = std::move(korean), .koreanLogprob = logprob, .english = std::move(english),
            .englishLogprob = logprob};
}

inline HeardWindow englishWindow(double known, std::string english, float logprob = -0.3f) {
    return window(known, "", std::move(english), logprob);
}

using Position = WorshipFollower::Position;
using Head = WorshipFollower::Head;
using Reason = WorshipFollower::Reason;
using HoldEvent = WorshipFollower::HoldEvent;
using Held = WorshipFollower::Held;
using Taken = WorshipFollower::Taken;
using Dropped = WorshipFollower::Dropped;

inline void PrintTo(const WorshipFollower::Position& p, std::ostream* out) { *out << "(" << p.song << ", " << p.line << ")"; }

inline void PrintTo(const WorshipFollower::Reason& r, std::ostream* out) {
    switch (r.kind) {
        case WorshipFollower::Reason::Kind::next: *out << "next(" << r.score << ")"; break;
        case WorshipFollower::Reason::Kind::jump: *out << "jump(" << r.score << ")"; break;
        case WorshipFollower::Reason::Kind::byOperator: *out << "operator"; break;
    }
}

// Sizes keep the message short, but two different heads of equal size print alike.
inline void PrintTo(const WorshipFollower::Head& h, std::ostream* out) {
    *out << "{" << h.korean.size() << " Korean grams, " << h.english.size() << " English grams}";
}

// HoldEvent is a variant, and GoogleTest prints the alternative it holds, so each alternative has
// its own overload.
inline void PrintTo(const WorshipFollower::Held& e, std::ostream* out) {
    *out << "held(" << e.position.song << ", " << e.position.line << ", r " << e.r << ")";
}
inline void PrintTo(const WorshipFollower::Taken& e, std::ostream* out) {
    *out << "taken(" << e.position.song << ", " << e.position.line << ", after " << e.after << ")";
}
inline void PrintTo(const WorshipFollower::Dropped& e, std::ostream* out) {
    *out << "dropped(" << e.song << ", after " << e.after << (e.byOperator ? ", by the operator)" : ")");
}

}  // namespace cantavo
