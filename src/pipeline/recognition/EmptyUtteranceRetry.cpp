/*
 * Scans the text once for both tests: "I." fails with one letter, "OK" passes, and "OK" beside a
 * Hangul syllable fails.
 */
#include "pipeline/recognition/EmptyUtteranceRetry.h"

#include "core/CodePoints.h"

namespace cantavo {

bool EmptyUtteranceRetry::accepts(std::string_view text) {
    int letters = 0;
    bool hangul = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        hangul = hangul || codepoints::isHangul(c);
        if (codepoints::isAsciiLetter(c)) ++letters;
    });
    return !hangul && letters >= 2;
}

}  // namespace cantavo
