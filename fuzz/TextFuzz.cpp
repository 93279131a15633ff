// The text helpers, the regular expressions and the caption corrector on any bytes: nothing may
// fail, offsets stay inside the text and on the bytes given, and a corrected line is valid UTF-8.
#include <string>

#include "FuzzTarget.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/KoreanNumerals.h"
#include "language/LanguagePack.h"
#include "language/TranscriptCorrector.h"

using namespace cantavo;

namespace {

// Offsets are bytes, with the end one past the last. The range is tested before substr is called,
// since substr throws for a start past the end and silently shortens a length that runs over it.
void checkMatches(const Regex& pattern, const std::string& text) {
    for (const auto& match : pattern.allMatches(text)) {
        for (std::size_t g = 0; g < match.groups.size(); ++g) {
            // A group that took no part has no offsets: "(.)(.)?" on a one-character text leaves
            // its second group unset.
            if (!match.groups[g]) continue;
            const auto [from, to] = *match.groups[g];
            if (from > to || to > text.size()) fuzz::broken("a match outside the text");
            if (match.texts[g] != text.substr(from, to - from)) fuzz::broken("a group text that is not its bytes");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::bytesOf(data, size));

    const std::string valid = text::validUtf8(text);
    if (!text::isValidUtf8(valid)) fuzz::broken("validUtf8 gave text that is not valid");
    if (text::isValidUtf8(text) && valid != text) fuzz::broken("validUtf8 changed valid text");
    // Invalid bytes must count in UTF-16 units just as their replacement in the repaired text
    // does.
    if (text::utf16Length(text) != text::utf16Length(valid)) fuzz::broken("lengths differ after validUtf8");
    std::string joined;
    // The pieces are joined against the raw text, not the repaired one, so invalid bytes must come
    // through the split unchanged.
    for (std::string_view piece : text::graphemes(text)) joined += piece;
    if (joined != text) fuzz::broken("the characters of a text are not the text");
    if (text::graphemes(text).size() != text::graphemeCount(text)) fuzz::broken("two counts of characters differ");
    text::trimmedBlanks(text);
    if (text::collapsedWhiteSpace(text).size() > size) fuzz::broken("collapsing white space grew the text");
    // The middle offset can fall inside a character: "하" has three bytes, so size / 2 is 1. The
    // way there and back may then move, and only the upper bound is asked for.
    for (std::size_t at : {std::size_t{0}, size / 2, size}) {
        if (text::byteOffset(text, text::utf16Offset(text, at)) > size) fuzz::broken("a byte offset past the end");
    }
    text::nfc(text);
    text::lowercased(text);
    text::uppercased(text);
    if (text::trimmed(text).size() > size) fuzz::broken("trimming grew the text");

    // Both patterns are static, so they are compiled once and reused for each later input.
    static const Regex hangul("(\\p{Hangul}+)\\s?(\\d*)");
    static const Regex anything("(.)(.)?", {.timeLimit = Regex::kOutsideTimeLimit});
    checkMatches(hangul, text);
    checkMatches(anything, text);
    // A search from a third of the way in, which may also be the middle of a character, must not
    // report a match that begins earlier.
    if (auto m = hangul.firstMatch(text, size / 3); m && m->start() < size / 3)
        fuzz::broken("a match before its start");
    if (!text::isValidUtf8(hangul.replaceAll(text, "<$1>"))) fuzz::broken("a replacement that is not valid");

    KoreanNumerals::normalize(text);

    // Built once, as the corrector and its pack are kept from one input to the next.
    static TranscriptCorrector corrector = [] {
        TranscriptCorrector c;
        c.setPack(std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn()));
        c.setVocabulary({"하나님", "Holy Spirit", "예수 그리스도"});
        return c;
    }();
    if (!text::isValidUtf8(corrector.correctLine(text, 1).text)) fuzz::broken("a corrected line that is not valid");
    // The corrector outlives this call, so what it has gathered in recent is dropped; otherwise a
    // result could depend on earlier inputs and not be reproduced from one alone.
    corrector.recent.clear();
    return 0;
}
