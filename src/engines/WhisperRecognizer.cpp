/*
 * Collects an utterance's samples, decodes them in one go when the session is finalized, and
 * filters the text. Finalizing first drops replacement characters, then discards the text if it is
 * a stock phrase, and otherwise passes it through the repeat, loop and stutter filters in that
 * order. Loops are found by how well the text compresses, the other repeats by regular
 * expressions. The filters are static and keep no state between calls apart from the compiled
 * patterns, which are built once and shared.
 */
#include "engines/WhisperRecognizer.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <unicode/uchar.h>
#include <zlib.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
namespace {

// The session's cap of 480,000 samples divided by this rate gives its 30 seconds.
constexpr int kSampleRate = 16000;
// Texts that are not mostly Latin loop past this measure.
constexpr double kOtherLimit = static_cast<double>(2.4f);
// A short Latin head is cut back to the longest prefix at or below this measure.
constexpr double kHeadLimit = 1.8;

// The filters' patterns are fixed: one that does not compile is a programming error.
Regex compiled(const char* pattern) {
    try {
        return Regex(pattern);
    } catch (const Regex::SyntaxError& e) {
        std::fprintf(stderr, "Whisper filter pattern %s does not compile: %s\n", pattern, e.what());
        std::abort();
    }
}

struct Patterns {
    // The repeated unit is at least 30 characters long and includes its closing white space, so a
    // last copy that ends the text without white space is not part of the match.
    Regex repeatSentence = compiled(R"((\S.{28,}?\s)\1+)");
    // A unit of 5 to 28 characters that occurs at least three times, bounded by white space or the
    // ends of the text.
    Regex repeatPhrase = compiled(R"((?<!\S)(\S.{4,27}?)(?:\s+\1){2,}(?=\s|$))");
    // A word of at most 5 characters that occurs at least four times; three occurrences are left
    // alone.
    Regex repeatWord = compiled(R"((?<!\S)(\S{1,5})(?:\s+\1){3,}(?=\s|$))");
    Regex repeatRun = compiled(R"(([가-힣]{1,3}?)\1{3,})");
    // The same word at least three times, each optionally followed by a comma or full stop, so "I,
    // I, I" counts as one match.
    Regex stutter = compiled(R"((?<!\S)(\S+?)[,.]?(?:\s+\1[,.]?){2,}(?=\s|$))");
    // Anchored at both ends: a credit inside a longer sentence does not match.
    Regex subtitleCredit = compiled(R"(^(?:한글 ?)?자막 ?(?:제공 ?(?:by)?|by) ?:? ?[가-힣A-Za-z]{2,10}(?: ?입니다)?$)");
};

// Compiled on the first call; a function-local static is initialised once even when several
// threads arrive together.
const Patterns& patterns() {
    static const Patterns shared;
    return shared;
}

// Compared with the whole trimmed text, so a sentence that merely contains one of these is kept.
// The match is exact, which is why spacing variants need entries of their own.
constexpr std::array<std::string_view, 4> kHallucinations = {
    "시청해주셔서 감사합니다",
    "시청해 주셔서 감사합니다",
    "구독과 좋아요 부탁드립니다",
    "다음 영상에서 만나요",
};

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isPunctuation(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; }
bool isSpaceOrTab(UChar32 c) { return c == ' ' || c == '\t'; }

// The text without the code points at either end that `strip` accepts.
template <class Strip>
std::string trimmedBy(std::string_view text, Strip strip) {
    // These starting values make a text whose code points are all stripped, or an empty one, end
    // with begin >= end and return empty. Code points between two kept ones stay, even if `strip`
    // accepts them.
    std::size_t begin = text.size(), end = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (strip(c)) return;
        begin = std::min(begin, start);
        end = stop;
    });
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

