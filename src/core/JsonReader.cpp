/*
 * Parses JSON only after a cheap scan has bounded its nesting.
 */
#include "core/JsonReader.h"

#include <nlohmann/json.hpp>

namespace cantavo {

bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // Stopping at zero keeps stray closers from earning extra depth for later openers.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

nlohmann::json readJson(std::string_view text) {
    if (!nestsWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    // The final false turns parse errors into a discarded value instead of an exception.
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace cantavo
