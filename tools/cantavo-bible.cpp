// Builds the English Bible carried in the executable: reads a SWORD Bible module (Debian's
// World English Bible) and writes a Bible database of the application's own format.
//
//   cantavo-bible --sword <library folder> --module <name> --out <file.bdb>
//
// The database has one table Bible(id, book, chapter, verse, btext) with one row per verse of the
// 66 books in canonical Protestant order (book 1 Genesis to 66 Revelation), ids 1, 2, 3 ... in
// book, chapter and verse order, and the index Bindex on (book, chapter, verse). Every verse of
// the module's versification gets a row; a verse the edition leaves out gets an empty text. The
// texts are plain: the module's OSIS markup, notes, headings and speaker labels are removed.
#include <sqlite3.h>

#include <swmgr.h>
#include <swmodule.h>
#include <versekey.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The OSIS names of the 66 books, in canonical Protestant order.
constexpr std::array<const char*, 66> kBooks = {
    "Gen",   "Exod", "Lev",  "Num",  "Deut", "Josh", "Judg",  "Ruth",   "1Sam",   "2Sam",  "1Kgs",
    "2Kgs",  "1Chr", "2Chr", "Ezra", "Neh",  "Esth", "Job",   "Ps",     "Prov",   "Eccl",  "Song",
    "Isa",   "Jer",  "Lam",  "Ezek", "Dan",  "Hos",  "Joel",  "Amos",   "Obad",   "Jonah", "Mic",
    "Nah",   "Hab",  "Zeph", "Hag",  "Zech", "Mal",  "Matt",  "Mark",   "Luke",   "John",  "Acts",
    "Rom",   "1Cor", "2Cor", "Gal",  "Eph",  "Phil", "Col",   "1Thess", "2Thess", "1Tim",  "2Tim",
    "Titus", "Phlm", "Heb",  "Jas",  "1Pet", "2Pet", "1John", "2John",  "3John",  "Jude",  "Rev"};

int bookNumber(const char* osis) {
    for (std::size_t i = 0; i < kBooks.size(); ++i)
        if (std::strcmp(kBooks[i], osis) == 0) return static_cast<int>(i) + 1;
    return 0;
}

// ---- OSIS markup to plain text

struct Tag {
    std::string name;  // without "/" ("w", "note", "div")
    bool closing = false;
    bool selfClosing = false;
    std::string_view body;  // the text between "<" and ">"
};

Tag readTag(std::string_view body) {
    Tag tag;
    tag.body = body;
    std::size_t i = 0;
    if (i < body.size() && body[i] == '/') {
        tag.closing = true;
        ++i;
    }
    std::size_t start = i;
    while (i < body.size() && body[i] != ' ' && body[i] != '/' && body[i] != '\t' && body[i] != '\n') ++i;
    tag.name = std::string(body.substr(start, i - start));
    tag.selfClosing = !body.empty() && body.back() == '/';
    return tag;
}

bool hasAttribute(std::string_view body, std::string_view attribute) {
    return body.find(attribute) != std::string_view::npos;
}

// Whether a UTF-8 text begins with a letter or digit: what a removed note must not glue
// to the word before it. Punctuation (ASCII, and the general punctuation block of dashes and
// quotation marks) is not.
bool beginsWord(std::string_view text) {
    if (text.empty()) return false;
    auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return std::isalnum(c) != 0;
    // U+2000 to U+206F: E2 80 80 to E2 81 AF.
    if (c == 0xE2 && text.size() >= 2) {
        auto c1 = static_cast<unsigned char>(text[1]);
        if (c1 == 0x80 || c1 == 0x81) return false;
    }
    return true;
}

void appendEntity(std::string& out, std::string_view entity) {
    if (entity == "amp") out += '&';
    else if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else throw std::runtime_error("unknown entity &" + std::string(entity) + ";");
}

