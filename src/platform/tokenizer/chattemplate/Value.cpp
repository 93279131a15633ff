/*
 * Writes template values as text, in a Python-like form or as JSON, and holds the rules by which
 * they compare, count as true and are looped over. Both writers walk lists and mappings
 * recursively, checking the depth on entry and the size after each item they add. show and the
 * shorter toJson are their entry points and start them at level 0. The functions keep no state
 * between calls and leave their arguments unchanged; what they refuse ends in a TemplateError.
 */
#include "platform/tokenizer/chattemplate/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/tokenizer/chattemplate/Syntax.h"

namespace cantavo::chattemplate {
namespace {

std::string pythonFloat(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, d);
    // to_chars writes no terminating zero, so the string is built from the range it filled.
    std::string s(buffer, end);
    // Keeps a real number distinct from a whole one: 3.0 comes out of to_chars as "3" and becomes
    // "3.0", while text with a point or an exponent stays as it is.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string pythonString(const std::string& s) {
    // Double quotes are used only when the text holds a single quote and no double one: it's
    // becomes "it's". With both kinds present, single quotes enclose the text and the inner single
    // ones get a backslash.
    char quote = s.find('\'') != std::string::npos && s.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (char c : s) {
        if (c == quote || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out + quote;
}

std::string repr(const Value& v, int depth, const ChatTemplate::Limits& limits) {
    // Depth counts calls from the outermost value at 0, and the limit itself still passes. With a
    // limit of 2, [[[1]]] throws, because the 1 is reached at depth 3.
    if (depth > limits.depth) throw TemplateError("The chat template writes a value that nests too deeply.");
    switch (v.kind) {
        case Value::Kind::undefined: return "";
        case Value::Kind::none: return "None";
        case Value::Kind::boolean: return v.boolean ? "True" : "False";
        case Value::Kind::integer: return std::to_string(v.integer);
        case Value::Kind::number: return pythonFloat(v.number);
        // Text is bare only as the outermost value; inside a list or mapping it is quoted, so 'a'
        // alone writes a, but a list of it writes ['a'].
        case Value::Kind::string: return depth == 0 ? v.string : pythonString(v.string);
        case Value::Kind::list: {
            std::string s = "[";
            for (std::size_t i = 0; i < v.list->size(); ++i) {
                if (i) s += ", ";
                const Value& item = (*v.list)[i];
                s += item.is(Value::Kind::string) ? pythonString(item.string) : repr(item, depth + 1, limits);
                // Checked after each item rather than at the end, so that a huge list stops soon
                // after it passes the limit.
                checkSize(s.size(), limits);
            }
            return s + "]";
        }
        case Value::Kind::map: {
            // The contents of a namespace are not walked here, so they count neither towards the
            // depth nor the size.
            if (v.isNamespace) return "<Namespace>";
            std::string s = "{";
            bool first = true;
            for (const auto& [key, item] : *v.map) {
                if (!first) s += ", ";
                first = false;
                s += pythonString(key) + ": " +
                     (item.is(Value::Kind::string) ? pythonString(item.string) : repr(item, depth + 1, limits));
                checkSize(s.size(), limits);
            }
            return s + "}";
        }
        case Value::Kind::macro: return "<Macro '" + v.macro->name + "'>";
    }
    return "";
}

std::string toJson(const Value& v, std::optional<int> indent, int level, const ChatTemplate::Limits& limits) {
    if (level > limits.depth) throw TemplateError("The chat template writes a value that nests too deeply.");
    // Gives the line break and indentation before an item or a closing bracket, or nothing without
    // an indent. An indent of 2 at level 3 gives a break and 6 spaces; an indent of 0 still breaks
    // the line.
    auto newline = [&](int l) {
        return indent ? "\n" + std::string(static_cast<std::size_t>(*indent * l), ' ') : std::string();
    };
    switch (v.kind) {
        case Value::Kind::undefined:
        case Value::Kind::none: return "null";
        case Value::Kind::boolean: return v.boolean ? "true" : "false";
        case Value::Kind::integer: return std::to_string(v.integer);
        case Value::Kind::number:
            if (std::isnan(v.number)) return "NaN";
            if (std::isinf(v.number)) return v.number > 0 ? "Infinity" : "-Infinity";
            return pythonFloat(v.number);
        case Value::Kind::string: return jsonString(v.string);
        case Value::Kind::list: {
            // Returned early, since the code below would put a line break between the brackets
            // when an indent is set.
            if (v.list->empty()) return "[]";
            std::string s = "[";
            for (std::size_t i = 0; i < v.list->size(); ++i) {
                // With an indent the comma stands alone, because the line break follows it; a
                // space there would trail at the end of the line.
                s += (i ? (indent ? "," : ", ") : "") + newline(level + 1) +
                     toJson((*v.list)[i], indent, level + 1, limits);
                checkSize(s.size(), limits);
            }
            return s + newline(level) + "]";
        }
        case Value::Kind::map: {
            if (v.map->empty()) return "{}";
            std::string s = "{";
            bool first = true;
            for (const auto& [key, item] : *v.map) {
                s += (first ? "" : (indent ? "," : ", ")) + newline(level + 1) + jsonString(key) + ": " +
                     toJson(item, indent, level + 1, limits);
                first = false;
                checkSize(s.size(), limits);
            }
            return s + newline(level) + "}";
        }
        case Value::Kind::macro: throw TemplateError("The chat template writes a macro as JSON.");
    }
    return "null";
}

}  // namespace

// A size equal to the limit passes; only a larger one throws.
void checkSize(std::size_t size, const ChatTemplate::Limits& limits) {
    if (size > limits.outputBytes) throw TemplateError("The chat template builds a value too large.");
}

// Lists and mappings are dereferenced unchecked, so such a value must own its container, as those
// built by Value::of do; Value::make alone leaves it null.
bool truthy(const Value& v) {
    switch (v.kind) {
        case Value::Kind::undefined:
        case Value::Kind::none: return false;
        case Value::Kind::boolean: return v.boolean;
        case Value::Kind::integer: return v.integer != 0;
        case Value::Kind::number: return v.number != 0;
        case Value::Kind::string: return !v.string.empty();
        case Value::Kind::list: return !v.list->empty();
        case Value::Kind::map: return !v.map->empty();
        case Value::Kind::macro: return true;
    }
    return false;
}

bool equal(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a.asDouble() == b.asDouble();
    // A boolean counts as 1 or 0 against a number, so true equals both 1 and 1.0.
    if ((a.is(Value::Kind::boolean) && b.isNumber()) || (a.isNumber() && b.is(Value::Kind::boolean)))
        return (a.is(Value::Kind::boolean) ? a.boolean : a.asDouble()) ==
               (b.is(Value::Kind::boolean) ? b.boolean : b.asDouble());
    // From here both sides have the same kind, and numbers are already dealt with, so the default
    // case below is not reached by them.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::undefined:
        case Value::Kind::none: return true;
        case Value::Kind::boolean: return a.boolean == b.boolean;
        case Value::Kind::string: return a.string == b.string;
        case Value::Kind::list:
            // The sizes must be compared first: std::equal takes only the start of the second list
            // and would read past its end if that were shorter.
            return a.list->size() == b.list->size() &&
                   std::equal(a.list->begin(), a.list->end(), b.list->begin(), equal);
        case Value::Kind::map:
            if (a.map->size() != b.map->size()) return false;
            // Looks each key up in the other mapping, so the order of keys does not matter: {a: 1,
            // b: 2} equals {b: 2, a: 1}. The cost grows with the product of the sizes.
            for (const auto& [key, value] : *a.map) {
                const Value* other = b.find(key);
                if (!other || !equal(value, *other)) return false;
            }
            return true;
        // Macros are equal only when they are the same object, whatever their names and bodies.
        case Value::Kind::macro: return a.macro == b.macro;
        default: return false;
    }
}

// Booleans are not numbers here, unlike in equal, so comparing true with 1 throws unless the
// caller passes it through number first. Text is ordered by bytes, which puts "Z" before "a".
int compare(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return a.asDouble() < b.asDouble() ? -1 : a.asDouble() > b.asDouble() ? 1 : 0;
    if (a.is(Value::Kind::string) && b.is(Value::Kind::string))
        return a.string.compare(b.string) < 0 ? -1 : a.string == b.string ? 0 : 1;
    throw TemplateError("The chat template compares values that cannot be ordered.");
}

bool contains(const Value& container, const Value& item) {
    switch (container.kind) {
        case Value::Kind::string:
            if (!item.is(Value::Kind::string))
                throw TemplateError("The chat template looks for something other than text in text.");
            return container.string.find(item.string) != std::string::npos;
        case Value::Kind::list:
            // Uses the same rules as equal, so a list holding 1 also contains 1.0 and true.
            return std::any_of(container.list->begin(), container.list->end(),
                               [&](const Value& v) { return equal(v, item); });
        // A key that is not text is simply absent, whereas looking for such an item in text
        // throws.
        case Value::Kind::map: return item.is(Value::Kind::string) && container.find(item.string);
        case Value::Kind::undefined: return false;
        default: throw TemplateError("The chat template looks inside something that holds nothing.");
    }
}

Value number(const Value& v) {
    // The cast picks the whole number overload of Value::of; without it the result would be a
    // boolean again.
    if (v.is(Value::Kind::boolean)) return Value::of(static_cast<std::int64_t>(v.boolean));
    return v;
}

// Does no arithmetic itself: the caller passes in the outcome of its own overflow test.
void checked(bool overflow) {
    if (overflow) throw TemplateError("The chat template computes a number too large.");
}

// Returns a new list, so adding or removing entries in the original container does not disturb a
// loop over the result. Undefined gives no items, but none, numbers, booleans and macros throw.
List iterate(const Value& value) {
    switch (value.kind) {
        case Value::Kind::list: return *value.list;
        case Value::Kind::map: {
            List keys;
            for (const auto& [key, v] : *value.map) keys.push_back(Value::of(key));
            return keys;
        }
        case Value::Kind::string: {
            List characters;
            std::string_view s = value.string;
            for (std::size_t i = 0; i < s.size();) {
                std::size_t length = 1;
                // The first byte of a UTF-8 character tells its length: 0xC3 starts two bytes, so
                // "é" is one item. A stray continuation byte falls through all the tests and
                // counts as one.
                auto lead = static_cast<unsigned char>(s[i]);
                if (lead >= 0xF0) length = 4;
                else if (lead >= 0xE0) length = 3;
                else if (lead >= 0xC0) length = 2;
                // substr stops at the end of the text, so a character cut short yields the bytes
                // that are left, and the next step ends the loop.
                characters.push_back(Value::of(std::string(s.substr(i, length))));
                i += length;
            }
            return characters;
        }
        case Value::Kind::undefined: return {};
        default: throw TemplateError("The chat template loops over something that is not a list.");
    }
}

// The text of a value as the template writes it (Python's str()).
std::string show(const Value& v, const ChatTemplate::Limits& limits) {
    switch (v.kind) {
        case Value::Kind::undefined: return "";
        case Value::Kind::string: return v.string;
        default: return repr(v, 0, limits);
    }
}

std::string toJson(const Value& v, std::optional<int> indent, const ChatTemplate::Limits& limits) {
    return toJson(v, indent, 0, limits);
}

}  // namespace cantavo::chattemplate
