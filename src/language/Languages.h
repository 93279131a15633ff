#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RawValue.h"

namespace cantavo {

// The spoken language of a run (the From setting). The raw values are what files, headers and
// usage events write. `autoDetect` is the case whose raw value is "auto".
enum class SourceLanguage {
    autoDetect,          // "auto"
    english,             // "en-US"
    korean,              // "ko"
    koreanInterpreted,   // "ko+en-interpreter": a Korean preacher with an English interpreter
    englishInterpreted,  // "en+ko-interpreter": an English preacher with a Korean interpreter
};

std::string_view rawValue(SourceLanguage language);
template <>
std::optional<SourceLanguage> fromRaw<SourceLanguage>(std::string_view raw);
// "Auto-detect", "English", "Korean", "Korean + English interpreter", "English + Korean interpreter".
std::string_view displayName(SourceLanguage language);
const std::vector<SourceLanguage>& allSourceLanguages();

// `english` or `korean`, by the letters of the text: Hangul (U+1100-11FF, U+3130-318F,
// U+AC00-D7A3) against ASCII letters; no Hangul gives english, otherwise korean when three times
// the Hangul count is at least the letter count.
SourceLanguage detectSourceLanguage(std::string_view text);
// True when the text has no letter, or when at least half of its letters are ASCII letters or Hangul.
bool isSupportedScript(std::string_view text);

// The caption language.
enum class TargetLanguage { korean, english, japanese, chinese, spanish, portuguese };

std::string_view rawValue(TargetLanguage language);  // "ko", "en", "ja", "zh", "es", "pt"
template <>
std::optional<TargetLanguage> fromRaw<TargetLanguage>(std::string_view raw);
// "Korean", "English", "Japanese", "Chinese (Simplified)", "Spanish", "Portuguese".
std::string_view displayName(TargetLanguage language);
// The English name used in prompts: "Simplified Chinese" for Chinese.
std::string_view promptName(TargetLanguage language);
const std::vector<TargetLanguage>& allTargetLanguages();

// One spoken-language detection: a language code ("ko", "en") and its probability (0 to 1).
struct HeardLanguage {
    std::string language;
    float probability = 0;
    bool operator==(const HeardLanguage&) const = default;
};

// The one table of which caption languages each spoken language offers.
namespace TranslationDirection {

// Targets the application hides for now (offered in replay only).
const std::vector<TargetLanguage>& temporarilyHidden();
// The targets offered for a source, in table order, the hidden ones left out. Never empty.
std::vector<TargetLanguage> allowedTargets(SourceLanguage source);
// The targets offered only in replay: the hidden ones of the source's table, then Spanish for the
// sources whose table lacks it.
std::vector<TargetLanguage> replayOnlyTargets(SourceLanguage source);
// English when the source offers it, else the first target it offers.
TargetLanguage fallbackTarget(SourceLanguage source);
bool isSupported(SourceLanguage source, TargetLanguage target);
// The code itself when it is present, not empty and neither "ko" nor "en".
std::optional<std::string> otherLanguage(const std::optional<std::string>& code);

}  // namespace TranslationDirection

// The number of Unicode scalars of a text that are neither white space or line breaks nor
// punctuation (general category P).
std::size_t contentLength(std::string_view text);

}  // namespace cantavo
