#pragma once
#include <string>
#include <string_view>

namespace cantavo::WhisperDialogue {

// Whisper sometimes splits a sermon line into an invented exchange with dialogue dashes and puts
// short made-up questions before the real sentence. The text without the dashes and without those
// questions (a segment other than the last that ends with "?" and has fewer than 5 words); the
// text itself when it has no dialogue dash.
std::string clean(std::string_view text);
// True when clean() of the same text drops such a question.
bool droppedQuestion(std::string_view text);

}  // namespace cantavo::WhisperDialogue
