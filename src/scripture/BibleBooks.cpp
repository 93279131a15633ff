/*
 * Turns one literal table into the number, name and pattern look-ups that the rest of the code
 * shares. makeTable() composes the Hangul, all() keeps the result, and the other tables derive
 * from all(), so a changed row reaches every one of them. Row order and the order of the Korean
 * names within a row carry meaning, because book and volume numbers are counted from positions and
 * stored nowhere. isVolumes() decides whether a row stands for one book or several, and
 * numbered(), koreanVolumes() and volumeName() rely on it. The names of volume books in other
 * languages sit in a second table that must keep pace with the first.
 */
#include "scripture/BibleBooks.h"

#include <algorithm>
#include <memory>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"

namespace cantavo::BibleBooks {
namespace {

// Korean volume suffixes, in the order they are tried.
constexpr std::string_view kVolumeSuffixes[] = {"상", "하", "전서", "후서", "일서", "이서", "삼서"};

// A row inserted, removed or moved shifts the number of every later book. Volume books take one
// row with a Korean name per volume, so 49 single rows, seven pairs and the three letters of John
// make 66. A spelling may stand in several rows, as "복음" does in all four Gospels, so it need not
// settle on one book. The letters of John have no spellings of their own.
std::vector<Book> makeTable() {
    // clang-format off
    std::vector<Book> table = {
        {"Genesis", {"창세기"}, {"창세기", "제네시스"}, true},
        {"Exodus", {"출애굽기"}, {"출애굽기", "출애혁기", "엑스더스", "엑소더스", "트레이크", "주라이크"}, true},
        {"Leviticus", {"레위기"}, {"레위기"}, true},
        {"Numbers", {"민수기"}, {"민수기", "넘버스", "넘벌스"}, false},
        {"Deuteronomy", {"신명기"}, {"신명기"}, true},
        {"Joshua", {"여호수아", "여호수아서"}, {"여호수아", "여수와서"}, false},
        {"Judges", {"사사기"}, {"사사기"}, false},
        {"Ruth", {"룻기"}, {"룻기"}, false},
        {"Samuel", {"사무엘상", "사무엘하"}, {"사무엘"}, false},
        {"Kings", {"열왕기상", "열왕기하"}, {"열왕기"}, false},
        {"Chronicles", {"역대상", "역대하"}, {"역대"}, false},
        {"Ezra", {"에스라"}, {"에스라"}, false},
        {"Nehemiah", {"느헤미야"}, {"느헤미야"}, true},
        {"Esther", {"에스더"}, {"에스더"}, false},
        {"Job", {"욥기"}, {"욥기"}, false},
        {"Psalms", {"시편"}, {"시편"}, false},
        {"Proverbs", {"잠언"}, {"잠언"}, false},
        {"Ecclesiastes", {"전도서"}, {"전도서"}, true},
        {"Song", {"아가서"}, {"아가서"}, false},
        {"Isaiah", {"이사야", "이사야서"}, {"이사야", "아이제이야", "아이제야", "아이즈야"}, true},
        {"Jeremiah", {"예레미야", "예레미야서"}, {"예레미야"}, true},
        {"Lamentations", {"예레미야애가"}, {"애가"}, true},
        {"Ezekiel", {"에스겔", "에스겔서"}, {"에스겔", "에시겔"}, true},
        {"Daniel", {"다니엘", "다니엘서"}, {"다니엘"}, false},
        {"Hosea", {"호세아", "호세아서"}, {"호세아"}, true},
        {"Joel", {"요엘", "요엘서"}, {"요엘"}, false},
        {"Amos", {"아모스", "아모스서"}, {"아모스"}, false},
        {"Obadiah", {"오바댜"}, {"오바댜", "오바디아"}, true},
        {"Jonah", {"요나", "요나서"}, {"요나"}, false},
        {"Micah", {"미가", "미가서"}, {"미가"}, false},
        {"Nahum", {"나훔"}, {"나훔"}, false},
        {"Habakkuk", {"하박국"}, {"하박국"}, true},
        {"Zephaniah", {"스바냐"}, {"스바냐"}, true},
        {"Haggai", {"학개"}, {"학개"}, true},
        {"Zechariah", {"스가랴", "스가랴서"}, {"스가랴"}, true},
        {"Malachi", {"말라기"}, {"말라기"}, true},
        {"Matthew", {"마태복음"}, {"마태", "매튜", "복음"}, false},
        {"Mark", {"마가복음"}, {"마가", "복음"}, false},
        {"Luke", {"누가복음"}, {"누가", "복음"}, false},
        {"John", {"요한복음"}, {"요한", "복음"}, false},
        {"Acts", {"사도행전"}, {"사도행전", "액츠"}, false},
        {"Romans", {"로마서"}, {"로마서"}, false},
        {"Corinthians", {"고린도전서", "고린도후서"}, {"고린도", "코린티안"}, true},
        {"Galatians", {"갈라디아서"}, {"갈라디아", "갈라디어", "갈라대서", "갈라돼서", "갈레데서", "글레이션"}, true},
        {"Ephesians", {"에베소서"}, {"에베소", "이피션"}, true},
        {"Philippians", {"빌립보서"}, {"빌립보", "빌리보서", "빌리버도", "빌리포도"}, true},
        {"Colossians", {"골로새서"}, {"골로새"}, true},
        {"Thessalonians", {"데살로니가전서", "데살로니가후서"}, {"데살로니가"}, true},
        {"Timothy", {"디모데전서", "디모데후서"}, {"디모데"}, false},
        {"Titus", {"디도서"}, {"디도서"}, false},
        {"Philemon", {"빌레몬서"}, {"빌레몬"}, true},
        {"Hebrews", {"히브리서"}, {"히브리", "헤브루"}, false},
        {"James", {"야고보서"}, {"야고보"}, false},
        {"Peter", {"베드로전서", "베드로후서"}, {"베드로"}, false},
        {"John", {"요한일서", "요한이서", "요한삼서"}, {}, false},
        {"Jude", {"유다서"}, {"유다서"}, false},
        {"Revelation", {"요한계시록", "계시록"}, {"계시록", "베시록", "레블레이션"}, false},
    };
    // clang-format on
    for (auto& row : table) {
        // Later comparisons of Hangul are byte by byte, so a name typed in decomposed form would
        // never match without this step.
        for (auto& name : row.korean) name = text::nfc(name);
        for (auto& name : row.spellings) name = text::nfc(name);
    }
    return table;
}

// The names of the books in volumes in the caption languages, by English name.
const std::map<std::string, std::vector<std::string>>& targetVolumeNames() {
    // Keys must equal the English name of a volume row in makeTable(). Spellings with and without
    // accents, and both Chinese scripts, are listed separately because NFC does not fold them
    // together.
    static const std::map<std::string, std::vector<std::string>> names = [] {
        // clang-format off
        std::map<std::string, std::vector<std::string>> m = {
            {"Samuel", {"サムエル", "撒母耳", "사무엘"}},
            {"Kings", {"Reis", "Reyes", "列王", "열왕기"}},
            {"Chronicles", {"Crônicas", "Cronicas", "Crónicas", "歴代", "历代", "歷代", "역대"}},
            {"Corinthians", {"Coríntios", "Corintios", "コリント", "哥林多", "고린도"}},
            {"Thessalonians", {"Tessalonicenses", "Tesalonicenses", "テサロニケ", "帖撒罗尼迦", "帖撒羅尼迦", "데살로니가"}},
            {"Timothy", {"Timóteo", "Timoteo", "テモテ", "提摩太", "디모데"}},
            {"Peter", {"Pedro", "ペテロ", "ペトロ", "彼得", "베드로"}},
            {"John", {"João", "Juan", "ヨハネ", "约翰", "約翰", "요한"}},
        };
        // clang-format on
        for (auto& [english, list] : m)
            for (auto& name : list) name = text::nfc(name);
        return m;
    }();
    return names;
}

// Each Korean name of a book in volumes with its volume number.
const std::vector<std::pair<std::string, int>>& koreanVolumes() {
    static const std::vector<std::pair<std::string, int>> volumes = [] {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& row : all()) {
            if (!isVolumes(row)) continue;
            // The position in the row is the volume number: "사무엘상" gives 1, "사무엘하" 2 and "요한삼서" 3.
            for (std::size_t i = 0; i < row.korean.size(); ++i)
                out.emplace_back(row.korean[i], static_cast<int>(i) + 1);
        }
        return out;
    }();
    return volumes;
}

}  // namespace

