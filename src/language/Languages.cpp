/*
 * Maps the source and target languages to their stored and displayed names, classifies text by its
 * script, and decides which caption languages each spoken language offers. The offering rules all
 * start from one table per source: allowedTargets and replayOnlyTargets split its row by the
 * hidden list, and fallbackTarget and isSupported build on allowedTargets. A change to the table
 * or the hidden list therefore reaches all four. The text functions walk code points rather than
 * bytes, so a Hangul syllable counts once.
 */
#include "language/Languages.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/CodePoints.h"

namespace cantavo {

std::string_view rawValue(SourceLanguage language) {
    switch (language) {
        case SourceLanguage::autoDetect: return "auto";
        case SourceLanguage::english: return "en-US";
        case SourceLanguage::korean: return "ko";
        case SourceLanguage::koreanInterpreted: return "ko+en-interpreter";
        case SourceLanguage::englishInterpreted: return "en+ko-interpreter";
    }
    // Reached only by a value that is no enumerator, such as a bad cast; it is then treated as
    // autoDetect.
    return "auto";
}

template <>
std::optional<SourceLanguage> fromRaw<SourceLanguage>(std::string_view raw) {
    // The candidates are listed by hand, so a new enumerator has to be added here as well as to
    // the switches and allSourceLanguages.
    return fromRawAmong(raw, {SourceLanguage::autoDetect, SourceLanguage::english, SourceLanguage::korean,
                              SourceLanguage::koreanInterpreted, SourceLanguage::englishInterpreted});
}

std::string_view displayName(SourceLanguage language) {
    switch (language) {
        case SourceLanguage::autoDetect: return "Auto-detect";
        case SourceLanguage::english: return "English";
        case SourceLanguage::korean: return "Korean";
        case SourceLanguage::koreanInterpreted: return "Korean + English interpreter";
        case SourceLanguage::englishInterpreted: return "English + Korean interpreter";
    }
    return "Auto-detect";
}

const std::vector<SourceLanguage>& allSourceLanguages() {
    static const std::vector<SourceLanguage> all = {SourceLanguage::autoDetect, SourceLanguage::english,
                                                    SourceLanguage::korean, SourceLanguage::koreanInterpreted,
                                                    SourceLanguage::englishInterpreted};
    return all;
}

SourceLanguage detectSourceLanguage(std::string_view text) {
    std::size_t hangul = 0;
    std::size_t letters = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangul(c)) ++hangul;
        if (codepoints::isAsciiLetter(c)) ++letters;
    });
    // Needed before the ratio test: text with neither script, such as "123", would otherwise pass
    // as 0 >= 0 and come out Korean.
    if (hangul == 0) return SourceLanguage::english;
    // `letters` holds ASCII letters only. The factor 3 lets Korean win in lines with many English
    // words: 5 Hangul against 15 letters is Korean (15 >= 15), against 16 it is English.
    return 3 * hangul >= letters ? SourceLanguage::korean : SourceLanguage::english;
}

bool isSupportedScript(std::string_view text) {
    std::size_t letters = 0;
    std::size_t supported = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        // Combining marks count along with letters, so scripts that write vowels as marks weigh in
        // fully. Digits, spaces and punctuation are ignored.
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) == 0) return;
        ++letters;
        if (codepoints::isAsciiLetter(c) || codepoints::isHangul(c)) ++supported;
    });
    // Doubling avoids integer division: 3 supported of 6 passes (6 >= 6), 3 of 7 does not (6 < 7).
    return letters == 0 || 2 * supported >= letters;
}

std::string_view rawValue(TargetLanguage language) {
    switch (language) {
        case TargetLanguage::korean: return "ko";
        case TargetLanguage::english: return "en";
        case TargetLanguage::japanese: return "ja";
        case TargetLanguage::chinese: return "zh";
        case TargetLanguage::spanish: return "es";
        case TargetLanguage::portuguese: return "pt";
    }
    return "en";
}

template <>
std::optional<TargetLanguage> fromRaw<TargetLanguage>(std::string_view raw) {
    return fromRawAmong(raw, {TargetLanguage::korean, TargetLanguage::english, TargetLanguage::japanese,
                              TargetLanguage::chinese, TargetLanguage::spanish, TargetLanguage::portuguese});
}