// The plain text of one verse entry of an OSIS module.
std::string plainText(std::string_view osis) {
    std::string out;
    int hidden = 0;         // depth inside notes, headings and speaker labels
    bool preVerse = false;  // inside the heading material a verse entry carries before its text
    bool noteGap = false;   // a note was just removed here
    std::size_t i = 0;
    while (i < osis.size()) {
        char c = osis[i];
        if (c == '<') {
            std::size_t end = osis.find('>', i);
            if (end == std::string_view::npos) throw std::runtime_error("unclosed tag");
            Tag tag = readTag(osis.substr(i + 1, end - i - 1));
            i = end + 1;
            if (tag.name == "note" || tag.name == "title" || tag.name == "speaker") {
                if (tag.selfClosing) continue;
                if (tag.closing) {
                    --hidden;
                    if (tag.name == "note" && hidden == 0) noteGap = true;
                } else {
                    ++hidden;
                }
                continue;
            }
            if (tag.name == "div" && hasAttribute(tag.body, "x-preverse")) {
                if (hasAttribute(tag.body, "sID=")) preVerse = true;
                if (hasAttribute(tag.body, "eID=")) preVerse = false;
                continue;
            }
            // Line, line-group, paragraph and division marks stand between words.
            if (tag.name == "l" || tag.name == "lg" || tag.name == "lb" || tag.name == "div" || tag.name == "p")
                out += ' ';
            continue;
        }
        if (hidden > 0 || preVerse) {
            std::size_t next = osis.find('<', i);
            i = next == std::string_view::npos ? osis.size() : next;
            continue;
        }
        std::string piece;
        if (c == '&') {
            std::size_t semi = osis.find(';', i);
            if (semi == std::string_view::npos) throw std::runtime_error("unclosed entity");
            appendEntity(piece, osis.substr(i + 1, semi - i - 1));
            i = semi + 1;
        } else {
            std::size_t next = osis.find_first_of("<&", i);
            if (next == std::string_view::npos) next = osis.size();
            piece = osis.substr(i, next - i);
            i = next;
        }
        if (noteGap) {
            // Notes in the module sometimes stand between two words with no space around them.
            if (!out.empty() && out.back() != ' ' && beginsWord(piece)) out += ' ';
            noteGap = false;
        }
        out += piece;
    }
    if (hidden != 0) throw std::runtime_error("unbalanced note, heading or speaker label");
    // One space between words, none at the ends.
    std::string plain;
    bool space = false;
    for (char ch : out) {
        if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
            space = !plain.empty();
            continue;
        }
        if (space) plain += ' ';
        space = false;
        plain += ch;
    }
    return plain;
}

// ---- SQLite

struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close(db); }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

struct Options {
    std::string sword;
    std::string module;
    std::string out;
};

Options readOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view name = argv[i];
        if (name == "--sword") options.sword = argv[i + 1];
        else if (name == "--module") options.module = argv[i + 1];
        else if (name == "--out") options.out = argv[i + 1];
        else throw std::runtime_error("unknown option " + std::string(name));
    }
    if (options.sword.empty() || options.module.empty() || options.out.empty())
        throw std::runtime_error("usage: cantavo-bible --sword <library folder> --module <name> --out <file.bdb>");
    return options;
}

void build(const Options& options) {
    sword::SWMgr library(options.sword.c_str());
    sword::SWModule* module = library.getModule(options.module.c_str());
    if (!module)
        throw std::runtime_error("the SWORD module " + options.module + " is not in " + options.sword +
                                 " (install the Debian package sword-text-web)");
    // The module walks its own key; intros (chapter and book headings) are left out.
    auto* key = dynamic_cast<sword::VerseKey*>(module->getKey());
    if (!key) throw std::runtime_error("the module " + options.module + " is not a Bible");
    key->setIntros(false);
    key->setAutoNormalize(true);

    std::filesystem::path out(options.out);
    std::filesystem::path partial = out;
    partial += ".partial";
    std::filesystem::remove(partial);
    Database db;
    if (sqlite3_open_v2(partial.c_str(), &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot create " + partial.string());
    db.exec("PRAGMA page_size = 4096; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    db.exec("CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR)");
    db.exec("BEGIN");
    Statement insert;
    if (sqlite3_prepare_v2(db.db, "INSERT INTO Bible (id, book, chapter, verse, btext) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                           &insert.statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.db));

    int id = 0;
    int lastBook = 0;
    int empty = 0;
    module->setPosition(sword::TOP);
    for (; !module->popError(); (*module)++) {
        int book = bookNumber(key->getOSISBookName());
        if (book == 0) continue;  // books outside the 66
        if (book < lastBook) throw std::runtime_error("the module's books are not in canonical order");
        lastBook = book;
        if (key->getChapter() < 1 || key->getVerse() < 1) continue;
        std::string text = plainText(module->getRawEntry());
        if (text.empty()) ++empty;
        ++id;
        sqlite3_reset(insert.statement);
        sqlite3_bind_int(insert.statement, 1, id);
        sqlite3_bind_int(insert.statement, 2, book);
        sqlite3_bind_int(insert.statement, 3, key->getChapter());
        sqlite3_bind_int(insert.statement, 4, key->getVerse());
        sqlite3_bind_text(insert.statement, 5, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert.statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.db));
    }
    if (lastBook != 66) throw std::runtime_error("the module does not hold all 66 books");
    db.exec("COMMIT");
    db.exec("CREATE INDEX Bindex ON Bible (book ASC, chapter ASC, verse ASC)");
    sqlite3_finalize(insert.statement);
    insert.statement = nullptr;
    if (sqlite3_close(db.db) != SQLITE_OK) throw std::runtime_error("cannot close " + partial.string());
    db.db = nullptr;
    std::filesystem::rename(partial, out);
    std::printf("%s: %d verses of 66 books, %d of them empty\n", out.c_str(), id, empty);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        build(readOptions(argc, argv));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cantavo-bible: %s\n", e.what());
        return 1;
    }
}
