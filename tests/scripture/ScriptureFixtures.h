#pragma once
// Language packs and Bible database files made by the scripture tests themselves. Databases are
// written with the sqlite3 program, an outside reader and writer of the format.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Process.h"

namespace cantavo::testing {

// Runs SQL on a database file with the sqlite3 program and gives what it prints.
inline std::string sqlite(const std::filesystem::path& database, const std::string& sql) {
    std::filesystem::create_directories(database.parent_path());
    ProcessResult result = runProcess({"sqlite3", "-batch", database.string()}, sql);
    EXPECT_EQ(result.exitCode, 0) << result.errorText;
    return result.output;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

struct VerseRow {
    int book;
    int chapter;
    int verse;
    std::string text;
};

// A Bible database of the application's format holding these rows (ids in order).
inline void writeBible(const std::filesystem::path& path, const std::vector<VerseRow>& rows) {
    std::string sql =
        "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR);\n"
        "BEGIN;\n";
    int id = 0;
    for (const auto& row : rows)
        sql += "INSERT INTO Bible VALUES (" + std::to_string(++id) + ", " + std::to_string(row.book) + ", " +
               std::to_string(row.chapter) + ", " + std::to_string(row.verse) + ", " + quoted(row.text) + ");\n";
    sql += "COMMIT;\nCREATE INDEX Bindex ON Bible (book ASC, chapter ASC, verse ASC);\n";
    sqlite(path, sql);
}

// John 3:16-18 and Genesis 1:1-2 in Korean.
inline std::vector<VerseRow> koreanRows() {
    return {
        {43, 3, 16,
         "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 영생을 얻게 하려 "
         "하심이라"},
        {43, 3, 17,
         "하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 하심이 아니요 그로 말미암아 세상이 구원을 받게 하려 "
         "하심이라"},
        {43, 3, 18,
         "그를 믿는 자는 심판을 받지 아니하는 것이요 믿지 아니하는 자는 하나님의 독생자의 이름을 믿지 아니하므로 벌써 "
         "심판을 받은 것이니라"},
        {1, 1, 1, "태초에 하나님이 천지를 창조하시니라"},
        {1, 1, 2, "땅이 혼돈하고 공허하며 흑암이 깊음 위에 있고 하나님의 영은 수면 위에 운행하시니라"},
    };
}

// John 3:16-17 in English.
inline std::vector<VerseRow> englishRows() {
    return {
        {43, 3, 16, "For God so loved the world, that he gave his only born Son."},
        {43, 3, 17, "For God didn't send his Son into the world to judge the world."},
    };
}

}  // namespace cantavo::testing