std::string_view displayName(TargetLanguage language) {
    switch (language) {
        case TargetLanguage::korean: return "Korean";
        case TargetLanguage::english: return "English";
        case TargetLanguage::japanese: return "Japanese";
        case TargetLanguage::chinese: return "Chinese (Simplified)";
        case TargetLanguage::spanish: return "Spanish";
        case TargetLanguage::portuguese: return "Portuguese";
    }
    return "English";
}

std::string_view promptName(TargetLanguage language) {
    return language == TargetLanguage::chinese ? "Simplified Chinese" : displayName(language);
}

const std::vector<TargetLanguage>& allTargetLanguages() {
    static const std::vector<TargetLanguage> all = {TargetLanguage::korean,   TargetLanguage::english,
                                                    TargetLanguage::japanese, TargetLanguage::chinese,
                                                    TargetLanguage::spanish,  TargetLanguage::portuguese};
    return all;
}

namespace TranslationDirection {
namespace {

// Every target a source may have, in the order the To picker lists them.
const std::vector<TargetLanguage>& table(SourceLanguage source) {
    using T = TargetLanguage;
    static const std::vector<TargetLanguage> fromKorean = {T::english, T::japanese, T::chinese, T::portuguese};
    static const std::vector<TargetLanguage> fromEnglish = {T::korean, T::japanese, T::chinese, T::spanish,
                                                            T::portuguese};
    // autoDetect shares the Korean row, so it offers English but not Korean as a target.
    switch (source) {
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return fromEnglish;
        case SourceLanguage::autoDetect:
        case SourceLanguage::korean:
        case SourceLanguage::koreanInterpreted: return fromKorean;
    }
    return fromKorean;
}

bool isHidden(TargetLanguage target) {
    const auto& hidden = temporarilyHidden();
    return std::find(hidden.begin(), hidden.end(), target) != hidden.end();
}

}  // namespace

const std::vector<TargetLanguage>& temporarilyHidden() {
    // Moving a language in or out of this list shifts it between allowedTargets and
    // replayOnlyTargets. Each row of the table must keep at least one target that is not listed
    // here, because fallbackTarget takes the first one.
    static const std::vector<TargetLanguage> hidden = {TargetLanguage::japanese, TargetLanguage::chinese};
    return hidden;
}

std::vector<TargetLanguage> allowedTargets(SourceLanguage source) {
    std::vector<TargetLanguage> out;
    for (TargetLanguage t : table(source)) {
        if (!isHidden(t)) out.push_back(t);
    }
    return out;
}

std::vector<TargetLanguage> replayOnlyTargets(SourceLanguage source) {
    std::vector<TargetLanguage> out;
    for (TargetLanguage t : table(source)) {
        if (isHidden(t)) out.push_back(t);
    }
    // The English row already has Spanish, so adding it there would offer it twice. For Korean the
    // result is Japanese, Chinese, Spanish; for English it is Japanese, Chinese.
    if (source != SourceLanguage::english && source != SourceLanguage::englishInterpreted) {
        out.push_back(TargetLanguage::spanish);
    }
    return out;
}

TargetLanguage fallbackTarget(SourceLanguage source) {
    auto targets = allowedTargets(source);
    if (std::find(targets.begin(), targets.end(), TargetLanguage::english) != targets.end())
        return TargetLanguage::english;
    // Reached for the English sources, whose row has no English; the first target left is Korean.
    return targets.front();
}

bool isSupported(SourceLanguage source, TargetLanguage target) {
    // Hidden targets count as unsupported: Korean to Japanese gives false although the table lists
    // it.
    auto targets = allowedTargets(source);
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

std::optional<std::string> otherLanguage(const std::optional<std::string>& code) {
    // The comparison is exact, so a longer code such as "en-US" is returned as another language.
    if (!code || code->empty() || *code == "ko" || *code == "en") return std::nullopt;
    return code;
}

}  // namespace TranslationDirection

std::size_t contentLength(std::string_view text) {
    std::size_t count = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        // Digits and symbols still count: "Hi, 5!" gives 3, for H, i and 5.
        if (u_isUWhiteSpace(c) || (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0) return;
        ++count;
    });
    return count;
}

}  // namespace cantavo
