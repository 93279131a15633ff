#pragma once
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace cantavo {

// Reads JSON that comes from outside (settings files, packs, listings, pages). Writing uses
// JsonWriter.
//
// Nesting is limited: a text whose arrays and objects nest deeper than kMaxJsonDepth levels is
// refused before anything is built, since every later step over such a value (copying, comparing,
// writing it back) would recurse as deep, and a hostile file could overflow the stack with it.
constexpr int kMaxJsonDepth = 64;

// The value of the text; a discarded value (is_discarded()) when the text is not JSON or nests
// deeper than kMaxJsonDepth. Never throws for bad input.
nlohmann::json readJson(std::string_view text);

// Whether the arrays and objects of the text nest no deeper than `limit` levels. A linear scan that
// allocates nothing; strings are skipped with their escapes, so brackets inside them do not count.
bool nestsWithin(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace cantavo