// How repetitive a stretch of text is. Latin text is measured on its lower-cased words alone, so
// that punctuation and capitals do not hide a loop.
double measure(std::string_view stretch, bool latin) {
    // Other texts are measured as they are. For Latin text, "Go, go! GO" is measured as "go go
    // go"; an apostrophe also separates, so "don't" becomes "don t".
    if (!latin) return WhisperRecognizer::compressionRatio(stretch);
    std::string lower = text::lowercased(stretch);
    std::string words;
    std::size_t pieceStart = std::string::npos;
    auto closePiece = [&](std::size_t at) {
        if (pieceStart == std::string::npos) return;
        if (!words.empty()) words += ' ';
        words.append(lower, pieceStart, at - pieceStart);
        pieceStart = std::string::npos;
    };
    codepoints::forEach(lower, [&](UChar32 c, std::size_t start, std::size_t) {
        if (u_isalpha(c) || u_isdigit(c)) {
            if (pieceStart == std::string::npos) pieceStart = start;
        } else {
            closePiece(start);
        }
    });
    // The last word may have no separator after it; without this call it would be missing from the
    // measure.
    closePiece(lower.size());
    return WhisperRecognizer::compressionRatio(words);
}

std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    bool inWord = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        bool white = isWhiteSpace(c);
        if (!white && !inWord) ++count;
        inWord = !white;
    });
    return count;
}

}  // namespace

WhisperRecognizer::WhisperSession::WhisperSession(std::shared_ptr<WhisperModel> model,
                                                  std::optional<std::string> language)
    : model(std::move(model)), language(std::move(language)) {}

// Keeps the newest samples: with 500,000 collected, the oldest 20,000 are erased. It returns none
// each time, as text comes only from finalize().
std::optional<std::string> WhisperRecognizer::WhisperSession::push(const std::vector<float>& samples) {
    audio.insert(audio.end(), samples.begin(), samples.end());
    if (audio.size() > maxSamples)
        audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(audio.size() - maxSamples));
    return std::nullopt;
}

// Without audio the model is not called. The buffer is emptied after the decode, so samples pushed
// later start a new utterance.
std::optional<std::string> WhisperRecognizer::WhisperSession::finalize() {
    if (audio.empty()) return std::nullopt;
    std::string decoded = model->transcribe(audio, kSampleRate, language);
    std::string text;
    codepoints::forEach(decoded, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (c != 0xFFFD) text.append(decoded, start, stop - start);
    });
    audio.clear();
    if (isHallucination(text)) return std::nullopt;
    return collapseRepeats(text);
}

// The vocabulary is ignored; only the language reaches the session.
std::unique_ptr<RecognizerSession> WhisperRecognizer::openSession(const std::string& language,
                                                                  const std::vector<std::string>&) {
    return std::make_unique<WhisperSession>(model, whisperLanguage(language));
}

std::optional<std::string> WhisperRecognizer::whisperLanguage(std::string_view language) {
    if (language == "auto") return std::nullopt;
    // Without a "-", find() returns npos and substr() takes the whole value, so "ko" stays "ko".
    return std::string(language.substr(0, language.find('-')));
}

bool WhisperRecognizer::isMostlyLatin(std::string_view text) {
    std::size_t hangul = 0, latin = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) ++hangul;
        else if (codepoints::isAsciiLetter(c)) ++latin;
    });
    // A tie is not Latin, and neither is a text with no letters of either kind, such as digits
    // alone. "아멘 Amen" has 2 syllables against 4 letters and counts as Latin.
    return hangul < latin;
}

// A text of 300 bytes that packs into 100 gives 3.0. Failures in zlib also give 0, which callers
// read as not repetitive.
double WhisperRecognizer::compressionRatio(std::string_view text) {
    if (text.empty()) return 0;
    z_stream stream{};
    // Negative window bits: a raw DEFLATE stream, without the zlib header and checksum.
    if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    // deflateBound() gives the worst-case size, so the single Z_FINISH call below has room to
    // complete the stream.
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    std::size_t compressed = stream.total_out;
    // Runs before both returns below, so the stream's memory is freed whether or not the
    // compression succeeded.
    deflateEnd(&stream);
    if (result != Z_STREAM_END || compressed == 0) return 0;
    return static_cast<double>(text.size()) / static_cast<double>(compressed);
}

