// A Bible database file in the user's Bibles folder, as scripture lookup opens and reads it: the
// file opens as a version or is skipped with a line for the log, and look-ups on a version answer
// cleaned verses of the range asked for.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "scripture/BibleLibrary.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        auto path = fuzz::scratchFolder() / "Bibles";
        std::filesystem::create_directories(path);
        return path;
    }();
    fuzz::scratchFile("Bibles/Fuzz.bdb", fuzz::bytesOf(data, size));

    std::size_t lines = 0;
    // No built-in Bible: a Korean version read here opens nothing besides.
    const BibleLibrary library({folder}, std::string_view{}, [&](const std::string&) { ++lines; });
    if (library.versions().empty() && lines == 0) fuzz::broken("a file neither opened nor skipped");
    for (const auto& version : library.versions()) {
        for (auto [book, chapter] : {std::pair{1, 1}, std::pair{19, 119}, std::pair{43, 3}, std::pair{66, 22}}) {
            const int count = library.verseCount(book, chapter);
            if (count < 0 || count > 999) fuzz::broken("a verse count out of range");
            const VerseRange range{1, 176};
            for (const auto& verse : library.verses(*version, book, chapter, range)) {
                if (!range.contains(verse.verse)) fuzz::broken("a verse outside the range asked for");
                if (verse.text.empty() || !text::isValidUtf8(verse.text)) fuzz::broken("a verse text empty or not UTF-8");
            }
        }
    }
    library.summary();
    return 0;
}
