// The song page folded into the library, as (page, library, removal) -> (library, report): songs
// added, refreshed, replaced, kept and offered for upload, the guard that keeps a short page from
// emptying the library, the note about removals, the plan's in-use test, and the service to prepare
// next.
#include "worship/songs/WorshipLibrary.h"

#include <gtest/gtest.h>

#include <cctype>

#include "SongPrinters.h"
#include "core/Dates.h"
#include "core/Text.h"
#include "support/InZone.h"
#include "worship/WorshipPanelRules.h"
#include "worship/songs/PastedSong.h"
#include "worship/store/WorshipSongStore.h"

namespace cantavo {

// GoogleTest finds this by the namespace of Uuid, so it has to stand in cantavo itself and outside
// the unnamed namespace. Failed comparisons then show the id's text instead of raw bytes.
inline void PrintTo(const Uuid& id, std::ostream* out) { *out << id.text(); }

namespace {

using WorshipLibrary::merge;
using WorshipLibrary::Merged;
using WorshipLibrary::Removal;
using WorshipLibrary::removalNote;

// The same number gives the same id, which is how a page song and a library song are paired: 7
// becomes ABCDEF00-0000-4000-8000-000000000007. The letters at the front make upper and lower case
// differ, which the test of page ids needs.
Uuid idOf(int n) { return *Uuid::parse(text::format("ABCDEF00-0000-4000-8000-%012d", n)); }

// Leaves both the shared flag and the synced fingerprint unset, which marks a song that has not
// been on the page. That is different from a shared flag set to false.
LibrarySong localSong(int n, const std::string& lyrics = "Verse 1\nline") {
    LibrarySong song;
    song.id = idOf(n);
    song.title = "Song " + std::to_string(n);
    song.lyrics = lyrics;
    song.order = "V1";
    return song;
}

// A song as it agreed with the page when it was last synced.
LibrarySong syncedSong(int n, const std::string& lyrics = "Verse 1\nline") {
    LibrarySong song = localSong(n, lyrics);
    song.shared = true;
    // Taken last, once every field it covers is set. A test that changes the lyrics afterwards
    // leaves this fingerprint behind, and that difference is what marks a song as edited here.
    song.synced = song.fingerprint();
    return song;
}

// Has the title and order that localSong gives the same number, so with equal lyrics the two agree
// by fingerprint. The id is text here, as the page delivers it, and not a Uuid.
SharedSong pageSong(int n, const std::string& lyrics = "Verse 1\nline") {
    return SharedSong{idOf(n).text(), "Song " + std::to_string(n), lyrics, "V1", std::nullopt, std::nullopt,
                      std::nullopt};
}

// Removal permitted and no song in use by a plan: the plain case, in which just the merge's own
// rules decide what goes.
const Removal kAllowed{true, [](const LibrarySong&) { return false; }};

std::vector<SheetFile> sheets() { return {{"f1", "lead.pdf", "application/pdf", 1234}}; }

// Compares up to three fingerprints for a song: the library's now, the page's, and the one stored
// at the last sync. Which of them differ decides whether the song is kept, replaced or called a
// conflict.
TEST(WorshipLibraryMerge, PageSongsAreAddedUpdatedKeptOrRefreshedByTheirFingerprints) {
    struct Case {
        const char* name;
        std::vector<LibrarySong> library;
        std::vector<SharedSong> page;
        std::vector<LibrarySong> after;
        Merged merged;
    };
    LibrarySong added = syncedSong(1);
    LibrarySong editedHere = syncedSong(2);
    // Edited after syncedSong stored the fingerprint, so the stored one still describes the old
    // words, which are also those of pageSong(2).
    editedHere.lyrics = "Verse 1\nedited here";
    LibrarySong editedHereWithFiles = editedHere;
    editedHereWithFiles.files = sheets();
    SharedSong pageWithFiles = pageSong(2);
    pageWithFiles.files = sheets();
    // The expected result of a replacement: the stored fingerprint is that of the page's new
    // words, so a further merge would find the song unchanged.
    LibrarySong onPageEdit = syncedSong(3, "Verse 1\nedited on the page");
    LibrarySong noSynced = localSong(4, "Verse 1\nedited here, never agreed");
    // Shared but without a stored fingerprint, so nothing can show which side changed. The page
    // then wins and the words edited here are replaced.
    noSynced.shared = true;
    LibrarySong filesOnly = syncedSong(5);
    LibrarySong filesTaken = filesOnly;
    filesTaken.files = sheets();
    SharedSong pageFiles = pageSong(5);
    pageFiles.files = sheets();
    LibrarySong neverSharedSame = localSong(6);
    LibrarySong neverSharedSameAfter = syncedSong(6);
    // The expected reports name just the counts that change; the rest stay zero or empty and are
    // compared too. A conflict counts as kept here but is not offered for upload, and a difference
    // in sheet files alone counts as unchanged, since files are outside the fingerprint.
    const std::vector<Case> cases{
        {"a new page song is appended, shared and agreeing", {}, {pageSong(1)}, {added}, {.added = 1}},
        {"changed only here: kept, files taken, uploaded",
         {editedHere},
         {pageWithFiles},
         {editedHereWithFiles},
         {.keptLocal = 1, .upload = {idOf(2)}}},
        {"changed on both sides: a conflict",
         {editedHere},
         {pageSong(2, "Verse 1\nedited on the page")},
         {editedHere},
         {.keptLocal = 1, .conflicts = {idOf(2)}}},
        {"changed only on the page: replaced",
         {syncedSong(3)},
         {pageSong(3, "Verse 1\nedited on the page")},
         {onPageEdit},
         {.updated = 1}},
        {"no synced fingerprint: the page version wins", {noSynced}, {pageSong(4)}, {syncedSong(4)}, {.updated = 1}},
        {"only the files differ", {filesOnly}, {pageFiles}, {filesTaken}, {.unchanged = 1}},
        {"a never-shared song the page holds as it is",
         {neverSharedSame},
         {pageSong(6)},
         {neverSharedSameAfter},
         {.unchanged = 1}},
    };
    for (const Case& c : cases) {
        // The merge changes the library it is given, so it works on a copy. It has to run before
        // the second comparison, which looks at what it left there.
        std::vector<LibrarySong> library = c.library;
        EXPECT_EQ(merge(c.page, library, kAllowed), c.merged) << c.name;
        EXPECT_EQ(library, c.after) << c.name;
    }
}

// Five songs are far below the 20 that may go at once, so it is the empty page alone that holds
// them back. They are reported for a question and stay in the library.
TEST(WorshipLibraryMerge, UnchangedSongsThatLeftTheEmptyPageWaitForTheOperator) {
    std::vector<LibrarySong> library;
    for (int n = 1; n <= 5; ++n) library.push_back(syncedSong(n));
    const Merged merged = merge({}, library, kAllowed);
    EXPECT_EQ(library.size(), 5u);
    EXPECT_EQ(merged.asked, (std::vector<Uuid>{idOf(1), idOf(2), idOf(3), idOf(4), idOf(5)}));
    EXPECT_EQ(merged.removed, 0u);
    EXPECT_EQ(merged.unshared, 5u);
    for (const auto& song : library) {
        EXPECT_EQ(song.shared, false);
        // The stored fingerprint is kept although the song is no longer shared. It lets a later
        // merge recognise an unedited page song and still remove it.
        EXPECT_EQ(song.synced, song.fingerprint());
    }
    EXPECT_EQ(removalNote(merged), "Removed from the song page: 5 wait for your answer");
}

// Pins both edges of the guard. With 21 leaving, 41 tracked songs are too few because twice 21 is
// 42, while 42 are just enough; with 20 leaving, the tracked count does not matter.
TEST(WorshipLibraryMerge, TwentySongsGoAtOnceAndMoreOnlyWhenTwiceAsManyWereTracked) {
    struct Case {
        int leaving;
        int stayingTracked;  // tracked songs still on the page
        bool removed;
    };
    const std::vector<Case> cases{
        {20, 1, true},    // 20 whatever the tracked count (21)
        {21, 20, false},  // tracked 41
        {21, 21, true},   // tracked 42
    };
    for (const Case& c : cases) {
        std::vector<LibrarySong> library;
        std::vector<SharedSong> page;
        for (int n = 1; n <= c.leaving; ++n) library.push_back(syncedSong(n));
        // Numbers from 100 on cannot meet those of the leaving songs, which end at 21, so no song
        // is on both sides by accident.
        for (int n = 100; n < 100 + c.stayingTracked; ++n) {
            library.push_back(syncedSong(n));
            page.push_back(pageSong(n));
        }
        const Merged merged = merge(page, library, kAllowed);
        const std::string name =
            std::to_string(c.leaving) + " leaving, " + std::to_string(c.leaving + c.stayingTracked) + " tracked";
        EXPECT_EQ(merged.unchanged, static_cast<std::size_t>(c.stayingTracked)) << name;
        if (c.removed) {
            EXPECT_EQ(merged.removed, static_cast<std::size_t>(c.leaving)) << name;
            EXPECT_EQ(merged.unshared, 0u) << name;
            EXPECT_EQ(merged.asked, std::vector<Uuid>{}) << name;
            EXPECT_EQ(library.size(), static_cast<std::size_t>(c.stayingTracked)) << name;
            // The leaving songs stood first, so finding 100 at the front shows that they were the
            // ones taken out.
            EXPECT_EQ(library.front().id, idOf(100)) << name;
        } else {
            EXPECT_EQ(merged.removed, 0u) << name;
            EXPECT_EQ(merged.asked.size(), static_cast<std::size_t>(c.leaving)) << name;
            EXPECT_EQ(merged.asked.front(), idOf(1)) << name;
            // Songs waiting for an answer lose their shared flag and count as unshared; songs
            // removed outright, in the branch above, do not.
            EXPECT_EQ(merged.unshared, static_cast<std::size_t>(c.leaving)) << name;
            EXPECT_EQ(library.size(), static_cast<std::size_t>(c.leaving + c.stayingTracked)) << name;
        }
    }
}

// Two merges of the same page: the first may not remove and only marks the songs, the second may
// and takes them out. The mark has to survive in between, or the second would not know them.
TEST(WorshipLibraryMerge, RemovalNotAllowedKeepsSongsForALaterMerge) {
    std::vector<LibrarySong> library{syncedSong(1), syncedSong(2), syncedSong(3)};
    const std::vector<SharedSong> page{pageSong(3)};
    const Merged held = merge(page, library, Removal{false, [](const LibrarySong&) { return false; }});
    EXPECT_EQ(held, (Merged{.unchanged = 1, .unshared = 2}));
    ASSERT_EQ(library.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(library[i].shared, false);
        EXPECT_EQ(library[i].synced, library[i].fingerprint());
    }
    // Songs held back for a later merge are no news for the operator, so there is no note, unlike
    // for songs that wait for an answer.
    EXPECT_EQ(removalNote(held), std::nullopt);
    // Allowed next time, they go; they were no longer shared, so none counts as unshared.
    const Merged later = merge(page, library, kAllowed);
    EXPECT_EQ(later, (Merged{.unchanged = 1, .removed = 2}));
    EXPECT_EQ(library, std::vector<LibrarySong>{syncedSong(3)});
    EXPECT_EQ(removalNote(later), "2 songs removed from the song page were removed here");
}

// Having no removal rule at all differs from having one that does not allow removal: here the
// stored fingerprint is cleared even for the unedited song, so a later merge no longer has it as a
// mark that the song came from the page.
TEST(WorshipLibraryMerge, WithoutARemovalSongsThatLeftAreOnlyUnshared) {
    LibrarySong edited = syncedSong(2);
    edited.lyrics = "Verse 1\nedited";
    std::vector<LibrarySong> library{syncedSong(1), edited};
    // Page song 9 is new and is appended, so the two songs that left keep the indexes 0 and 1 used
    // below.
    const Merged merged = merge({pageSong(9)}, library, std::nullopt);
    EXPECT_EQ(merged, (Merged{.added = 1, .unshared = 2}));
    ASSERT_EQ(library.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(library[i].shared, false);
        EXPECT_EQ(library[i].synced, std::nullopt);
    }
    EXPECT_EQ(removalNote(merged), std::nullopt);
}

// An edit made here outweighs the song's removal from the page, even when removal is allowed. The
// song counts as both unshared and kept for its change.
TEST(WorshipLibraryMerge, ASongEditedHereThatLeftThePageStaysAsThisComputersSong) {
    LibrarySong edited = syncedSong(1);
    edited.lyrics = "Verse 1\nedited";
    std::vector<LibrarySong> library{edited, syncedSong(2)};
    const Merged merged = merge({pageSong(2)}, library, kAllowed);
    EXPECT_EQ(merged, (Merged{.unchanged = 1, .unshared = 1, .keptChanged = 1}));
    EXPECT_EQ(library[0].shared, false);
    // With the fingerprint gone and the flag false, the song matches neither a page song that left
    // nor one that was never shared, so the second merge below counts nothing for it.
    EXPECT_EQ(library[0].synced, std::nullopt);
    EXPECT_EQ(library[0].lyrics, "Verse 1\nedited");
    EXPECT_EQ(removalNote(merged), "Removed from the song page: 1 changed here was kept");
    // Now a song of this computer only: never offered for upload, never looked at again.
    EXPECT_EQ(merge({pageSong(2)}, library, kAllowed), (Merged{.unchanged = 1}));
}

// Of three songs that left, two go and the one in the plan stays. It is unshared but keeps its
// fingerprint, which is what lets the last merge remove it once no plan claims it.
TEST(WorshipLibraryMerge, SongsOfThePlanStayUntilThePlanNoLongerUsesThem) {
    std::vector<LibrarySong> library{syncedSong(1), syncedSong(2), syncedSong(3), syncedSong(4)};
    const Removal planUses1{true, [](const LibrarySong& song) { return song.id == idOf(1); }};
    const Merged merged = merge({pageSong(4)}, library, planUses1);
    EXPECT_EQ(merged, (Merged{.unchanged = 1, .unshared = 1, .removed = 2, .keptInUse = 1}));
    EXPECT_EQ(library, (std::vector<LibrarySong>{[] {
                                                     LibrarySong s = syncedSong(1);
                                                     s.shared = false;
                                                     return s;
                                                 }(),
                                                 syncedSong(4)}));
    EXPECT_EQ(removalNote(merged),
              "2 songs removed from the song page were removed here; 1 in this service's plan was kept");
    // The shared flag was already false, so this merge counts one removal and no further
    // unsharing.
    EXPECT_EQ(merge({pageSong(4)}, library, kAllowed), (Merged{.unchanged = 1, .removed = 1}));
}

TEST(WorshipLibraryMerge, NeverSharedSongsAreOfferedButForBlankTitlesAndTheExample) {
    LibrarySong blank = localSong(2);
    blank.title = " \t ";
    // Takes just its lyrics from the sample and has its own title and id, and still counts as the
    // example.
    LibrarySong example = localSong(3, LibrarySong::sample().lyrics);
    LibrarySong empty = localSong(4);
    empty.title = "";
    LibrarySong offLine = localSong(5);
    // Set to false, not left unset: a song known to be off the page is not offered again, while
    // songs 1 and 6, with no flag at all, are.
    offLine.shared = false;
    std::vector<LibrarySong> library{localSong(1), blank, example, empty, offLine, localSong(6)};
    LibrarySong edited = syncedSong(7);
    edited.lyrics = "Verse 1\nedited";
    // Stands last in the library yet comes first in the upload list, because songs paired with the
    // page are handled before the rest of the library is gone through.
    library.push_back(edited);
    const Merged merged = merge({pageSong(7)}, library, kAllowed);
    // Songs of step 1 come first, then the never-shared ones in library order.
    EXPECT_EQ(merged.upload, (std::vector<Uuid>{idOf(7), idOf(1), idOf(6)}));
}

// Ids are compared as values and not as text. If they were compared as text, the lower-case page
// ids would pair with nothing and every merge would add the same songs once more.
TEST(WorshipLibraryMerge, PageIdsAreReadAsUuidsInEitherCaseAndOthersPairWithNothing) {
    std::vector<LibrarySong> library{syncedSong(1)};
    SharedSong lower = pageSong(1);
    // std::tolower is undefined for negative values, and a plain char may be negative, so the
    // character goes through unsigned char first.
    for (char& c : lower.id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SharedSong lowerNew = pageSong(2);
    for (char& c : lowerNew.id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SharedSong junk = pageSong(3);
    junk.id = "not-a-uuid";
    const std::vector<SharedSong> page{lower, lowerNew, junk};
    // The third page song has an id that cannot be read; it is skipped and appears in no count.
    EXPECT_EQ(merge(page, library, kAllowed), (Merged{.added = 1, .unchanged = 1}));
    // Merging again adds no copy.
    EXPECT_EQ(merge(page, library, kAllowed), (Merged{.unchanged = 2}));
    EXPECT_EQ(library, (std::vector<LibrarySong>{syncedSong(1), syncedSong(2)}));
    // A page of ids that are no UUIDs is an empty page: nothing goes without the operator.
    const Merged junkOnly = merge({junk}, library, kAllowed);
    EXPECT_EQ(junkOnly.removed, 0u);
    // Only two songs would leave, well under 20, and still they wait: the guard looks at the page
    // songs that could be read, and there are none.
    EXPECT_EQ(junkOnly.asked, (std::vector<Uuid>{idOf(1), idOf(2)}));
}

// The parts follow a fixed order: removed, changed here, in the plan, waiting. When nothing was
// removed, an introduction takes the first part's place. Added and uploaded songs give no note,
// and the verb follows the number, "waits" for 1 and "wait" for 2.
TEST(WorshipLibraryMerge, TheRemovalNoteNamesEachKindOnce) {
    struct Case {
        Merged merged;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{.added = 3, .upload = {idOf(1)}}, std::nullopt},
        {{.removed = 1}, "1 song removed from the song page was removed here"},
        {{.removed = 2, .keptInUse = 1},
         "2 songs removed from the song page were removed here; 1 in this service's plan was kept"},
        {{.keptChanged = 2}, "Removed from the song page: 2 changed here were kept"},
        {{.keptInUse = 3}, "Removed from the song page: 3 in this service's plan were kept"},
        {{.asked = {idOf(1)}}, "Removed from the song page: 1 waits for your answer"},
        {{.keptChanged = 1, .keptInUse = 1, .asked = {idOf(1), idOf(2)}},
         "Removed from the song page: 1 changed here was kept; 1 in this service's plan was kept; 2 wait for your "
         "answer"},
        {{.removed = 1234, .keptChanged = 1},
         "1234 songs removed from the song page were removed here; 1 changed here was kept"},
    };
    for (const Case& c : cases) EXPECT_EQ(removalNote(c.merged), c.note) << (c.note ? *c.note : "none");
}

// A plan holds no library ids to compare, so a song is recognised by its title and its sections.
// Each variant below changes one of these from the protected song and has to lose the protection.
TEST(WorshipLibraryMerge, ThePlanProtectsASongByTitleAndSections) {
    LibrarySong library = localSong(1, "Verse 1\n놀라운 은혜\nAmazing grace\n\nChorus\nMy chains are gone");
    library.title = "Amazing Grace";
    WorshipPlan plan;
    plan.date = "2026-12-20";
    // Same sections, another order, a title differing in case and surrounding space: protected.
    plan.songs = {PastedSong::song("  amazing GRACE \n", library.lyrics, "C V1 C")};
    EXPECT_TRUE(Removal::plan(plan)(library));

    LibrarySong otherWords = library;
    otherWords.lyrics = "Verse 1\n놀라운 은혜\nAmazing grace, how sweet";
    EXPECT_FALSE(Removal::plan(plan)(otherWords));
    LibrarySong otherTitle = library;
    otherTitle.title = "Amazing Grace (My Chains)";
    EXPECT_FALSE(Removal::plan(plan)(otherTitle));
    // Forced line breaks make other sections.
    LibrarySong broken = library;
    // Replaces the space between the first two Korean words with a line separator, U+2028. The
    // words are the same, but the section's lines are not.
    broken.lyrics = "Verse 1\n놀라운\u2028은혜\nAmazing grace\n\nChorus\nMy chains are gone";
    EXPECT_FALSE(Removal::plan(plan)(broken));

    // No plan and a plan without songs come to the same: nothing is protected.
    EXPECT_FALSE(Removal::plan(std::nullopt)(library));
    EXPECT_FALSE(Removal::plan(WorshipPlan{"2026-12-20", {}, std::nullopt})(library));
}

ChurchService service(const std::string& id, const std::string& date) { return ChurchService{id, date, id, {}}; }

TEST(WorshipPanelRules, TheNextServiceIsTheEarliestFromTodayOn) {
    // One minute before midnight: a service dated today still counts as the next one, since the
    // day is compared and not the hour.
    const Date today = dates::localDate(2026, 12, 20, 23, 59);
    EXPECT_EQ(WorshipSongStore::day(today), "2026-12-20");
    EXPECT_EQ(WorshipSongStore::day(dates::localDate(2027, 1, 3, 0, 0)), "2027-01-03");
    {
        // The day of the computer's own time zone: Sunday morning in Seoul is Saturday in UTC.
        const testing::InZone seoul("Asia/Seoul");
        // Seoul is nine hours ahead of UTC, so 15:00 UTC on the 19th is midnight at the start of
        // the 20th there. The next line is 60 seconds earlier and still falls on the 19th.
        EXPECT_EQ(WorshipSongStore::day(Date(std::chrono::seconds(1'797'692'400))), "2026-12-20");  // 15:00Z
        EXPECT_EQ(WorshipSongStore::day(Date(std::chrono::seconds(1'797'692'340))), "2026-12-19");  // 14:59Z
        const std::vector<ChurchService> sundays{service("saturday", "2026-12-19"), service("sunday", "2026-12-20")};
        EXPECT_EQ(worshipPanel::nextService(sundays, Date(std::chrono::seconds(1'797'692'400)))->id, "sunday");
    }
    struct Case {
        std::vector<ChurchService> services;
        std::optional<std::string> next;
    };
    // The first list is out of order, so the choice has to go by date and not by position. On
    // equal dates the one listed first is taken, and past services alone give no next one.
    const std::vector<Case> cases{
        {{service("next week", "2026-12-27"), service("yesterday", "2026-12-19"), service("today", "2026-12-20")},
         "today"},
        {{service("first", "2026-12-20"), service("second", "2026-12-20")}, "first"},
        {{service("yesterday", "2026-12-19"), service("last week", "2026-12-13")}, std::nullopt},
        {{service("next week", "2026-12-27"), service("next year", "2027-01-03")}, "next week"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto next = worshipPanel::nextService(c.services, today);
        // Services are compared by id, and having none becomes an empty optional, so a case that
        // expects no service is checked by the same line.
        EXPECT_EQ(next ? std::optional<std::string>(next->id) : std::nullopt, c.next);
    }
}

}  // namespace
}  // namespace cantavo
