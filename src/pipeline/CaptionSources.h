#pragma once
#include <optional>
#include <string>

namespace cantavo {

class LanguagePack;
struct VerseMatch;

// A verse the caption translator may show in place of a translation: its reference, its texts
// and, for a match against a Bible, the version it was found in.
struct VerseText {
    std::string reference;               // "요한복음 3:16-18"
    std::string korean;                  // the verses' Korean text
    std::optional<std::string> english;  // none when a verse lacks its English text
    std::optional<std::string> source;   // the Bible version, for a match against a Bible
    bool operator==(const VerseText&) const = default;
};

// The verse finder of the session, as the caption translator asks it. Implementations guard their
// own state: the translator calls them from the translation queue.
class CaptionBible {
public:
    virtual ~CaptionBible() = default;
    // The loaded verses a Korean caption line reads, whole or in part, with their English text in
    // the version shown for English; none when Bible lookup is off or nothing reads well enough.
    virtual std::optional<VerseMatch> match(const std::string& line) const = 0;
    // The verses an English caption line reads, if any.
    virtual std::optional<VerseText> matchEnglish(const std::string& line) const = 0;
    // The name of the Bible version shown for English (the chosen one, else the first English one).
    virtual std::optional<std::string> englishVersion() const = 0;
};

// The session's prepared sermon, as the caption translator asks it.
class CaptionSermon {
public:
    virtual ~CaptionSermon() = default;
    // The sermon's notes for the translation prompt of this line; none when there are none. `pack`
    // is the translator's language pack, with whose chapter counts references are read.
    virtual std::optional<std::string> promptNotes(const std::string& line, const CaptionBible* bible,
                                                   const LanguagePack& pack) const = 0;
    // The verses the line reads whole: among the prepared verses, then through the verse finder
    // (when given), then among the built-in liturgy texts.
    virtual std::optional<VerseText> wholeVerses(const std::string& line, const CaptionBible* bible,
                                                 const LanguagePack& pack) const = 0;
};

}  // namespace cantavo
