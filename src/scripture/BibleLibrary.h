#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/VerseRange.h"

namespace cantavo {

class Settings;

// The Bible versions scripture lookup reads: the user's Bible database files (".bdb") in the
// documents folder and the English Bible carried in the executable.
//
// A Bible database is an SQLite 3 file with one table Bible(id INTEGER, book INTEGER,
// chapter INTEGER, verse INTEGER, btext VARCHAR): one row per verse, `book` the number 1 to 66 of
// BibleBooks::numbered(), `btext` the verse text in UTF-8, perhaps with markup (clean()). An index
// Bindex on (book, chapter, verse) serves the queries but is not required. The files are outside
// input: they are opened read only and immutable, in SQLite's defensive mode with views and
// triggers off, and only three fixed statements with bound parameters ever run on them. The
// program never writes one.
//
// A library is built on one thread and then only read: verses() and verseCount() may be called
// from several threads (they take the library's lock); the list of versions never changes.
class BibleLibrary {
public:
    enum class Language { korean, english };

    // One opened version. Its connection and statements live as long as the version.
    class Version {
    public:
        ~Version();
        Version(const Version&) = delete;
        Version& operator=(const Version&) = delete;

        // The file name without its extension, composed (NFC); "WEB" for the built-in Bible.
        const std::string& name() const { return name_; }
        Language language() const { return language_; }

    private:
        friend class BibleLibrary;
        struct Connection;
        Version(std::string name, Language language, std::unique_ptr<Connection> connection);
        std::string name_;
        Language language_;
        std::unique_ptr<Connection> connection_;
    };

    struct Verse {
        int verse = 0;
        std::string text;  // cleaned
        bool operator==(const Verse&) const = default;
    };

    using Log = std::function<void(const std::string&)>;

    // The version name of the built-in English Bible.
    static constexpr std::string_view kBuiltInName = "WEB";

    // "Korean" or "English".
    static std::string_view text(Language language);

    // The folders to search, in order: with a group folder name, "Bibles" inside that group's
    // folder inside `base`, then "Bibles" inside `base`; without, the latter alone. `base` defaults
    // to the application's documents folder.
    static std::vector<std::filesystem::path> folders(const std::optional<std::filesystem::path>& base,
                                                      const std::optional<std::string>& group);
    // The ".bdb" files of the folders (extension in any case), each folder sorted by name; a name
    // an earlier folder (or an earlier file) already has is skipped. A folder that cannot be listed
    // gives nothing.
    static std::vector<std::filesystem::path> files(const std::vector<std::filesystem::path>& folders);

    // Opens the files of the folders, then, when at least one Korean version and no English one
    // opened, the built-in English Bible (`bundled` database bytes instead of the built-in copy,
    // when given). Each line for the log goes to `log`; by default to the session log.
    explicit BibleLibrary(const std::vector<std::filesystem::path>& folders,
                          std::optional<std::string_view> bundled = std::nullopt, Log log = nullptr);
    ~BibleLibrary();
    BibleLibrary(const BibleLibrary&) = delete;
    BibleLibrary& operator=(const BibleLibrary&) = delete;

    // Group folder's files, then the shared folder's, each sorted by name; the built-in Bible last.
    const std::vector<std::unique_ptr<Version>>& versions() const { return versions_; }

    // The verses of the range that the version has, in ascending order, each once, with cleaned
    // texts; verses whose text is missing or cleans to nothing are left out. A verse a file holds in
    // more than one row (16 twice, or 16 and 16.5) is answered by its first row that gives a text.
    // A database error ends the read early.
    std::vector<Verse> verses(const Version& version, int book, int chapter, VerseRange range) const;
    // The largest verse number of the chapter over all versions; 0 when none has the chapter.
    int verseCount(int book, int chapter) const;
    // The version of the language with that name; without a name, or when none has it, the first
    // version of the language; nothing when the library has none of the language.
    const Version* version(Language language, const std::optional<std::string>& name) const;
    // The Korean versions, in library order.
    std::vector<const Version*> korean() const;
    // "none", or each version as "<name> (<Language>)", joined by ", ".
    std::string summary() const;

    // The text of a verse without markup: notes, footnote markers, speaker labels, line-break and
    // other tags, a bracketed heading at the start; white space collapsed and the ends trimmed.
    // Bytes that are not UTF-8 become U+FFFD.
    static std::string clean(std::string_view text);

    // The built-in English Bible's database image; nothing in a process that is not the
    // application (tests and tools pass the bytes themselves).
    static std::optional<std::string_view> embeddedData();
    // The database image carried in this binary, whatever the process.
    static std::string_view builtInImage();

private:
    void open(const std::filesystem::path& file);
    void openBuiltIn(std::optional<std::string_view> bundled);
    // Prepares the lookup statements and tells the language from the first texts: the version, or
    // nothing with the reason the database cannot serve.
    static std::unique_ptr<Version> finish(std::unique_ptr<Version::Connection> connection, std::string name,
                                           std::string& reason);

    std::vector<std::unique_ptr<Version>> versions_;
    mutable std::mutex lock_;
    Log log_;
};

// The two settings of Bible Lookup.
namespace BibleLookupSetting {

// Bible Lookup on or off ("bibleLookup"); true unless a flag says otherwise.
bool load(const Settings& settings);
// "bibleShown.en" or "bibleShown.ko", with "." and the group id appended when one is given.
std::string versionKey(BibleLibrary::Language language, const std::optional<std::string>& group);

}  // namespace BibleLookupSetting

}  // namespace cantavo
