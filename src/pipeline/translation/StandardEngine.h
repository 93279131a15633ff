#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "language/Languages.h"

namespace cantavo {

// The standard translation engine: a name ("T1") and a translation of a text into a caption
// language, which may throw.
struct StandardEngine {
    std::string name;
    std::function<std::string(const std::string& text, TargetLanguage target)> translate;
    // Readies what the engine translates with, so that a session's first line does not wait for
    // it; may throw. None: the engine is readied by a translation of its own.
    std::function<void()> warm;

    // The engine's output with its HTML escapes replaced: an escaped apostrophe of a contraction
    // loses the spaces the model put around it ("don &apos; t" -> "don't"); "&amp;" is replaced
    // last, so that "&amp;lt;" becomes "&lt;". The result is valid UTF-8 whatever the bytes.
    static std::string unescaped(std::string_view text);

    // This computer has no engine for the language pair of a line.
    class NoEngine : public Error {
    public:
        // "No translation engine on this computer for Korean to English"
        NoEngine(std::string_view from, std::string_view to);
    };

    // The standard engine of this computer, named "T1": Apertium, from English to Spanish and from
    // Spanish to English, one pipeline per direction started on its first line and kept running;
    // warming it translates a line through the English to Spanish one, the direction of every
    // English sermon captioned here. The language of a line is told by its script: a line with Hangul is Korean,
    // which no engine here translates. Every other pair throws NoEngine; a failing pipeline throws
    // its error.
    static StandardEngine apertium();
};

}  // namespace cantavo
