#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scripture/BibleLibrary.h"
#include "scripture/VerseMatching.h"
#include "scripture/VerseRange.h"

namespace cantavo {

// The passages the scripture recogniser has loaded, in every version, with the versions chosen to
// be shown and the verses prepared for matching. Lines read aloud are matched against them on
// whatever queue asks (the transcript's recognition queue, the captions' translation queue) while
// the recogniser goes on hearing lines on its own queue, and a version may be chosen from a third.
//
// Its lock guards its own fields only. Nothing that takes another lock runs under it: the verses
// of a passage are read from the library before the passage is handed in, and the library's list
// of versions, which the preparation walks, never changes and takes no lock.
//
// What a match finds travels the other way too: the book being read, which the recogniser takes
// up before it hears its next line.
class LoadedVerses {
public:
    using Language = BibleLibrary::Language;

    // A loaded passage with its verses in every version.
    struct Passage {
        int book = 0;
        int chapter = 0;
        VerseRange verses;
        // Per Korean version, in library order: the verses of the range it has (book = the Korean name).
        std::vector<std::vector<PreparedVerse>> lists;
        // Per English version name: verse number to text.
        std::map<std::string, std::map<int, std::string>> english;
    };

    // The verses of all loaded passages as matching needs them, made whole after every change and
    // shared read-only, so that a match scores them without the lock.
    struct Prepared {
        // Per Korean version: the verses of all passages, newest passage first, each with the shown
        // English version's text.
        std::vector<std::vector<PreparedVerse>> lists;
        std::vector<std::vector<CharacterPairs>> pairs;  // per Korean version, per verse
        // Per English version, per verse of the shown Korean version's list: the English word pairs.
        std::vector<std::vector<WordPairs>> englishPairs;
        std::size_t koreanShown = 0;  // the shown Korean version's index among the Korean versions
        std::optional<std::string> koreanShownName;
    };

    // Where a loaded passage lies.
    struct Place {
        int book = 0;
        int chapter = 0;
        VerseRange verses;
    };

    // The first verse of a reading a match found: its book being read.
    struct Reading {
        int book = 0;
        int chapter = 0;
        bool operator==(const Reading&) const = default;
    };

    // Nothing loaded; `korean` and `english` are the chosen version names (none: the first version
    // of the language).
    LoadedVerses(std::shared_ptr<const BibleLibrary> library, std::optional<std::string> korean,
                 std::optional<std::string> english);
    LoadedVerses(const LoadedVerses&) = delete;
    LoadedVerses& operator=(const LoadedVerses&) = delete;

    // The version shown for a language: the chosen one, else the first of the language.
    const BibleLibrary::Version* shown(Language language) const;
    std::optional<std::string> shownName(Language language) const;
    // Chooses the version of a language and prepares the loaded verses in it.
    void choose(Language language, const std::string& name);

    // Moves the loaded passage of the chapter that holds the named verses to the front; false when
    // none holds them.
    bool bringForward(int book, int chapter, VerseRange named);
    // A passage newly loaded, in front; the oldest beyond four are forgotten.
    void add(Passage passage);
    // Where the loaded passages lie, newest first.
    std::vector<Place> places() const;
    // The loaded verses as matching needs them.
    std::shared_ptr<const Prepared> prepared() const;

    // A reading a match found, for the recogniser; and the readings found since it last asked, in
    // the order they were found.
    void noteReading(Reading reading);
    std::vector<Reading> takeReadings();

private:
    // With the lock held.
    const BibleLibrary::Version* shownLocked(Language language) const;
    void rebuild();

    const std::shared_ptr<const BibleLibrary> library_;
    mutable std::mutex lock_;
    std::map<Language, std::string> chosen_;
    std::vector<Passage> passages_;  // newest first, at most 4
    std::shared_ptr<const Prepared> prepared_;
    std::vector<Reading> readings_;
};

}  // namespace cantavo
