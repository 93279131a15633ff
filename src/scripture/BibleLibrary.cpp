#include "scripture/BibleLibrary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "core/CodePoints.h"
#include "core/Folders.h"
#include "core/Regex.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "log/SessionLog.h"

// The built-in Bible's database image (BuiltInBible.cpp, made at build time).
extern "C" const char cantavo_builtin_bible_start[];
extern "C" const char cantavo_builtin_bible_end[];

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRangeSql =
    "SELECT verse, btext FROM Bible WHERE book = ?1 AND chapter = ?2 AND verse BETWEEN ?3 AND ?4 ORDER BY verse";
constexpr const char* kCountSql = "SELECT MAX(verse) FROM Bible WHERE book = ?1 AND chapter = ?2";
constexpr const char* kSampleSql = "SELECT btext FROM Bible LIMIT 30";

constexpr const char* kCouldNotOpen = "could not be opened";
constexpr const char* kNotABible = "not a Bible file this app can read";
constexpr const char* kNoVerses = "no verses in it";

// No chapter has more verses than a three-digit verse number can name; a larger count in a file
// is not believed (it would have every caller walk billions of verses).
constexpr sqlite3_int64 kMostVerses = 999;

// The "file:" URI of a path, every byte but unreserved ones and "/" percent-encoded, so that no
// character of a file name ("?", "#", "%") can change what the URI says.
std::string fileUri(const fs::path& path) { return "file://" + text::percentEncodedPath(fs::absolute(path).string()); }

// A database file is outside input: no schema-defined SQL runs with trust, no view or trigger runs
// at all, and no statement may change the file even through a crafted schema.
void harden(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
}

std::string_view columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// The path with the user's home folder written "~".
std::string shortPath(const fs::path& path) {
    std::string home = folders::home().string();
    std::string p = path.string();
    if (!home.empty() && (p == home || p.starts_with(home + "/"))) return "~" + p.substr(home.size());
    return p;
}

std::string nfcStem(const fs::path& file) { return text::nfc(file.stem().string()); }

bool isBibleFile(const fs::path& entry) { return text::lowercased(entry.extension().string()) == ".bdb"; }

// The markup patterns of stored verse texts, in the order they apply.
struct Markup {
    Regex::Options options(bool caseInsensitive) const { return {caseInsensitive, Regex::kOutsideTimeLimit}; }
    // A note: everything from the first "→" to the end, with a line break just before it.
    Regex notes{R"re((?s)(?:<br\s*/?>\s*)?→.*$)re", options(true)};
    // Superscript footnote markers with their content.
    Regex footnote{R"re(<sup>.*?</sup>)re", options(true)};
    // A bold label of up to 20 characters alone between line breaks (or at an end); the break stays.
    Regex speaker{R"re((^|<br\s*/?>)\s*<b>[^<]{1,20}</b>\s*(?=<br\s*/?>|$))re", options(true)};
    Regex lineBreak{R"re(<br\s*/?>)re", options(true)};
    Regex tag{R"re(<[^>]*>)re", options(false)};
    // A bracketed heading at the start.
    Regex heading{R"re(^\s*\[[^\]]*\]\s*)re", options(false)};
};

const Markup& markup() {
    static const Markup patterns;
    return patterns;
}

// Whether the text has anything the markup patterns look for: "<", "[" or "→".
bool mayHaveMarkup(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<' || c == '[') return true;
        if (c == '\xE2' && text.substr(i, 3) == "→") return true;
    }
    return false;
}

}  // namespace

// ---- Versions

