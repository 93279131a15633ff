// Text a speech engine gives, as the recognition stage filters it before a caption is made: the
// Whisper filters, the interpreter split, the fragment merger and the automatic-language filter.
// A recogniser can give any bytes. Every filter answers, keeps to valid UTF-8 where it was given
// valid UTF-8, and the split loses nothing but white space.
#include <algorithm>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageSplit.h"
#include "engines/WhisperRecognizer.h"
#include "pipeline/FragmentMerger.h"
#include "pipeline/StickyAutoFilter.h"
#include "pipeline/WhisperDialogue.h"
#include "pipeline/WhisperNoise.h"

using namespace cantavo;

namespace {

std::string withoutWhiteSpace(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(fuzz::bytesOf(data, size));
    auto keeps = [](const std::string& in, const std::string& out, const char* what) {
        if (text::isValidUtf8(in) && !text::isValidUtf8(out)) fuzz::broken(std::string(what) + " made valid text invalid");
    };

    keeps(line, WhisperNoise::strip(WhisperDialogue::clean(line)), "the dialogue and noise filters");
    WhisperDialogue::droppedQuestion(line);
    // A Whisper decode is at most 224 tokens of one 30-second window, a few hundred bytes of text;
    // finding where such a line starts to loop measures every word's tail, which is quadratic, so
    // the Whisper steps see no more than a decode can hold.
    const std::string decode = line.substr(0, std::min<std::size_t>(line.size(), 4096));
    WhisperRecognizer::isMostlyLatin(decode);
    WhisperRecognizer::isHallucination(decode);
    if (WhisperRecognizer::compressionRatio(decode) < 0) fuzz::broken("a negative compression ratio");
    keeps(decode, WhisperRecognizer::collapseRepeats(decode), "collapseRepeats");
    keeps(decode, WhisperRecognizer::cutLoop(decode, 2.4), "cutLoop");
    keeps(decode, WhisperRecognizer::cutStutter(decode), "cutStutter");

    std::string joined;
    for (const auto& piece : InterpreterSplit::split(line)) joined += piece.text;
    if (withoutWhiteSpace(joined) != withoutWhiteSpace(line)) fuzz::broken("the interpreter split lost text");
    InterpreterSplit::isTooShortToTranslate(line);
    LanguageSplit::repeats(line);

    FragmentMerger merger{.holdsUnfinishedEnglish = size % 2 == 0};
    merger.commit(line);
    keeps(line, merger.display(line), "the merger's display");
    merger.commit(line);
    merger.advance(40'000, false);
    StickyAutoFilter filter;
    if (filter.process(line).lines.size() != 1) fuzz::broken("the automatic-language filter dropped a line");
    filter.process(line);
    return 0;
}