const std::vector<Book>& all() {
    static const std::vector<Book> table = makeTable();
    return table;
}

bool isVolumes(const Book& book) {
    // This also keeps out a row with no Korean names, for which all_of below would answer true.
    if (book.korean.size() < 2) return false;
    // One name without a suffix is enough to make the row a single book: "이사야" has none, so "이사야서"
    // is another form of Isaiah and not a second volume. The suffixes are compared as bytes with
    // composed names, so they must be composed in the source too.
    return std::all_of(book.korean.begin(), book.korean.end(), [](const std::string& name) {
        return std::any_of(std::begin(kVolumeSuffixes), std::end(kVolumeSuffixes),
                           [&](std::string_view suffix) { return name.ends_with(suffix); });
    });
}

const std::vector<Numbered>& numbered() {
    static const std::vector<Numbered> books = [] {
        std::vector<Numbered> out;
        const auto& rows = all();
        for (std::size_t entry = 0; entry < rows.size(); ++entry) {
            const Book& row = rows[entry];
            int index = static_cast<int>(entry);
            if (isVolumes(row)) {
                for (std::size_t v = 0; v < row.korean.size(); ++v) {
                    // Taken before the push, so the count so far plus one is the new entry's own
                    // number. Samuel, at index 8 after eight single books, becomes 9 "1 Samuel"
                    // and 10 "2 Samuel", both with entry 8.
                    int number = static_cast<int>(out.size()) + 1;
                    out.push_back({number, row.korean[v], std::to_string(v + 1) + " " + row.english, index});
                }
                continue;
            }
            // These two rows have table names that differ from the title given to the single book.
            std::string english = row.english == "Psalms" ? "Psalm"
                                  : row.english == "Song" ? "Song of Songs"
                                                          : row.english;
            int number = static_cast<int>(out.size()) + 1;
            out.push_back({number, row.korean.front(), english, index});
        }
        return out;
    }();
    return books;
}