bool WhisperRecognizer::isHallucination(std::string_view text) {
    // Only the ends are stripped, so "다음 영상에서 만나요!" still equals its stock phrase.
    std::string trimmed = trimmedBy(text, [](UChar32 c) { return isWhiteSpace(c) || isPunctuation(c); });
    for (auto phrase : kHallucinations) {
        if (trimmed == phrase) return true;
    }
    return patterns().subtitleCredit.search(trimmed);
}

// Each pass works on the result of the one before, with the longest units first.
std::string WhisperRecognizer::collapseRepeats(std::string_view text) {
    const Patterns& p = patterns();
    std::string result = p.repeatSentence.replaceAll(text, "$1");
    result = p.repeatPhrase.replaceAll(result, "$1");
    // Five "amen" in a row become three. Three copies still make one match for the stutter
    // pattern, but cutStutter() needs two matches before it cuts.
    result = p.repeatWord.replaceAll(result, "$1 $1 $1");
    result = p.repeatRun.replaceAll(result, "$1$1$1");
    result = cutLoop(result, 2.2);
    return cutStutter(result);
}

// If the whole text measures above its limit, tries each word as the start of the loop and keeps
// what comes before the most repetitive remainder. `englishLimit` applies to mostly Latin text
// only. Whether the text is Latin is decided once, on the whole text, so that all stretches are
// measured the same way.
std::string WhisperRecognizer::cutLoop(std::string_view text, double englishLimit) {
    const bool latin = isMostlyLatin(text);
    const double limit = latin ? englishLimit : kOtherLimit;
    if (measure(text, latin) <= limit) return std::string(text);

    std::vector<std::size_t> wordStarts, whiteSpaces;
    // Starting as if after white space makes a first character that is not white count as a word
    // start.
    bool afterWhite = true;
    codepoints::forEach(text, [&](UChar32 c, std::size_t start, std::size_t) {
        bool white = isWhiteSpace(c);
        if (white) whiteSpaces.push_back(start);
        else if (afterWhite) wordStarts.push_back(start);
        afterWhite = white;
    });
    // A text of white space alone has no word start, and front() below needs one.
    if (wordStarts.empty()) return std::string(text);

    // The loop starts where the rest of the text is most repetitive; on a tie the earlier start stays.
    std::size_t loopStart = wordStarts.front();
    double loopMeasure = measure(text.substr(loopStart), latin);
    for (std::size_t i = 1; i < wordStarts.size(); ++i) {
        double candidate = measure(text.substr(wordStarts[i]), latin);
        if (loopMeasure < candidate) {
            loopStart = wordStarts[i];
            loopMeasure = candidate;
        }
    }
    // The head is empty when the loop starts at the first word. Text that is not mostly Latin
    // returns whatever head is left, even an empty one.
    std::string head = trimmedBy(text.substr(0, loopStart), isSpaceOrTab);
    if (latin && wordCount(head) <= 2) {
        // Too little is left before the loop: keep instead the longest plain-looking prefix.
        std::size_t cut = 0;
        if (measure(text, latin) <= kHeadLimit) cut = text.size();
        // The positions ascend and the loop does not stop at the first failure, because the
        // measure can fall again as the prefix grows; the last prefix that passes is the longest.
        for (std::size_t position : whiteSpaces) {
            if (measure(text.substr(0, position), latin) <= kHeadLimit) cut = position;
        }
        head = trimmedBy(text.substr(0, cut), isSpaceOrTab);
    }
    return head;
}

// "We sing la la la and na na na" has two matches and becomes "We sing". With a single match, or
// when nothing but blanks and punctuation precedes the first one, the text is returned unchanged.
std::string WhisperRecognizer::cutStutter(std::string_view text) {
    auto matches = patterns().stutter.allMatches(text);
    if (matches.size() >= 2) {
        std::string before = trimmedBy(text.substr(0, matches.front().start()),
                                       [](UChar32 c) { return isSpaceOrTab(c) || isPunctuation(c); });
        if (!before.empty()) return before;
    }
    return std::string(text);
}

}  // namespace cantavo