struct BibleLibrary::Version::Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* count = nullptr;

    explicit Connection(sqlite3* database) : db(database) {}
    ~Connection() {
        sqlite3_finalize(range);
        sqlite3_finalize(count);
        sqlite3_close(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

BibleLibrary::Version::Version(std::string name, Language language, std::unique_ptr<Connection> connection)
    : name_(std::move(name)), language_(language), connection_(std::move(connection)) {}

BibleLibrary::Version::~Version() = default;

std::string_view BibleLibrary::text(Language language) { return language == Language::korean ? "Korean" : "English"; }

std::vector<fs::path> BibleLibrary::folders(const std::optional<fs::path>& base,
                                            const std::optional<std::string>& group) {
    fs::path root = base ? *base : folders::documents();
    std::vector<fs::path> out;
    if (group) out.push_back(root / *group / "Bibles");
    out.push_back(root / "Bibles");
    return out;
}

std::vector<fs::path> BibleLibrary::files(const std::vector<fs::path>& folders) {
    std::vector<fs::path> out;
    std::set<std::string> taken;
    for (const auto& folder : folders) {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (isBibleFile(it->path())) found.push_back(it->path());
        std::vector<std::pair<std::string, fs::path>> named;
        for (auto& file : found) named.emplace_back(nfcStem(file), std::move(file));
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [name, file] : named)
            if (taken.insert(name).second) out.push_back(std::move(file));
    }
    return out;
}

BibleLibrary::BibleLibrary(const std::vector<fs::path>& folders, std::optional<std::string_view> bundled, Log log)
    : log_(std::move(log)) {
    if (!log_)
        log_ = [](const std::string& line) { SessionLog::shared().write(line, std::chrono::system_clock::now()); };
    std::vector<fs::path> found = files(folders);
    if (found.empty()) {
        std::string where;
        for (const auto& folder : folders) where += (where.empty() ? "" : " or ") + shortPath(folder);
        log_("Bible Lookup: no Bible files in " + where);
    }
    for (const auto& file : found) open(file);
    bool korean = std::any_of(versions_.begin(), versions_.end(),
                              [](const auto& v) { return v->language() == Language::korean; });
    bool english = std::any_of(versions_.begin(), versions_.end(),
                               [](const auto& v) { return v->language() == Language::english; });
    if (korean && !english) openBuiltIn(bundled);
}

BibleLibrary::~BibleLibrary() = default;

void BibleLibrary::open(const fs::path& file) {
    auto skip = [&](const std::string& reason) {
        log_("Bible Lookup: " + file.filename().string() + " skipped (" + reason + ")");
    };
    sqlite3* db = nullptr;
    // Read only and immutable: SQLite takes no file locks and assumes the file does not change.
    std::string uri = fileUri(file) + "?mode=ro&immutable=1";
    int opened =
        sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK || !db) {
        sqlite3_close(db);
        return skip(kCouldNotOpen);
    }
    harden(db);
    std::string reason;
    auto version = finish(std::make_unique<Version::Connection>(db), nfcStem(file), reason);
    if (!version) return skip(reason);
    versions_.push_back(std::move(version));
}

void BibleLibrary::openBuiltIn(std::optional<std::string_view> bundled) {
    std::optional<std::string_view> bytes = bundled ? bundled : embeddedData();
    if (!bytes) return;
    auto skip = [&](const std::string& reason) {
        log_("Bible Lookup: built-in English Bible skipped (" + reason + ")");
    };
    // An SQLite database image: the header string, a page size of at least 512 (1 stands for
    // 65,536), a page count that is not 0, and no more pages than the bytes hold.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    if (bytes->size() < 100 || std::memcmp(b, "SQLite format 3", 16) != 0) return skip(kNotABible);
    std::uint64_t pageSize = (std::uint64_t{b[16]} << 8) | b[17];
    if (pageSize == 1) pageSize = 65536;
    std::uint64_t pageCount =
        (std::uint64_t{b[28]} << 24) | (std::uint64_t{b[29]} << 16) | (std::uint64_t{b[30]} << 8) | b[31];
    std::uint64_t size = pageSize * pageCount;
    if (pageSize < 512 || pageCount == 0 || size > bytes->size()) return skip(kNotABible);

    // SQLite gets a private in-memory copy, which it frees when the connection closes.
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(size));
    if (!buffer) return skip(kCouldNotOpen);
    std::memcpy(buffer, b, size);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK || !db) {
        sqlite3_free(buffer);
        sqlite3_close(db);
        return skip(kCouldNotOpen);
    }
    harden(db);
    auto length = static_cast<sqlite3_int64>(size);
    if (sqlite3_deserialize(db, "main", buffer, length, length,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
        sqlite3_close(db);  // the buffer is freed by the failed call
        return skip(kNotABible);
    }
    std::string reason;
    auto version = finish(std::make_unique<Version::Connection>(db), std::string(kBuiltInName), reason);
    if (!version) return skip(reason);
    versions_.push_back(std::move(version));
    log_("Bible Lookup: no English Bible file; using " + versions_.back()->name());
}

