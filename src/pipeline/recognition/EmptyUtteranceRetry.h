#pragma once
#include <string_view>

namespace cantavo {

// The test an English retry's text must pass to stand for an empty utterance.
namespace EmptyUtteranceRetry {
// False when the text holds any Hangul (syllables or jamo); otherwise true from two ASCII letters on.
bool accepts(std::string_view text);
}  // namespace EmptyUtteranceRetry

}  // namespace cantavo
