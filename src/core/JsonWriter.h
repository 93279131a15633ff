#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace cantavo {

// Writes JSON text exactly as stored and sent files need it. Reading uses nlohmann::json.
//  - compact by default; `pretty` gives two-space indentation and "key" : value;
//  - keys in the value's own order (ordered_json keeps insertion order) or sorted by their UTF-8 bytes;
//  - "/" written as "\/" or left alone;
//  - whole-number doubles written as integers ("3", not "3.0"), others in the shortest text that
//    reads back to the same double; a non-finite number throws Error;
//  - always valid UTF-8: each ill-formed sequence of a string or a key is written as U+FFFD.
struct JsonWriteOptions {
    bool sortKeys = false;
    bool escapeSlash = false;
    bool pretty = false;
};

std::string writeJson(const nlohmann::ordered_json& value, JsonWriteOptions options = {});
std::string writeJson(const nlohmann::json& value, JsonWriteOptions options = {});

// One JSON string literal, quotes included (ill-formed UTF-8 written as U+FFFD).
std::string jsonQuoted(const std::string& text, bool escapeSlash = false);

}  // namespace cantavo
