// A library song as a value: its fingerprint and sync state, the example song's shape, and the
// library file's JSON form as written and as a strict reader reads it.
#include "worship/songs/LibrarySong.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {
namespace {

using nlohmann::json;

// Upper case, as the writer puts it out, so the JSON texts below can be compared character by
// character.
const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The smallest song the library file accepts: the four required fields, with sharing, link, files
// and synced mark all absent. Tests add to a copy what they need.
LibrarySong abc() {
    LibrarySong song;
    song.id = kId;
    song.title = "A";
    song.lyrics = "B";
    song.order = "C";
    return song;
}

// Gives the reader's complaint as text, or "(read)" when the file was accepted, so a bad file that
// gets through shows up as a mismatch. An exception of another type is not caught and fails the
// test.
std::string describedFailure(const std::string& text) {
    try {
        libraryFile::read(text);
    } catch (const LibraryFileError& error) {
        return error.description();
    }
    return "(read)";
}

TEST(LibrarySong, FingerprintIsTheFourTextsCutByUnitSeparators) {
    // A separator follows title, lyrics and order, and the link comes last with none after it.
    // Without a link the text therefore still ends in a separator.
    const std::string expected = std::string("A") + '\x1f' + "B" + '\x1f' + "C" + '\x1f';
    EXPECT_EQ(abc().fingerprint(), expected);

    // An empty link and an absent one must give the same fingerprint, or a song would look changed
    // when nothing a person sees has changed.
    LibrarySong emptyLink = abc();
    emptyLink.youtube = "";
    EXPECT_EQ(emptyLink.fingerprint(), expected);

    // Only the texts take part.
    LibrarySong other = abc();
    // Id, sharing, sheet files and the synced mark are all altered here, and the fingerprint must
    // stay as it was. It could not take in the synced mark anyway, since that mark holds an
    // earlier fingerprint.
    other.id = Uuid::make();
    other.shared = true;
    other.files = std::vector<SheetFile>{{"f1", "lead.pdf", "application/pdf", 1234}};
    other.synced = "anything";
    EXPECT_EQ(other.fingerprint(), expected);

    LibrarySong linked = abc();
    linked.youtube = "https://youtu.be/x";
    EXPECT_EQ(linked.fingerprint(), expected + "https://youtu.be/x");
}

TEST(LibrarySong, SyncStateFollowsSharedThenSynced) {
    // The synced mark is compared with the song's present fingerprint, so any other text in it,
    // such as this one with an "x" added, means the song has changed since.
    const std::string fp = abc().fingerprint();
    struct Case {
        std::optional<bool> shared;
        std::optional<std::string> synced;
        LibrarySong::SyncState state;
    };
    using S = LibrarySong::SyncState;
    // Sharing decides first: absent and false both mean the song is on this Mac only, even with a
    // matching mark. Once shared, a missing mark counts as changed.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, S::onlyOnThisMac},
        {std::nullopt, fp, S::onlyOnThisMac},  // never shared, whatever it holds
        {false, fp, S::onlyOnThisMac},
        {false, std::nullopt, S::onlyOnThisMac},
        {true, std::nullopt, S::changed},
        {true, fp, S::inSync},
        {true, fp + "x", S::changed},
    };
    for (const auto& c : cases) {
        LibrarySong song = abc();
        song.shared = c.shared;
        song.synced = c.synced;
        EXPECT_EQ(song.syncState(), c.state)
            << (c.shared ? (*c.shared ? "true" : "false") : "none") << " " << (c.synced ? "synced" : "no synced");
    }
}

