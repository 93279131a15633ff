#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "language/Languages.h"

namespace cantavo {

// The standard translation engine: a name ("T1") and a translation of a text into a caption
// language, which may throw.
struct StandardEngine {
    std::string name;
    std::function<std::string(const std::string& text, TargetLanguage target)> translate;

    // The engine's output with its HTML escapes replaced: an escaped apostrophe of a contraction
    // loses the spaces the model put around it ("don &apos; t" -> "don't"); "&amp;" is replaced
    // last, so that "&amp;lt;" becomes "&lt;". The result is valid UTF-8 whatever the bytes.
    static std::string unescaped(std::string_view text);
};

}  // namespace cantavo
