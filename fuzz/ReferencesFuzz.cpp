// Bible references in recognised speech and in what the operator types, as scripture lookup finds
// them: any bytes give references whose books, chapters and verses are in range, or none.
#include <optional>
#include <string>

#include "FuzzTarget.h"
#include "language/LanguagePack.h"
#include "scripture/BibleQueue.h"
#include "scripture/BookGuess.h"
#include "scripture/PrayerEnding.h"
#include "scripture/SpokenReference.h"

using namespace cantavo;

namespace {

// Runs each input as plain text through the reference finders and holds each reference they give
// to this check. An empty result passes, since most bytes name no passage. The live search, the
// book at the end and the typed reference are tried independently, sharing only the text and the
// chapter counts.
void check(const SpokenReference& reference) {
    if (reference.books.empty()) fuzz::broken("a reference without a book");
    for (int book : reference.books) {
        if (book < 1 || book > 66) fuzz::broken("a book number out of range");
    }
    if (reference.chapter < 1) fuzz::broken("a chapter below 1");
    if (reference.verses) {
        if (reference.verses->lower < 1) fuzz::broken("a verse below 1");
        if (reference.verses->count() > 40) fuzz::broken("more than 40 verses");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    const SpokenReference::Place place{{43}, 3, true};
    // The length picks the carried value without using up input: 4 bytes pass 19, 5 bytes pass
    // none.
    const std::optional<int> carried = size % 2 == 0 ? std::optional<int>(19) : std::nullopt;
    // Static, so the pack is opened for the first input and its counts serve the later ones.
    static const BibleBooks::ChapterCounts counts = LanguagePack::openBuiltIn().chapterCounts;
    // The same text is searched without a current place, then with one.
    for (const auto& current : {std::optional<SpokenReference::Place>{}, std::optional(place)}) {
        for (const auto& reference : SpokenReferences::find(text, current, carried, counts)) check(reference);
    }
    if (auto book = SpokenReferences::bookAtEnd(text); book && (*book < 1 || *book > 66))
        fuzz::broken("a book at the end out of range");
    if (auto typed = BibleQueue::typedReference(text, counts)) check(*typed);

    // These results are not checked: from here on the calls only have to return.
    const auto books = BookGuess::books(text, counts);
    BookGuess::dropUnexplained(std::string(text), books, std::string(text), counts);
    PrayerEnding::ends(text);
    PrayerEnding::namesBookAndVerse(text, counts);
    return 0;
}
