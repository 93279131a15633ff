/*
 * Turns the record of a caption's making into short English notes. Both methods only read the
 * result, so they can be called at any time and as often as needed.
 */
#include "pipeline/translation/CaptionResult.h"

namespace cantavo {

std::string CaptionResult::Timing::description() const {
    return "prompt " + std::to_string(promptCharacters) + " chars, " + std::to_string(contextLines) +
           " context lines, output " + std::to_string(outputCharacters) + " chars, first pass " +
           std::to_string(firstPassMilliseconds) + " ms";
}

std::vector<std::string> CaptionResult::retryNotes() const {
    std::vector<std::string> notes;
    for (Retry retry : retries) {
        // There is no default branch: a value added to Retry without a case here would yield no
        // note, and the notes would no longer match the retries one for one.
        switch (retry) {
            case Retry::incomplete: notes.emplace_back("completeness retry"); break;
            case Retry::contextLeak:
                // The leak note is one per result, so two context-leak retries would show the same
                // text.
                notes.push_back(leakNote ? "context-leak retry: " + *leakNote : "context-leak retry");
                break;
            case Retry::untranslated: notes.emplace_back("untranslated-text retry"); break;
            case Retry::borrowed: notes.emplace_back("borrowed-context retry"); break;
            case Retry::bookName: notes.emplace_back("book-name retry"); break;
            case Retry::reference: notes.emplace_back("reference retry"); break;
            case Retry::verseNumber: notes.emplace_back("verse number removed"); break;
            case Retry::inventedVerse: notes.emplace_back("invented-verse retry"); break;
        }
    }
    return notes;
}

}  // namespace cantavo
