// A heard line read against the passages of a pasted sermon prep, as the transcript corrector hears
// the preacher read them: the input is the notes, the Korean passages, the English passages and the
// heard line, cut at the first three form feeds. The corrector is given no rules of its own, so only
// a reading changes the line: the caption is valid UTF-8, a reading is logged in valid UTF-8, and a
// line that held words is never captioned as nothing.
#include <memory>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "language/TranscriptCorrector.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonScripture.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytesOf(data, size);
    SermonPrep prep;
    prep.notes = text::validUtf8(fuzz::takeField(input, '\f'));
    prep.scriptureKorean = text::validUtf8(fuzz::takeField(input, '\f'));
    prep.scriptureEnglish = text::validUtf8(fuzz::takeField(input, '\f'));
    const std::string heard = text::validUtf8(input);

    static const auto pack = std::make_shared<const LanguagePack>();
    TranscriptCorrector corrector(std::make_shared<SermonScripture>(nullptr, [](const std::string& line) {
        if (!text::isValidUtf8(line)) fuzz::broken("a log line that is not valid UTF-8");
    }));
    corrector.setPack(pack);
    corrector.prep = std::make_shared<const PreparedSermon>(PreparedSermon::make(prep, *pack));

    const std::string caption = corrector.correctLine(heard, 1).text;
    if (!text::isValidUtf8(caption)) fuzz::broken("a caption that is not valid UTF-8");
    if (text::trimmed(caption).empty() && !text::trimmed(heard).empty())
        fuzz::broken("a heard line captioned as nothing");
    return 0;
}