TEST(LibrarySong, TheSampleIsABilingualSongOfFourLabelledSections) {
    const LibrarySong& sample = LibrarySong::sample();
    EXPECT_EQ(&sample, &LibrarySong::sample());  // built once
    EXPECT_EQ(sample.title, "예시 곡 (Sample song)");
    // Counted in bytes, not characters; a Korean syllable takes three bytes in UTF-8. An edit to
    // the sample's text has to update this number.
    EXPECT_EQ(sample.lyrics.size(), 426u);
    EXPECT_EQ(sample.order, "V1 C V2 C B C");
    EXPECT_EQ(sample.shared, std::nullopt);
    EXPECT_EQ(sample.youtube, std::nullopt);
    EXPECT_EQ(sample.files, std::nullopt);
    EXPECT_EQ(sample.synced, std::nullopt);
    EXPECT_NE(sample.id, Uuid());

    // Read by the same parser as a pasted song, so the sample also shows that its labels and its
    // short order text are understood.
    const WorshipSong song = PastedSong::song(sample.title, sample.lyrics, sample.order);
    std::vector<std::string> names;
    for (const auto& section : song.sections) {
        names.push_back(section.name);
        for (const auto& pair : section.pairs) {
            // Each line pair must have both languages; one line without its partner would leave a
            // side empty.
            EXPECT_TRUE(pair.korean && pair.english) << section.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Verse 1", "Chorus", "Verse 2", "Bridge"}));
    // "V1 C V2 C B C" is spelled out with the section names. The chorus appears three times in the
    // order but is a single section above.
    EXPECT_EQ(song.order, (std::vector<std::string>{"Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus"}));
    // Sections are parted by one blank line each.
    EXPECT_NE(sample.lyrics.find("\n\nChorus\n"), std::string::npos);
    EXPECT_NE(sample.lyrics.find("\n\nVerse 2\n"), std::string::npos);
    EXPECT_NE(sample.lyrics.find("\n\nBridge\n"), std::string::npos);
}

TEST(LibrarySong, SheetFilesAreHashedByAllFourFields) {
    // The second entry repeats the first and is dropped. The third differs in size alone and the
    // fourth in id alone, so three remain.
    const std::unordered_set<SheetFile> files{{"f1", "lead.pdf", "application/pdf", 1234},
                                              {"f1", "lead.pdf", "application/pdf", 1234},
                                              {"f1", "lead.pdf", "application/pdf", 1235},
                                              {"f2", "lead.pdf", "application/pdf", 1234}};
    EXPECT_EQ(files.size(), 3u);
    EXPECT_TRUE(files.contains(SheetFile{"f2", "lead.pdf", "application/pdf", 1234}));
}

TEST(LibraryFile, AbsentFieldsAreLeftOutAndPresentOnesWrittenInOrder) {
    EXPECT_EQ(libraryFile::written({}), "[]");
    EXPECT_EQ(libraryFile::written({abc()}),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C"}])");

    LibrarySong full = abc();
    // False is a present value and has to be written; it is not the same as absent, although both
    // give the same sync state.
    full.shared = false;
    full.youtube = "https://youtu.be/x";
    full.files = std::vector<SheetFile>{{"f1", "lead.pdf", "application/pdf", 1234}};
    full.synced = full.fingerprint();
    EXPECT_EQ(libraryFile::written({full}),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C","shared":false,)"
              R"("youtube":"https://youtu.be/x","files":[{"id":"f1","name":"lead.pdf","type":"application/pdf",)"
              R"("size":1234}],"synced":"A\u001fB\u001fC\u001fhttps://youtu.be/x"}])");
    // Reading back what was written gives equal songs in the same order, with absent fields still
    // absent.
    EXPECT_EQ(libraryFile::read(libraryFile::written({full, abc()})), (std::vector<LibrarySong>{full, abc()}));
}

TEST(LibraryFile, ReadsKeysInAnyOrderIgnoresUnknownOnesAndTakesNullAsAbsent) {
    // The id is in lower case here and still equals the upper-case one, because ids are compared
    // as values and not as text. The unknown key holds a nested list and object, which must be
    // skipped whole.
    const auto songs = libraryFile::read(
        R"([{"order":"C","extra":[1,{"x":null}],"lyrics":"B","title":"A","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",)"
        R"("shared":null,"youtube":null,"files":null,"synced":null}])");
    EXPECT_EQ(songs, std::vector<LibrarySong>{abc()});
    // A size written with a fraction is the same whole number.
    const auto files =
        libraryFile::read(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C",)"
                          R"("files":[{"id":"f","name":"n","type":"t","size":2.0}]}])");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].files, (std::vector<SheetFile>{{"f", "n", "t", 2}}));
}

TEST(LibraryFile, OneBadSongSpoilsTheWholeFile) {
    // Valid by itself, so in the cases that include it the refusal comes from what stands beside
    // it.
    const std::string good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C"})";
    struct Case {
        std::string file;
        std::string why;
    };
    // Songs are numbered from 1, and a fault in a sheet file is reported under its song. Null for
    // a required field reads as missing, while a value of the wrong type gets its own message. The
    // last two cases fail as JSON before any song is looked at.
    const std::vector<Case> cases{
        {"[" + good + R"(,{"title":"A","lyrics":"B","order":"C"}])", "song 2 has no \"id\""},
        {R"([{"id":"not-a-uuid","title":"A","lyrics":"B","order":"C"}])", "song 1 has an \"id\" that is no UUID"},
        {R"([{"id":null,"title":"A","lyrics":"B","order":"C"}])", "song 1 has no \"id\""},
        {R"([{"id":7,"title":"A","lyrics":"B","order":"C"}])", "song 1 has a \"id\" that is not a text"},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","lyrics":"B","order":"C"}])", "song 1 has no \"title\""},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","order":"C"}])", "song 1 has no \"lyrics\""},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B"}])", "song 1 has no \"order\""},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C","shared":"yes"}])",
         "song 1 has a \"shared\" that is not true or false"},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C","files":[{"id":"f"}]}])",
         "song 1 has no \"name\""},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C","files":{}}])",
         "song 1 has \"files\" that are not a list"},
        {R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"A","lyrics":"B","order":"C",)"
         R"("files":[{"id":"f","name":"n","type":"t","size":1.5}]}])",
         "song 1 has a \"size\" that is not a whole number"},
        {"[" + good + ",3]", "song 2 is not an object"},
        {"{}", "the file is not a list of songs"},
        {"[" + good, "the file is not JSON"},
        {"", "the file is not JSON"},
    };
    for (const auto& c : cases) EXPECT_EQ(describedFailure(c.file), c.why) << c.file;
}

TEST(LibraryFile, HostileFilesAreRefusedWithoutHarm) {
    // Deeper than any library nests, an id of 10,000 characters, bytes that are not UTF-8.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The brackets balance, so it is the depth that gets this refused. A reader that called itself
    // for every level without a limit could run out of stack.
    EXPECT_EQ(describedFailure(deep), "the file is not JSON");
    const std::string longId = R"([{"id":")" + std::string(10'000, 'A') + R"(","title":"A","lyrics":"B","order":"C"}])";
    EXPECT_EQ(describedFailure(longId), "song 1 has an \"id\" that is no UUID");
    // The bytes FF and FE never occur in UTF-8. They sit inside a title, where the JSON around
    // them is well formed, so the text itself has to be checked.
    const std::string notUtf8 =
        "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"title\":\"\xff\xfe\",\"lyrics\":\"B\",\"order\":\"C\"}]";
    EXPECT_EQ(describedFailure(notUtf8), "the file is not JSON");
}

}  // namespace
}  // namespace cantavo
