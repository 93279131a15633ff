// The scripture recogniser on sermon lines against whole Bibles: the built-in English Bible and a
// Korean Bible of the same size (every verse of the built-in one, each English word written as a
// made-up Hangul word of its own, so that the Korean texts repeat words as a real translation
// does). Each line names a verse and quotes it, so the quote is ranked against every verse of the
// book, and the line is then matched as a verse read aloud: what the transcript corrector asks of
// the recogniser for every line.
// Target: median under 2 ms a line. The first quote of a book also indexes the book; its cost is
// reported apart (first_line_of_book_ms).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/Text.h"
#include "language/LanguagePack.h"
#include "scripture/BibleBooks.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

struct Row {
    int book, chapter, verse;
    std::string text;
};

// A made-up Hangul word for an English word: two or three syllables chosen by the word's hash.
std::string hangulWord(const std::string& word) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ull;
    std::string out;
    const int syllables = 2 + static_cast<int>(h % 2);
    for (int i = 0; i < syllables; ++i) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        // Common syllables only: a real text reuses a few hundred of them.
        const char32_t c = 0xAC00 + static_cast<char32_t>((h >> 33) % 400) * 28;
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string koreanOf(const std::string& english) {
    std::string out;
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += hangulWord(text::lowercased(word));
        word.clear();
    };
    for (char c : english) {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return out;
}

struct Bibles {
    fs::path folder;
    std::shared_ptr<const BibleLibrary> library;
    std::vector<Row> korean;  // every verse of the Korean Bible, in order
    // The pack carried in the executable, whose chapter counts the recogniser reads with.
    std::shared_ptr<const LanguagePack> pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
};

const Bibles& bibles() {
    static const Bibles made = [] {
        Bibles b;
        b.folder = fs::temp_directory_path() / ("cantavo-bench-heard-" + std::to_string(::getpid()));
        fs::create_directories(b.folder);
        std::string_view image = BibleLibrary::builtInImage();
        std::ofstream(b.folder / "WEB.bdb", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        BibleLibrary english({b.folder}, std::nullopt, [](const std::string&) {});
        const BibleLibrary::Version& web = *english.versions().front();
        for (int book = 1; book <= 66; ++book)
            for (int chapter = 1; english.verseCount(book, chapter) > 0; ++chapter)
                for (const auto& verse : english.verses(web, book, chapter, {1, 200}))
                    b.korean.push_back({book, chapter, verse.verse, koreanOf(verse.text)});

        sqlite3* db = nullptr;
        sqlite3_open((b.folder / "한글.bdb").c_str(), &db);
        sqlite3_exec(
            db, "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR); BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Bible VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
        int id = 0;
        for (const auto& row : b.korean) {
            sqlite3_reset(insert);
            sqlite3_bind_int(insert, 1, ++id);
            sqlite3_bind_int(insert, 2, row.book);
            sqlite3_bind_int(insert, 3, row.chapter);
            sqlite3_bind_int(insert, 4, row.verse);
            sqlite3_bind_text(insert, 5, row.text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT; CREATE INDEX Bindex ON Bible (book ASC, chapter ASC, verse ASC);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
        b.library = std::make_shared<const BibleLibrary>(std::vector<fs::path>{b.folder}, std::nullopt,
                                                         [](const std::string&) {});
        return b;
    }();
    return made;
}

// A line that names a verse and quotes its first words, as a preacher reads it out.
std::string namingLine(const Row& row) {
    std::string quote;
    std::size_t words = 0;
    for (std::size_t i = 0; i < row.text.size() && words < 12; ++i) {
        if (row.text[i] == ' ') ++words;
        if (words < 12) quote += row.text[i];
    }
    return BibleBooks::book(row.book)->korean + " " + std::to_string(row.chapter) + "장 " + std::to_string(row.verse) +
           "절 말씀입니다 " + quote;
}

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_HeardScriptureLine(benchmark::State& state) {
    const Bibles& b = bibles();
    // Verses spread over the Bible, the Psalms among them (the longest book to rank).
    std::vector<const Row*> verses;
    for (std::size_t i = 0; i < b.korean.size(); i += 997) verses.push_back(&b.korean[i]);
    auto recogniser = std::make_unique<HeardScripture>(b.library, true, std::nullopt, std::nullopt, true, b.pack,
                                                       [](const std::string&) {});

    std::vector<double> steady;
    std::vector<double> firstOfBook;
    std::map<int, bool> ranked;
    std::size_t i = 0;
    double at = 0;
    for (auto _ : state) {
        const Row& row = *verses[i++ % verses.size()];
        const std::string line = namingLine(row);
        at += 5;
        auto t0 = std::chrono::steady_clock::now();
        auto mentions = recogniser->hear(line, at, {}, line, {});
        auto match = recogniser->match(line);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(mentions);
        benchmark::DoNotOptimize(match);
        (ranked[row.book] ? steady : firstOfBook).push_back(millis(t1 - t0));
        ranked[row.book] = true;
    }
    std::sort(steady.begin(), steady.end());
    std::sort(firstOfBook.begin(), firstOfBook.end());
    if (!steady.empty()) {
        state.counters["median_ms"] = steady[steady.size() / 2];
        state.counters["p99_ms"] = steady[steady.size() * 99 / 100];
    }
    if (!firstOfBook.empty()) {
        state.counters["first_line_of_book_median_ms"] = firstOfBook[firstOfBook.size() / 2];
        state.counters["first_line_of_book_max_ms"] = firstOfBook.back();
    }
    state.counters["target_median_ms"] = 2;
}
BENCHMARK(BM_HeardScriptureLine)->Iterations(2000)->Unit(benchmark::kMillisecond);

// A line that names nothing and reads nothing: the cost every other caption line pays.
void BM_HeardScripturePlainLine(benchmark::State& state) {
    const Bibles& b = bibles();
    HeardScripture recogniser(b.library, true, std::nullopt, std::nullopt, true, b.pack, [](const std::string&) {});
    recogniser.hear(namingLine(b.korean[15000]), 0, {}, std::nullopt, {});
    const std::string line = "오늘 우리가 함께 모여서 예배를 드리게 된 것을 하나님께 감사드립니다";
    double at = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(recogniser.hear(line, at += 1, {}, line, {}));
        benchmark::DoNotOptimize(recogniser.match(line));
    }
}
BENCHMARK(BM_HeardScripturePlainLine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    fs::remove_all(fs::temp_directory_path() / ("cantavo-bench-heard-" + std::to_string(::getpid())), ignored);
    return 0;
}
