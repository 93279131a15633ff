/*
 * Checks, table by table, how recognised text is cleaned: dialogue dashes and made-up questions,
 * then noise such as sound descriptions, credits and sign-offs, and last the pattern for stock
 * phrases. The functions take just the text and keep nothing between calls, so rows are
 * independent. Near misses stand beside the matches to pin down where each rule stops.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Regex.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"

namespace cantavo {
namespace {

// A dash splits the text where it stands apart from the words, so "well-known" and "-5" stay
// whole. Short questions are dropped while another segment follows: of three segments, "Are you
// there?" and "Who is this?" go and "It is me." remains.
TEST(WhisperDialogueTest, DashesAndMadeUpQuestions) {
    struct Case {
        std::string text;
        std::string cleaned;
        bool droppedQuestion;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"- How are you? - I'm fine, thank you.", "I'm fine, thank you.", true},
        {"God is good - all the time", "God is good all the time", false},
        {"a well-known verse", "a well-known verse", false},
        {"the temperature was -5 today", "the temperature was -5 today", false},
        {"- Are you there? - Who is this? - It is me.", "It is me.", true},
        {"- Amen. - What did he say?", "Amen. What did he say?", false},  // the last segment stays
        {"- Do you know what he said to them? - Yes.", "Do you know what he said to them? Yes.", false},
        {"-- Really? --  \tThe Lord is near.", "The Lord is near.", true},
        {"- ", "- ", false},  // dashes only: nothing to keep
        {"plain text", "plain text", false},
        {"", "", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(WhisperDialogue::clean(c.text), c.cleaned) << c.text;
        // True for a dropped question, not for any change: "God is good - all the time" loses its
        // dash and still gives false.
        EXPECT_EQ(WhisperDialogue::droppedQuestion(c.text), c.droppedQuestion) << c.text;
    }
}

// Sign-offs in English must fill the whole line, judged after descriptions between asterisks are
// gone: "Thanks for watching *applause*" ends up empty. Double spaces are closed up when something
// was removed; otherwise the text comes back unchanged.
TEST(WhisperNoiseTest, Strip) {
    struct Case {
        std::string text;
        std::string stripped;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"Thank you so much for watching the video!", ""},
        {"*music* Amen", "Amen"},
        {"Reviewer: Anonymous", ""},
        {"Obrigado por assistir.", ""},
        {"two  spaces,  nothing to remove", "two  spaces,  nothing to remove"},
        {"Let us pray. Translator: Jane Doe", "Let us pray."},
        {"translator: jane", "translator: jane"},  // the name must be capitalised
        {"Amen *laughs*  and  amen", "Amen and amen"},
        {"*a description far too long to be one, more than forty characters*", "*a description far too long to be one, more than forty characters*"},
        {"obrigadas, irmãos", "irmãos"},
        {"Desobrigado", "Desobrigado"},  // only whole words
        {"시청해 주셔서 감사합니다.", ""},
        {"구독과 좋아요 부탁드립니다!", ""},
        {"MBC 뉴스 홍길동입니다.", ""},
        {"Thanks for watching", ""},
        {"Thank you for watching, see you", "Thank you for watching, see you"},  // not the whole line
        {"Thanks for watching *applause*", ""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(WhisperNoise::strip(c.text), c.stripped) << c.text;
}

// The whole text must consist of stock phrases, one or several, in either letter case and with a
// straight or curly apostrophe. A further word, as in "Thank you Lord", or a question mark
// prevents the match.
TEST(WhisperNoiseTest, StockPhrase) {
    struct Case {
        std::string text;
        bool matches;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"감사합니다. 감사합니다!", true},
        {"THANK YOU", true},
        {"Thank you?", false},
        {"감사합니다 여러분", false},
        {"We’ll be right back.", true},
        {"we'll be right back - please subscribe", true},
        {"다음 영상에서 만나요~", true},
        {"고맙습니다", true},
        {"Thank you Lord", false},
        {"", false},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(WhisperNoise::stockPhrase().search(c.text), c.matches) << c.text;
}

}  // namespace
}  // namespace cantavo
