// The plan's JSON form: compact, keys in field order, absent fields left out (never null). Read
// strictly: a missing required key or a value of the wrong type anywhere makes the whole document
// unreadable; null reads as absent where a key may be left out; unknown keys are ignored.
#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Numbers.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Starts from an explicit array because a default json value is null: an empty list must be
// written as [], which list() accepts, and not as null, which it refuses.
ordered_json strings(const std::vector<std::string>& texts) {
    ordered_json out = ordered_json::array();
    for (const std::string& text : texts) out.push_back(text);
    return out;
}

ordered_json written(const LyricPair& pair) {
    // A slide with no text at all is still written as {}, since pairOf() takes nothing but an
    // object.
    ordered_json out = ordered_json::object();
    if (pair.korean) out["korean"] = *pair.korean;
    if (pair.english) out["english"] = *pair.english;
    if (pair.koreanLines) out["koreanLines"] = strings(*pair.koreanLines);
    if (pair.englishLines) out["englishLines"] = strings(*pair.englishLines);
    return out;
}

ordered_json written(const WorshipSection& section) {
    ordered_json pairs = ordered_json::array();
    for (const LyricPair& pair : section.pairs) pairs.push_back(written(pair));
    ordered_json out = ordered_json::object();
    // ordered_json keeps keys in the order they are first assigned, so the order of these
    // statements is the key order in the file.
    out["name"] = section.name;
    out["pairs"] = std::move(pairs);
    return out;
}

ordered_json written(const WorshipSong& song) {
    ordered_json out = ordered_json::object();
    out["title"] = song.title;
    ordered_json sections = ordered_json::array();
    for (const WorshipSection& section : song.sections) sections.push_back(written(section));
    out["sections"] = std::move(sections);
    out["order"] = strings(song.order);
    // A present but empty cue list is written as [] and read back as an empty list, so it stays
    // different from an absent one and the song still compares equal after a round trip.
    if (song.cues) {
        ordered_json cues = ordered_json::array();
        for (const WorshipSong::Cue& cue : *song.cues) {
            ordered_json one = ordered_json::object();
            one["before"] = cue.before;
            one["name"] = cue.name;
            cues.push_back(std::move(one));
        }
        out["cues"] = std::move(cues);
    }
    if (song.unmatched) out["unmatched"] = strings(*song.unmatched);
    return out;
}

ordered_json written(const WorshipPlan& plan) {
    ordered_json out = ordered_json::object();
    out["date"] = plan.date;
    ordered_json songs = ordered_json::array();
    for (const WorshipSong& song : plan.songs) songs.push_back(written(song));
    out["songs"] = std::move(songs);
    if (plan.source) out["source"] = *plan.source;
    return out;
}

// Thrown inside the reader only: the document is unreadable.
struct Unreadable {};

// Gives a pointer into the document, valid only as long as the document lives. A null value is
// still found here: optional() turns it into nothing, while required() passes it on to a type
// check that refuses it.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) throw Unreadable{};
    return *value;
}

// A key that may be left out: nothing when it is missing or null.
const json* optional(const json& object, const char* key) {
    const json* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

// Most callers ignore the result and call this for its check, before they look up any key.
const json& object(const json& value) {
    if (!value.is_object()) throw Unreadable{};
    return value;
}

std::string text(const json& value) {
    if (!value.is_string()) throw Unreadable{};
    return value.get<std::string>();
}

// Accepts a whole number in integer or floating form, provided it fits a signed 64-bit value; the
// rest makes the document unreadable.
std::int64_t integer(const json& value) {
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned. One above INT64_MAX, such as
        // 9223372036854775808, would turn negative in the conversion below, so it is refused
        // first.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw Unreadable{};
        }
        return value.get<std::int64_t>();
    }
    // The same number written with a fraction or an exponent ("3.0", "3e0").
    if (value.is_number_float()) {
        const double number = value.get<double>();
        const auto whole = wholeNumber<std::int64_t>(number);
        // Comparing back refuses a number that lost something on the way: 3.0 gives 3 and matches,
        // while 3.5 equals no whole number and falls through to the throw.
        if (whole && static_cast<double>(*whole) == number) return *whole;
    }
    throw Unreadable{};
}

template <class Read>
auto list(const json& value, Read&& read) {
    if (!value.is_array()) throw Unreadable{};
    // The element type is whatever the reader returns. read(value) inside decltype is not
    // executed, so an empty array works too and gives an empty vector.
    std::vector<decltype(read(value))> out;
    out.reserve(value.size());
    // An element that cannot be read throws out of the whole list; none is skipped, so positions
    // in the result match those in the array.
    for (const json& element : value) out.push_back(read(element));
    return out;
}

std::vector<std::string> texts(const json& value) { return list(value, text); }

// No key is required here, so {} reads as a slide without texts. An empty string stays a present
// text, unlike null.
LyricPair pairOf(const json& value) {
    object(value);
    LyricPair pair;
    if (const json* v = optional(value, "korean")) pair.korean = text(*v);
    if (const json* v = optional(value, "english")) pair.english = text(*v);
    if (const json* v = optional(value, "koreanLines")) pair.koreanLines = texts(*v);
    if (const json* v = optional(value, "englishLines")) pair.englishLines = texts(*v);
    return pair;
}

WorshipSection sectionOf(const json& value) {
    object(value);
    // Both keys must be there, but the pairs array may be empty, which gives a section that adds
    // no lines when sung.
    return {text(required(value, "name")), list(required(value, "pairs"), pairOf)};
}

WorshipSong::Cue cueOf(const json& value) {
    object(value);
    return {integer(required(value, "before")), text(required(value, "name"))};
}

WorshipSong songOf(const json& value) {
    object(value);
    WorshipSong song;
    song.title = text(required(value, "title"));
    // Sections, order and songs are read through the same list(), so an error at any depth unwinds
    // as Unreadable straight to readDocument().
    song.sections = list(required(value, "sections"), sectionOf);
    song.order = texts(required(value, "order"));
    if (const json* v = optional(value, "cues")) song.cues = list(*v, cueOf);
    if (const json* v = optional(value, "unmatched")) song.unmatched = texts(*v);
    return song;
}

WorshipPlan planOf(const json& value) {
    object(value);
    WorshipPlan plan;
    plan.date = text(required(value, "date"));
    plan.songs = list(required(value, "songs"), songOf);
    if (const json* v = optional(value, "source")) plan.source = text(*v);
    return plan;
}

// Runs one of the readers on a parsed document and is the single place where Unreadable becomes an
// empty result. The result type is taken from the reader, so songs and plans share this path.
template <class Read>
auto readDocument(std::string_view document, Read&& read) -> std::optional<decltype(read(json()))> {
    // Has to stay alive until read() returns, because the readers work on references and pointers
    // into it.
    const json value = readJson(document);
    // A discarded value is the json library's mark for text that did not parse. It is caught here
    // so that no reader sees it.
    if (value.is_discarded()) return std::nullopt;
    try {
        return read(value);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

}  // namespace

// The overload of written() is picked by the type of *this and builds the whole tree before any
// text is made.
std::string WorshipSong::json() const { return writeJson(written(*this)); }
std::optional<WorshipSong> WorshipSong::fromJson(std::string_view text) { return readDocument(text, songOf); }

std::string WorshipPlan::json() const { return writeJson(written(*this)); }
std::optional<WorshipPlan> WorshipPlan::fromJson(std::string_view text) { return readDocument(text, planOf); }

}  // namespace cantavo
