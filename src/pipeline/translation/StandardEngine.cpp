/*
 * Turns HTML escapes in an engine's output back into characters: a pattern first tightens
 * contractions, then a table of entities is applied row by row to the whole text.
 */
#include "pipeline/translation/StandardEngine.h"

#include "core/Regex.h"
#include "core/Text.h"

namespace cantavo {
namespace {

void replaceEvery(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes behind the inserted text, so a replacement is not read again: "&amp;amp;"
    // becomes "&amp;" and stays so.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::string StandardEngine::unescaped(std::string_view input) {
    std::string text = text::validUtf8(input);
    if (text.find('&') == std::string::npos) return text;
    static const Regex contraction("\\s*&(?:apos|#0*39);\\s*(?=(?:s|re|m|ll|ve|d|t)\\b)");
    text = contraction.replaceAll(text, "'");
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&apos;", "'"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&#34;", "\""},
        {"&lt;", "<"},   {"&gt;", ">"},  {"&nbsp;", " "},  {"&amp;", "&"},
    };
    for (const auto& [entity, character] : kEntities) replaceEvery(text, entity, character);
    return text;
}

}  // namespace cantavo
