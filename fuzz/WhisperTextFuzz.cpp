// Text a Whisper decode gives, as the Whisper recognizers filter it before the recognition stage
// sees it: stock phrases, repeats, loops and stutters. A decode can hold any bytes. Every filter
// answers, and keeps to valid UTF-8 where it was given valid UTF-8.
#include <algorithm>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageSplit.h"
#include "engines/WhisperRecognizer.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A decode is at most 224 tokens of one 30-second window, a few hundred bytes of text; finding
    // where a line starts to loop measures every word's tail, which is quadratic, so the filters
    // see no more than a decode can hold.
    const std::string decode(fuzz::bytesOf(data, std::min<std::size_t>(size, 4096)));
    const bool valid = text::isValidUtf8(decode);
    auto keeps = [&](const std::string& out, const char* what) {
        if (valid && !text::isValidUtf8(out)) fuzz::broken(std::string(what) + " made valid text invalid");
    };
    WhisperRecognizer::isMostlyLatin(decode);
    WhisperRecognizer::isHallucination(decode);
    if (WhisperRecognizer::compressionRatio(decode) < 0) fuzz::broken("a negative compression ratio");
    keeps(WhisperRecognizer::collapseRepeats(decode), "collapseRepeats");
    keeps(WhisperRecognizer::cutLoop(decode, 2.4), "cutLoop");
    keeps(WhisperRecognizer::cutStutter(decode), "cutStutter");
    LanguageSplit::repeats(decode);
    InterpreterSplit::isTooShortToTranslate(decode);
    return 0;
}
