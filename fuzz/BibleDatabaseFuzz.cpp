// A Bible database file as the library opens it from the Bibles folder: every version it gives is
// read through the three lookups, and a recogniser over it hears a line that names, quotes and
// reads a verse, so that what a hostile file holds reaches every place its texts go.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"

using namespace cantavo;

namespace {

void checkVerses(const std::vector<BibleLibrary::Verse>& verses, VerseRange range) {
    int last = 0;
    for (const auto& verse : verses) {
        if (verse.verse < range.lower || verse.verse > range.upper) fuzz::broken("a verse outside the range asked for");
        if (verse.verse <= last) fuzz::broken("verses not in ascending order");
        if (verse.text.empty()) fuzz::broken("a verse without text");
        if (!text::isValidUtf8(verse.text)) fuzz::broken("a verse text that is not valid UTF-8");
        last = verse.verse;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFile("Bibles/Fuzz.bdb", fuzz::bytesOf(data, size));
    auto library = std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{file.parent_path()},
                                                        std::nullopt, [](const std::string&) {});
    for (const auto& version : library->versions()) {
        for (int book : {1, 19, 43}) {
            for (int chapter : {1, 3, 119}) {
                if (library->verseCount(book, chapter) < 0) fuzz::broken("a negative verse count");
                checkVerses(library->verses(*version, book, chapter, {1, 300}), {1, 300});
            }
        }
        checkVerses(library->verses(*version, 43, 3, {16, 18}), {16, 18});
    }
    if (library->versions().empty()) return 0;

    static const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    HeardScripture bible(library, true, std::nullopt, std::nullopt, false, pack, [](const std::string& line) {
        if (!text::isValidUtf8(line)) fuzz::broken("a log line that is not valid UTF-8");
    });
    for (const char* line : {"요한복음 3장 16절 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니",
                             "John 3:16 For God so loved the world", "시편 119편", "17절"}) {
        for (const auto& mention : bible.hear(line, 0, {}, std::nullopt, {})) {
            if (mention.korean && !text::isValidUtf8(*mention.korean))
                fuzz::broken("a mention text that is not valid UTF-8");
            if (mention.english && !text::isValidUtf8(*mention.english))
                fuzz::broken("a mention text that is not valid UTF-8");
        }
        bible.match(line);
        bible.matchEnglish(line);
    }
    return 0;
}
