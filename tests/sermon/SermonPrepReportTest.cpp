/*
 * Pins the report text that PreparedSermon::uploadText builds, character for character, and the
 * picking of names from English verses that feeds one of its lines. Each report test sets an
 * English locale first, because the Saved line is worded by it, then derives a PreparedSermon from
 * a prep and passes both on with header lines and a date.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "SermonFixtures.h"
#include "core/Dates.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

namespace cantavo {
namespace {

// Swaps ICU's default locale, which the whole process shares, for the length of a scope. The
// destructor puts the earlier one back so that later tests do not run in this one's locale.
class InLocale {
public:
    // earlier_ is filled in the initialiser list, before the body changes the default; read any
    // later, it would hold the new locale.
    explicit InLocale(const char* name) : earlier_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~InLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(earlier_, status);
    }

private:
    icu::Locale earlier_;
};

TEST(SermonPrepReport, NamesInEnglishVerses) {
    // The second Jesus adds nothing, The and Lord are passed over despite their capitals, and the
    // hyphen keeps Mary-Magdalene one name.
    EXPECT_EQ(
        PreparedSermon::englishNames("Jesus answered Nicodemus. The Lord said to Mary-Magdalene, and Jesus wept."),
        (std::vector<std::string>{"Jesus", "Nicodemus", "Mary-Magdalene"}));
    EXPECT_TRUE(PreparedSermon::englishNames("The LORD is my shepherd. I shall not want. A B C").empty());
    EXPECT_TRUE(PreparedSermon::englishNames("").empty());
    // Names on every line, each once, in the order they first come; no name runs over a line break.
    EXPECT_EQ(PreparedSermon::englishNames("16 Jesus said\r\n17 to Nicodemus\n\n18 Jesus\u2028Mary-\nMagdalene"),
              (std::vector<std::string>{"Jesus", "Nicodemus", "Mary", "Magdalene"}));
}

TEST(SermonPrepReport, TheWholeReport) {
    InLocale english("en_US");
    const SermonPrep prep = testing::outline();
    const auto prepared = PreparedSermon::make(prep, *testing::outlinePack());
    const Date saved = dates::localDate(2026, 12, 14, 17, 32, 50);
    const std::string text =
        PreparedSermon::uploadText(prep, prepared, {"Cantavo 1.0 (42) on Debian 12", "Language pack: test 1.0"}, saved);
    // The ten verses are eight from 3:1-8 and two from 8:1-2. The notes and both scripture texts
    // are appended from the prep itself, unchanged, each followed by one line break.
    EXPECT_EQ(
        text,
        "Cantavo sermon prep\n"
        "Saved: Dec 14, 2026, 5:32:50\u202fPM\n"
        "Cantavo 1.0 (42) on Debian 12\n"
        "Language pack: test 1.0\n"
        "\n"
        "What the app found:\n"
        "- Title: 거듭남의 은혜\n"
        "- Passages: 요한복음 3:1-8, 로마서 8:1-2\n"
        "- Verses: 10, English for 10\n"
        "- Recognition terms: 거듭남, 바리새인, 칭의, 김은혜, 니고데모, 거듭나, Nicodemus, born, again, Pharisee, "
        "grace, justification, Romans, Spirit\n"
        "- Points: 1. 거듭나야 하나님 나라를 본다; 2. 물과 성령으로 나는 것; 3. 바람처럼 임하시는 성령; 4. 오늘 우리의 "
        "거듭남\n"
        "- Translations given: 거듭남 = born again; 바리새인 = Pharisee; 칭의 = justification\n"
        "- Names in the English verses: John, Pharisees, Nicodemus, Jews, Jesus, Rabbi, Most, Kingdom, Can, "
        "Spirit, Don, Romans, Christ\n"
        "\n"
        "--- Sermon note ---\n" +
            prep.notes +
            "\n"
            "\n"
            "--- Scripture (Korean) ---\n" +
            prep.scriptureKorean +
            "\n"
            "\n"
            "--- Scripture (English) ---\n" +
            prep.scriptureEnglish + "\n");
}

TEST(SermonPrepReport, NotesOnly) {
    InLocale english("en_US");
    SermonPrep prep = testing::prepOf("오늘의 말씀\n믿음으로 사는 삶");
    const auto text = PreparedSermon::uploadText(prep, PreparedSermon::make(prep, LanguagePack()), {},
                                                 dates::localDate(2026, 1, 4, 9, 5, 0));
    // With no header lines the blank line follows Saved at once, and each empty list reads none.
    // An empty scripture text still gets its heading and line break, which together with the
    // separating line makes two empty lines before the English heading.
    EXPECT_EQ(text,
              "Cantavo sermon prep\n"
              "Saved: Jan 4, 2026, 9:05:00\u202fAM\n"
              "\n"
              "What the app found:\n"
              "- Title: 오늘의 말씀\n"
              "- Passages: none\n"
              "- Verses: 0, English for 0\n"
              "- Recognition terms: none\n"
              "- Points: none\n"
              "- Translations given: none\n"
              "- Names in the English verses: none\n"
              "\n"
              "--- Sermon note ---\n"
              "오늘의 말씀\n믿음으로 사는 삶\n"
              "\n"
              "--- Scripture (Korean) ---\n"
              "\n"
              "\n"
              "--- Scripture (English) ---\n"
              "\n");
}

}  // namespace
}  // namespace cantavo
