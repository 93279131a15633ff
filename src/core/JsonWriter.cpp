/*
 * Turns a JSON value into text, walking it recursively and appending to one string. The two
 * writeJson overloads each run a Writer over their own value type, and the options decide on line
 * breaks, key order and escaped slashes. Keys, string values and jsonQuoted share appendQuoted, so
 * they are escaped alike. A value that JSON cannot express throws Error, and the text built so far
 * is dropped.
 */
#include "core/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/Text.h"

namespace cantavo {
namespace {

// Strict readers refuse a file with one ill-formed byte in it, so each ill-formed sequence is
// written as U+FFFD, as the text helpers read it.
void appendQuoted(std::string& out, std::string_view given, bool escapeSlash) {
    std::string repaired;
    // The view moves to the repaired copy only when the input is ill-formed, so valid text is not
    // copied first.
    std::string_view text = given;
    if (!text::isValidUtf8(given)) {
        repaired = text::validUtf8(given);
        text = repaired;
    }
    out += '"';
    // Read as unsigned, so bytes of 0x80 and above are not mistaken for control characters and
    // multi-byte characters pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '/': out += escapeSlash ? "\\/" : "/"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) throw Error("A number that is not finite cannot be written as JSON.");
    // Whole numbers below 2^53 are written without a fraction or exponent, so 3.0 gives "3"; the
    // bound also keeps the cast within long long. Others get the shortest text that reads back as
    // the same double, such as "0.1" or "1e+20".
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, result.ptr);
}

// J is either of the library's two object types, which differ in how they order members.
template <class J>
class Writer {
public:
    Writer(const JsonWriteOptions& o) : options_(o) {}

    void write(const J& v, int depth) {
        switch (v.type()) {
            case nlohmann::json::value_t::null: out += "null"; break;
            case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
            case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
            case nlohmann::json::value_t::number_unsigned:
                out += std::to_string(v.template get<std::uint64_t>());
                break;
            case nlohmann::json::value_t::number_float: appendDouble(out, v.template get<double>()); break;
            case nlohmann::json::value_t::string:
                appendQuoted(out, v.template get_ref<const std::string&>(), options_.escapeSlash);
                break;
            case nlohmann::json::value_t::array: writeArray(v, depth); break;
            case nlohmann::json::value_t::object: writeObject(v, depth); break;
            case nlohmann::json::value_t::binary:
            case nlohmann::json::value_t::discarded: throw Error("This value cannot be written as JSON.");
        }
    }

    // Collects the whole result and is public so that writeJson can move it out at the end.
    std::string out;

private:
    // Two spaces per level, and nothing at all in compact form, so callers need not test the
    // option themselves.
    void newline(int depth) {
        if (!options_.pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const J& v, int depth) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            write(item, depth + 1);
        }
        // Back at the container's own depth, so the closing bracket lines up with the line that
        // opened it.
        newline(depth);
        out += ']';
    }

    void writeObject(const J& v, int depth) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        // Pointers let the members be sorted without copying keys or subtrees; they stay valid
        // because the value is not changed while it is written.
        std::vector<std::pair<const std::string*, const J*>> members;
        for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
        if (options_.sortKeys) {
            // Keys compare byte by byte, so "B" comes before "a". Without this option members keep
            // the container's own order: insertion order for ordered_json, sorted keys for json.
            std::stable_sort(members.begin(), members.end(), [](auto& a, auto& b) { return *a.first < *b.first; });
        }
        out += '{';
        bool first = true;
        for (auto& [key, value] : members) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            appendQuoted(out, *key, options_.escapeSlash);
            out += options_.pretty ? " : " : ":";
            write(*value, depth + 1);
        }
        newline(depth);
        out += '}';
    }

    JsonWriteOptions options_;
};

}  // namespace

std::string writeJson(const nlohmann::ordered_json& value, JsonWriteOptions options) {
    Writer<nlohmann::ordered_json> w(options);
    w.write(value, 0);
    // The move is spelled out because returning a member of a local object would otherwise copy
    // the string.
    return std::move(w.out);
}

std::string writeJson(const nlohmann::json& value, JsonWriteOptions options) {
    Writer<nlohmann::json> w(options);
    w.write(value, 0);
    return std::move(w.out);
}

std::string jsonQuoted(const std::string& text, bool escapeSlash) {
    std::string out;
    appendQuoted(out, text, escapeSlash);
    return out;
}

}  // namespace cantavo
