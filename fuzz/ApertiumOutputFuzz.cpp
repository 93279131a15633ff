// What comes out of an Apertium pipeline, and the mode command lines it is started from, on any
// bytes: nothing may fail, captions are valid UTF-8, an answer is found only behind its own
// marker, and a mode line gives argument lists of programs or nothing.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "platform/apertium/ApertiumText.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(fuzz::bytesOf(data, size));

    const std::string caption = ApertiumText::plain(bytes);
    if (!text::isValidUtf8(caption)) fuzz::broken("a caption that is not valid UTF-8");
    if (caption.size() > 3 * size) fuzz::broken("a caption far longer than the output");

    const std::string escaped = ApertiumText::escaped(bytes);
    if (escaped.find('\0') != std::string::npos || escaped.find('\n') != std::string::npos) {
        fuzz::broken("an escaped line that holds a null or a line break");
    }

    ApertiumText::Segments segments;
    std::size_t nulls = 0;
    for (char c : bytes) nulls += c == '\0';
    const auto pieces = segments.add(bytes);
    if (pieces.size() != nulls) fuzz::broken("a segment count that is not the null count");
    for (const auto& piece : pieces) {
        if (auto answer = ApertiumText::answer(piece, 7)) {
            if (!piece.starts_with(ApertiumText::marker(7))) fuzz::broken("an answer without its marker");
            if (!text::isValidUtf8(*answer)) fuzz::broken("an answer that is not valid UTF-8");
        }
    }

    if (auto stages = ApertiumText::stages(bytes, "-n")) {
        if (stages->empty()) fuzz::broken("a mode of no programs");
        for (const auto& stage : *stages) {
            if (stage.empty() || stage[0].empty()) fuzz::broken("a program without a name");
        }
    }
    return 0;
}
