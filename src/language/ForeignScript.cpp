#include "language/ForeignScript.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "core/CodePoints.h"

namespace cantavo::ForeignScript {
namespace {

bool isLatinOrKorean(UScriptCode script) { return script == USCRIPT_LATIN || script == USCRIPT_HANGUL; }

bool isShared(UScriptCode script) { return script == USCRIPT_COMMON || script == USCRIPT_INHERITED; }

// Latin and Korean letters stay, and so do letters shared by every script. A letter shared only by
// other scripts, such as the Japanese long-vowel mark (U+30FC), goes with them.
bool isKeptScript(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status)) return true;
    if (isLatinOrKorean(script)) return true;
    if (!isShared(script)) return false;
    UScriptCode extensions[32];
    status = U_ZERO_ERROR;
    const int count = uscript_getScriptExtensions(c, extensions, 32, &status);
    if (U_FAILURE(status) || count <= 0) return true;
    bool onlyOthers = true;
    for (int i = 0; i < count; ++i) {
        if (isLatinOrKorean(extensions[i]) || isShared(extensions[i])) onlyOthers = false;
    }
    return !onlyOthers;
}

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isPunctuation(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; }

}  // namespace

std::string strip(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool removed = false;
    bool lastRemoved = false;  // the letter before a mark was removed: the mark goes with it
    codepoints::forEach(text, [&](UChar32 c, std::size_t start, std::size_t end) {
        const auto mask = U_GET_GC_MASK(c);
        const bool letter = (mask & U_GC_L_MASK) != 0;
        const bool mark = (mask & U_GC_M_MASK) != 0;
        bool drop = false;
        if (letter) {
            drop = !isKeptScript(c);
        } else if (mark) {
            drop = lastRemoved || !isKeptScript(c);
        }
        if (drop) {
            removed = true;
            lastRemoved = true;
            return;
        }
        if (!mark) lastRemoved = false;
        kept.append(text.substr(start, end - start));
    });
    if (!removed) return std::string(text);

    // The remaining words, joined with single spaces.
    std::string joined;
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += word;
        word.clear();
    };
    codepoints::forEach(kept, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (isSpace(c)) {
            flush();
        } else {
            word.append(kept, start, end - start);
        }
    });
    flush();

    // Without leading punctuation and white space.
    std::size_t from = joined.size();
    bool found = false;
    codepoints::forEach(joined, [&](UChar32 c, std::size_t start, std::size_t) {
        if (found) return;
        if (!isSpace(c) && !isPunctuation(c)) {
            from = start;
            found = true;
        }
    });
    return joined.substr(from);
}

}  // namespace cantavo::ForeignScript