std::unique_ptr<BibleLibrary::Version> BibleLibrary::finish(std::unique_ptr<Version::Connection> connection,
                                                            std::string name, std::string& reason) {
    sqlite3_stmt* sample = nullptr;
    bool prepared = sqlite3_prepare_v2(connection->db, kRangeSql, -1, &connection->range, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(connection->db, kCountSql, -1, &connection->count, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(connection->db, kSampleSql, -1, &sample, nullptr) == SQLITE_OK;
    if (!prepared) {
        sqlite3_finalize(sample);
        reason = kNotABible;
        return nullptr;
    }
    // The language of the first texts as stored: Hangul syllables against ASCII letters.
    std::size_t korean = 0;
    std::size_t english = 0;
    while (sqlite3_step(sample) == SQLITE_ROW) {
        if (sqlite3_column_type(sample, 0) == SQLITE_NULL) continue;
        codepoints::forEach(columnText(sample, 0), [&](std::int32_t c, std::size_t, std::size_t) {
            if (codepoints::isHangulSyllable(c)) ++korean;
            else if (c >= 0 && c < 128 && std::isalpha(c)) ++english;
        });
    }
    sqlite3_finalize(sample);
    if (korean == 0 && english == 0) {
        reason = kNoVerses;
        return nullptr;
    }
    Language language = english >= korean ? Language::english : Language::korean;
    return std::unique_ptr<Version>(new Version(std::move(name), language, std::move(connection)));
}

// ---- Look-ups

std::vector<BibleLibrary::Verse> BibleLibrary::verses(const Version& version, int book, int chapter,
                                                      VerseRange range) const {
    std::lock_guard guard(lock_);
    sqlite3_stmt* statement = version.connection_->range;
    sqlite3_reset(statement);
    sqlite3_bind_int(statement, 1, book);
    sqlite3_bind_int(statement, 2, chapter);
    sqlite3_bind_int(statement, 3, range.lower);
    sqlite3_bind_int(statement, 4, range.upper);
    std::vector<Verse> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 1) == SQLITE_NULL) continue;
        // A file whose verse column holds text or reals may answer rows outside the range.
        sqlite3_int64 verse = sqlite3_column_int64(statement, 0);
        if (verse < range.lower || verse > range.upper) continue;
        // Rows come in verse order, so a number not above the last one answered is a further row of
        // that verse (or a real number or a text read as it): only the first answers, and the
        // answer stays in ascending order whatever the file's column types.
        if (!out.empty() && verse <= out.back().verse) continue;
        std::string text = clean(columnText(statement, 1));
        if (text.empty()) continue;
        out.push_back({static_cast<int>(verse), std::move(text)});
    }
    sqlite3_reset(statement);
    return out;
}

int BibleLibrary::verseCount(int book, int chapter) const {
    std::lock_guard guard(lock_);
    sqlite3_int64 most = 0;
    for (const auto& version : versions_) {
        sqlite3_stmt* statement = version->connection_->count;
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, book);
        sqlite3_bind_int(statement, 2, chapter);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            sqlite3_int64 count = sqlite3_column_int64(statement, 0);  // a NULL maximum reads as 0
            if (count > 0 && count <= kMostVerses) most = std::max(most, count);
        }
        sqlite3_reset(statement);
    }
    return static_cast<int>(most);
}

const BibleLibrary::Version* BibleLibrary::version(Language language, const std::optional<std::string>& name) const {
    const Version* first = nullptr;
    for (const auto& version : versions_) {
        if (version->language() != language) continue;
        if (name && version->name() == *name) return version.get();
        if (!first) first = version.get();
    }
    return first;
}

std::vector<const BibleLibrary::Version*> BibleLibrary::korean() const {
    std::vector<const Version*> out;
    for (const auto& version : versions_)
        if (version->language() == Language::korean) out.push_back(version.get());
    return out;
}

std::string BibleLibrary::summary() const {
    if (versions_.empty()) return "none";
    std::string out;
    for (const auto& version : versions_) {
        if (!out.empty()) out += ", ";
        out += version->name() + " (" + std::string(text(version->language())) + ")";
    }
    return out;
}

std::string BibleLibrary::clean(std::string_view stored) {
    std::string text = text::validUtf8(stored);
    if (mayHaveMarkup(text)) {
        const Markup& m = markup();
        try {
            text = m.notes.replaceAll(text, "");
            text = m.footnote.replaceAll(text, "");
            text = m.speaker.replaceAll(text, "$1");
            text = m.lineBreak.replaceAll(text, " ");
            text = m.tag.replaceAll(text, "");
            text = m.heading.replaceAll(text, "");
        } catch (const Regex::TimedOut&) {
            return {};  // markup that cannot be read in time: the verse is treated as empty
        }
    }
    return text::collapsedWhiteSpace(text);
}

std::string_view BibleLibrary::builtInImage() {
    return {cantavo_builtin_bible_start,
            static_cast<std::size_t>(cantavo_builtin_bible_end - cantavo_builtin_bible_start)};
}

std::optional<std::string_view> BibleLibrary::embeddedData() {
    // Only the application itself uses the built-in Bible; a test or tool gives its own bytes.
    if (std::string_view(program_invocation_short_name) != "cantavo") return std::nullopt;
    std::string_view image = builtInImage();
    if (image.empty()) return std::nullopt;
    return image;
}

// ---- Settings

namespace BibleLookupSetting {

bool load(const Settings& settings) { return settings.boolValue("bibleLookup", true); }

std::string versionKey(BibleLibrary::Language language, const std::optional<std::string>& group) {
    std::string key = language == BibleLibrary::Language::english ? "bibleShown.en" : "bibleShown.ko";
    return group ? Settings::groupKey(key, *group) : key;
}

}  // namespace BibleLookupSetting

}  // namespace cantavo
