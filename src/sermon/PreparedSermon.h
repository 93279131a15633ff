#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"
#include "scripture/BibleBooks.h"
#include "scripture/VerseMatching.h"

namespace cantavo {

class LanguagePack;
struct SermonPrep;

// What live captioning takes from a sermon prep: the sermon's topic, the names of the service
// passages, the recognition terms, the term translations written into the notes, the service verses
// with their Korean and English wording, the numbered points and the English words of Korean notes.
// Derived by make() from the prep and the language pack, never edited or stored; every holder (the
// controller, the transcript corrector, the caption translator) keeps its own copy.
struct PreparedSermon {
    // A term translation from the notes: the Korean term and "term = translation".
    struct TermNote {
        std::string term;
        std::string note;
    };
    // The labelled lines of the notes.
    struct Labels {
        std::optional<std::string> title;
        std::optional<std::string> passage;
        std::optional<std::string> preacher;
    };
    // The quoted-verse match of the Bible lookup's loaded passages for a line (the scripture
    // recogniser's match); empty when Bible lookup is off.
    using BibleMatch = std::function<std::optional<VerseMatch>(const std::string& line)>;

    std::optional<std::string> topic;   // at most 120 characters
    std::vector<std::string> passages;  // "요한복음 3:16-18"
    std::vector<std::string> terms;     // distinct, in order of first appearance
    std::vector<TermNote> termNotes;
    std::vector<PreparedVerse> verses;
    std::vector<std::string> points;        // "2. 믿음의 순종"; at most 12
    std::vector<std::string> englishWords;  // of mostly Korean notes

    // A topic or any non-empty list.
    bool hasContent() const;
    // Field by field; term notes compared as "term=note" texts.
    bool operator==(const PreparedSermon& other) const;

    // Derives the prepared sermon of a prep with the pack's notes. The English words leave room
    // for the vocabulary of the pack in use, the one the recognizer is given them with.
    static PreparedSermon make(const SermonPrep& prep, const LanguagePack& pack, const LanguagePack& inUse);
    // The same with the notes of the pack in use.
    static PreparedSermon make(const SermonPrep& prep, const LanguagePack& pack) { return make(prep, pack, pack); }
    // "topic “…”; passages …; 3 verses (English for 3); 12 terms; 2 translations; 3 points" (the
    // parts that apply; empty when none does).
    std::string summary() const;

    // --- Translation notes ---

    // The notes block the caption translator adds to its prompt for a line; none when there is
    // nothing to say. `counts`: the chapter counts of the language pack in use, which the verse
    // matches read references with (here and below).
    std::optional<std::string> promptNotes(const std::string& line, const BibleMatch& bible,
                                           const BibleBooks::ChapterCounts& counts) const;
    // The hint for a line that names a chapter of a two-volume book by its stem only, when the
    // service passages say which volume ("사무엘 here is 사무엘하, 2 Samuel: the passage of this service").
    std::optional<std::string> volumeNote(const std::string& line) const;
    // A whole-verse reading of the line that the translator may show instead of translating.
    std::optional<VerseMatch> wholeVerses(const std::string& line, const BibleMatch& bible,
                                          const BibleBooks::ChapterCounts& counts) const;

    // --- Report ---

    // The plain-text report of a saved prep: the findings, then the pasted texts in full.
    static std::string uploadText(const SermonPrep& prep, const PreparedSermon& prepared,
                                  const std::vector<std::string>& header, Date date);
    // The capitalised names of a text ("Nicodemus", "Mary-Magdalene"), each once, in order.
    static std::vector<std::string> englishNames(std::string_view text);

    // --- Steps of make() ---

    static Labels labeledFields(const std::vector<std::string>& lines);
    static std::optional<TermNote> termNote(std::string_view line);
    static std::optional<std::string> point(std::string_view line);
    // The English words of mostly Korean notes, at most 30 less the recognition vocabulary's size.
    static std::vector<std::string> findEnglishWords(std::string_view notes, std::size_t vocabularySize);

private:
    // The verse the line reads: the service verses, the Bible lookup, then the liturgy.
    std::optional<VerseMatch> readVerse(const std::string& line, const BibleMatch& bible,
                                        const BibleBooks::ChapterCounts& counts) const;
};

}  // namespace cantavo
