#pragma once
// What the sermon prep panel and its editor need of the session controller: the stored prep and
// what was derived from it, Bible Lookup, and the Bible files with the wording shown per language.
// The session controller implements it; tests give a stand-in. Every member runs on the main
// executor.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "scripture/BibleLibrary.h"

namespace cantavo {

struct PreparedSermon;
struct SermonPrep;

class SermonPrepController {
public:
    // One Bible file of the library: its version name and language.
    struct BibleFile {
        std::string name;
        BibleLibrary::Language language = BibleLibrary::Language::korean;
        bool operator==(const BibleFile&) const = default;
    };

    virtual ~SermonPrepController() = default;

    // The stored prep. Assigning a different one stores it (per church group when one is active),
    // derives the prepared sermon again and applies it from the next caption line; an equal one
    // changes nothing.
    virtual const SermonPrep& sermonPrep() const = 0;
    virtual void setSermonPrep(const SermonPrep& prep) = 0;
    // What the stored prep yielded.
    virtual const PreparedSermon& preparedSermon() const = 0;

    // Bible Lookup on or off; stored, and applied to a running session.
    virtual bool bibleLookup() const = 0;
    virtual void setBibleLookup(bool on) = 0;
    // The Bible files of the library, in library order.
    virtual std::vector<BibleFile> bibleFiles() const = 0;
    // The names of the language's Bible files, in the order of bibleFiles().
    virtual std::vector<std::string> bibleNames(BibleLibrary::Language language) const = 0;
    // The version whose wording is shown for the language: the remembered choice while it is among
    // the names, else the first name; nothing without a file of the language.
    virtual std::optional<std::string> shownBible(BibleLibrary::Language language) const = 0;
    // Remembers the version shown for the language (per church group).
    virtual void showBible(const std::string& name, BibleLibrary::Language language) = 0;
    // Reads the Bible folders again, so that files added or removed since launch show up.
    virtual void refreshBibleFiles() = 0;

    // Calls `changed` after any of the values above changed, until the connection goes.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) = 0;
};

}  // namespace cantavo