const std::vector<std::string>& koreanNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& row : all()) out.insert(out.end(), row.korean.begin(), row.korean.end());
        return out;
    }();
    return names;
}

const std::unordered_map<std::string, std::vector<std::string>>& twoVolumeStems() {
    static const std::unordered_map<std::string, std::vector<std::string>> stems = [] {
        std::unordered_map<std::string, std::vector<std::string>> out;
        for (const auto& row : all()) {
            // Leaves out the three letters of John. Pairs that are merely two forms of one name,
            // such as "요엘" and "요엘서", pass here and drop out at the suffix test.
            if (row.korean.size() != 2) continue;
            const std::string& first = row.korean[0];
            if (!first.ends_with("상") && !first.ends_with("전서")) continue;
            for (const auto& spelling : row.spellings) {
                // Sizes are in bytes, which is sound for a prefix test on whole UTF-8 strings.
                // "고린도" begins both Korean names of Corinthians and is kept; the transliteration
                // "코린티안" begins neither and is dropped.
                bool strictPrefix = std::all_of(row.korean.begin(), row.korean.end(), [&](const std::string& name) {
                    return name.size() > spelling.size() && name.compare(0, spelling.size(), spelling) == 0;
                });
                // A stem shared by two rows would keep the later row's names only; the seven stems
                // of the present table are distinct.
                if (strictPrefix) out[spelling] = row.korean;
            }
        }
        return out;
    }();
    return stems;
}

