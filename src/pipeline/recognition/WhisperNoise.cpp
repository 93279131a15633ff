/*
 * Cleans recognised lines with patterns that are each built once, on first use, and then shared.
 * strip() first cuts the phrases that may occur anywhere, then empties the line if what remains is
 * a closing phrase. stockPhrase() takes no part in strip(); it is handed to callers to test a line
 * themselves.
 */
#include "pipeline/recognition/WhisperNoise.h"

#include "core/Regex.h"
#include "core/Text.h"

namespace cantavo::WhisperNoise {
namespace {

const Regex& anywhere() {
    static const Regex pattern(
        "(?i)(?<![\\p{L}])(?:obrigad[oa]s?(?:\\s+por\\s+assistir)?|por\\s+assistir)(?![\\p{L}])[.!,]?"
        "|\\*[^*\\n]{1,40}\\*"
        "|(?<![\\p{L}])(?:translator|reviewer|transcriber)\\s*:\\s*(?-i:\\p{Lu}[\\p{L}'-]*(?:\\s+\\p{Lu}[\\p{L}'-]*)?"
        ")");
    return pattern;
}

const Regex& wholeLine() {
    static const Regex pattern(
        "(?i)^[\\s.,!?~-]*(?:시청해\\s?주셔서\\s?감사합니다|구독과\\s?좋아요(?:\\s?(?:부탁드립니다|부탁드려요|"
        "눌러주세요))?"
        "|MBC\\s?뉴스\\s?\\S+입니다|thanks?(?:\\s+you)?\\s+(?:so\\s+much\\s+)?for\\s+watching(?:\\s+the\\s+video)?)"
        "[\\s.,!?~-]*$");
    return pattern;
}

const Regex& whiteSpaceRun() {
    static const Regex pattern("\\s{2,}");
    return pattern;
}

}  // namespace

std::string strip(std::string_view text) {
    // The inner removal runs first so that "*music* Thanks for watching!" becomes " Thanks for
    // watching!", which the whole-line pattern then empties.
    const std::string result = wholeLine().replaceAll(anywhere().replaceAll(text, ""), "");
    if (result == text) return std::string(text);
    return text::trimmedBlanks(whiteSpaceRun().replaceAll(result, " "));
}

const Regex& stockPhrase() {
    static const Regex pattern(
        "^[\\s.,!~-]*(?:(?:감사합니다|감사드립니다|고맙습니다|다음\\s?영상에서\\s?(?:만나요|뵙겠습니다|만나겠습니다)"
        "|(?i:we['’]ll\\s+be\\s+right\\s+back|thank\\s+you|please\\s+subscribe))[\\s.,!~-]*)+$");
    return pattern;
}

}  // namespace cantavo::WhisperNoise
