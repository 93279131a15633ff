// Caption lines as the scripture recogniser hears them, from a recognizer or a transcript: the
// first byte chooses caption or queue mode, the rest is a line heard, then a bare verse number
// after it; every line is also matched as a verse read aloud. Mentions name a real book and the
// verses of a real chapter, and every text the recogniser gives out is valid UTF-8.
#include <sqlite3.h>

#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"

using namespace cantavo;

namespace {

// A small Korean Bible beside the built-in English one, made once per process.
std::shared_ptr<const BibleLibrary> library() {
    static const std::shared_ptr<const BibleLibrary> opened = [] {
        const auto file = fuzz::scratchFile("Bibles/Korean.bdb", "");
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(
                db,
                "CREATE TABLE Bible (id INTEGER, book INTEGER, chapter INTEGER, verse INTEGER, btext VARCHAR);"
                "INSERT INTO Bible VALUES (1, 43, 3, 16, '하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 "
                "믿는 자마다 멸망치 않고 영생을 얻게 하려 하심이니라');"
                "INSERT INTO Bible VALUES (2, 43, 3, 17, '하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 "
                "하심이 아니요 저로 말미암아 세상이 구원을 받게 하려 하심이라');"
                "INSERT INTO Bible VALUES (3, 45, 8, 28, '우리가 알거니와 하나님을 사랑하는 자 곧 그 뜻대로 "
                "부르심을 입은 자들에게는 모든 것이 합력하여 선을 이루느니라');"
                "INSERT INTO Bible VALUES (4, 66, 22, 21, '주 예수의 은혜가 모든 자들에게 있을지어다 아멘');",
                nullptr, nullptr, nullptr) != SQLITE_OK) {
            fuzz::broken("the Korean Bible could not be made");
        }
        sqlite3_close(db);
        return std::make_shared<const BibleLibrary>(std::vector<std::filesystem::path>{file.parent_path()},
                                                    BibleLibrary::builtInImage(), [](const std::string&) {});
    }();
    return opened;
}

void checkText(const std::optional<std::string>& text) {
    if (text && !text::isValidUtf8(*text)) fuzz::broken("a text that is not valid UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool queues = (data[0] & 1) != 0;
    const std::string line(fuzz::bytesOf(data + 1, size - 1));
    const auto bible = library();
    static const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    HeardScripture heard(bible, true, std::nullopt, std::nullopt, queues, pack, [](const std::string& log) {
        if (!text::isValidUtf8(log)) fuzz::broken("a log line that is not valid UTF-8");
    });
    double at = 0;
    for (const std::string& text : {line, std::string("16절 말씀입니다"), line}) {
        for (const auto& mention : heard.hear(text, at, {line}, line + " ", {})) {
            if (mention.book < 1 || mention.book > 66) fuzz::broken("a mention of no book");
            if (mention.verses.first < 1 || mention.verses.first > mention.verses.second ||
                mention.verses.second > bible->verseCount(mention.book, mention.chapter)) {
                fuzz::broken("a mention of verses the chapter does not have");
            }
            checkText(mention.reference);
            checkText(mention.korean);
            checkText(mention.english);
        }
        for (const auto& match : {heard.match(text), heard.matchEnglish(text)}) {
            if (match && match->verses.empty()) fuzz::broken("a match of no verses");
        }
        at += 30;
    }
    HeardScripture::quotePairs(line);
    return 0;
}