const std::map<std::string, std::vector<std::string>>& spellings() {
    static const std::map<std::string, std::vector<std::string>> table = [] {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& row : all()) {
            // Creates the entry even when the row has no spellings. The second "John" row finds
            // the Gospel's list and adds nothing to it.
            auto& list = out[row.english];
            list.insert(list.end(), row.spellings.begin(), row.spellings.end());
        }
        return out;
    }();
    return table;
}

const std::vector<std::string>& englishNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& row : all())
            if (std::find(out.begin(), out.end(), row.english) == out.end()) out.push_back(row.english);
        return out;
    }();
    return names;
}

const std::string& englishPattern() {
    static const std::string pattern = [] {
        std::string out;
        // Names go in unescaped, which works while they are plain letters; one with a regex
        // special character would need escaping.
        for (const auto& name : englishNames()) {
            if (!out.empty()) out += '|';
            if (name == "Psalms") out += "Psalms?";
            else if (name == "Song") out += "Song of Songs|Song of Solomon";
            else out += name;
        }
        return out;
    }();
    return pattern;
}

const Regex& volumeName() {
    static const Regex pattern = [] {
        std::vector<std::string> names;
        for (const auto& row : all()) {
            // The Gospel of John is no volume row, so "John" enters through the letters.
            if (!isVolumes(row) || std::find(names.begin(), names.end(), row.english) != names.end()) continue;
            names.push_back(row.english);
            // at() throws when a volume row has no entry in targetVolumeNames(), so a new volume
            // book needs a row in both tables.
            const auto& more = targetVolumeNames().at(row.english);
            names.insert(names.end(), more.begin(), more.end());
        }
        // Longer names come first, so that a name which begins with another is tried before the
        // shorter one. The stable sort keeps table order among equal lengths.
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return text::utf16Length(a) > text::utf16Length(b);
        });
        std::string joined;
        for (const auto& name : names) {
            if (!joined.empty()) joined += '|';
            joined += Regex::escape(name);
        }
        // The look-ahead turns down "Kingsley" but lets "사무엘상" through, since Hangul has no lower
        // case. The match is anchored at the start, so "2 Kings" does not match unless its number
        // is removed first.
        return Regex("^(?:(?:Book|Livro|Libro)\\b|(?:" + joined + ")(?!\\p{Ll}))");
    }();
    return pattern;
}

const Numbered* book(int number) {
    const auto& books = numbered();
    // Tested while still signed: zero or a negative number would wrap to a huge index in the cast
    // below.
    if (number < 1 || number > static_cast<int>(books.size())) return nullptr;
    return &books[static_cast<std::size_t>(number) - 1];
}

std::vector<int> numbers(int entry) {
    std::vector<int> out;
    for (const auto& b : numbered())
        if (b.entry == entry) out.push_back(b.number);
    return out;
}

std::optional<int> chapterCount(int number, const ChapterCounts& counts) {
    const Numbered* entry = book(number);
    if (!entry) return std::nullopt;
    // The key is the volume's own name, so number 10 looks up "사무엘하" and the two books of Samuel
    // have separate counts.
    auto found = counts.find(entry->korean);
    if (found == counts.end()) return std::nullopt;
    return found->second;
}

std::set<int> volumesNamed(std::string_view text) {
    // Dropping the white space lets "사무엘 상" match "사무엘상". The text is not normalised here, so
    // decomposed Hangul finds nothing.
    std::string compact;
    codepoints::forEach(text, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (u_isUWhiteSpace(c)) return;
        compact.append(text.substr(start, end - start));
    });
    // A set, since several books can give the same volume: "사무엘상" and "고린도전서" in one text yield
    // just 1, and adding "디모데후서" yields 1 and 2. Which book was named is not kept.
    std::set<int> volumes;
    for (const auto& [name, volume] : koreanVolumes())
        if (compact.find(name) != std::string::npos) volumes.insert(volume);
    return volumes;
}

}  // namespace cantavo::BibleBooks
