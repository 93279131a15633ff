/*
 * Checks what the sermon prep panel shows for a given state. Rows::of reads the Bible files, the
 * lookup setting and the stored prep from a controller, and the language pack, sign-in, active
 * group, clock and locale from a SermonPrepSurroundings. From these it computes plain values: a
 * row for each Bible choice, two hints, the button title, the status and the pasted time with its
 * age note. The tests change the controller or the surroundings and call Rows::of again, since a
 * Rows value already made is a snapshot.
 */
#include "sermon/SermonPrepPanelRows.h"

#include <chrono>

#include <gtest/gtest.h>

#include "SermonFixtures.h"
#include "SermonPrepStandIn.h"
#include "core/Dates.h"
#include "language/LanguagePackFile.h"

namespace cantavo {
namespace {

using Language = BibleLibrary::Language;
using Rows = SermonPrepPanelRows;
using File = SermonPrepController::BibleFile;
using std::chrono::hours;

const Date kNow = dates::localDate(2026, 12, 14, 10, 0, 0);

// The defaults describe a signed-out user with no active group and an empty pack, so a test names
// just what it varies.
SermonPrepSurroundings surroundings(std::shared_ptr<const LanguagePack> pack = std::make_shared<const LanguagePack>(),
                                    bool signedIn = false, std::optional<std::string> group = std::nullopt) {
    SermonPrepSurroundings s;
    // The lambdas capture by value because they outlive this call. The copied shared_ptr also
    // keeps the pack alive for as long as the surroundings exist.
    s.languagePack = [pack] { return pack; };
    s.signedIn = [signedIn] { return signedIn; };
    s.activeGroup = [group] { return group; };
    s.groupName = [](const std::string& id) { return id == "B" ? std::string("Youth") : "Group " + id; };
    s.now = [] { return kNow; };
    // Fixes the date format, so the expected "Dec 14, 2026" does not depend on the machine's
    // settings.
    s.locale = "en_US";
    return s;
}

// A pack of these layers, each empty.
std::shared_ptr<const LanguagePack> packOfLayers(const std::vector<std::string>& names) {
    // An empty list of names gives a pack with no layers at all, which the sign-in test needs as a
    // case of its own.
    LanguagePackFile::Contents contents;
    contents.id = "test";
    contents.version = "1.0";
    for (const auto& name : names) {
        LanguagePackFile::Layer layer;
        layer.name = name;
        contents.layers.push_back(layer);
    }
    return std::make_shared<const LanguagePack>(contents, LanguagePack::Source::builtIn);
}

// Builds the row expected when a language offers a choice. The title and help text follow from the
// language, so a case states just the names, the selected one and whether the menu can be used.
Rows::BibleRow menuRow(Language language, std::vector<std::string> names, std::string selected, bool enabled) {
    Rows::BibleRow row;
    row.language = language;
    row.title = language == Language::korean ? "Korean Bible" : "English Bible";
    row.names = std::move(names);
    row.selected = std::move(selected);
    row.help = std::string("The wording shown when the preacher names a verse. Readings are recognized from every ") +
               (language == Language::korean ? "Korean" : "English") + " file.";
    row.enabled = enabled;
    return row;
}

Rows::BibleRow fixedEnglishRow() {
    Rows::BibleRow row;
    row.language = Language::english;
    row.title = "English Bible";
    // A label takes the place of a menu: names and selected keep their defaults, and comparing
    // whole rows checks that they do.
    row.label = "WEB";
    return row;
}

TEST(SermonPrepPanelRows, BibleRowsFollowTheFilesOfEachLanguage) {
    struct Case {
        const char* what;
        std::vector<File> files;
        bool lookup;
        std::vector<Rows::BibleRow> rows;
    };
    const File korean1{"개역개정", Language::korean};
    const File korean2{"새번역", Language::korean};
    const File web{"WEB", Language::english};
    const File kjv{"KJV", Language::english};
    // A language gets a menu from two files on. A single file gives no row, except WEB as the one
    // English Bible, which gets a fixed label. Menu names keep the order of the files, and with
    // nothing remembered the first is selected: 새번역 before 개역개정 selects 새번역. With Bible Lookup off
    // the menus are still listed, but disabled.
    const std::vector<Case> cases = {
        {"one Korean file", {korean1}, true, {}},
        {"only the built-in English Bible", {web}, true, {fixedEnglishRow()}},
        {"one Korean file and the built-in Bible", {korean1, web}, true, {fixedEnglishRow()}},
        {"one English file of another name", {kjv}, true, {}},
        {"two Korean files",
         {korean1, korean2, web},
         true,
         {menuRow(Language::korean, {"개역개정", "새번역"}, "개역개정", true), fixedEnglishRow()}},
        {"two of each, Bible Lookup off",
         {korean2, kjv, korean1, web},
         false,
         {menuRow(Language::korean, {"새번역", "개역개정"}, "새번역", false),
          menuRow(Language::english, {"KJV", "WEB"}, "KJV", false)}},
        {"none", {}, true, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so no files or settings carry over from the one before.
        testing::SermonPrepStandIn controller;
        controller.setFiles(c.files);
        controller.setBibleLookup(c.lookup);
        const Rows rows = Rows::of(controller, surroundings());
        EXPECT_EQ(rows.bibles, c.rows) << c.what;
        EXPECT_EQ(rows.bibleLookup, c.lookup) << c.what;
        // Without files the checkbox is greyed out but keeps its value, and the hint says where files go.
        EXPECT_EQ(rows.bibleLookupEnabled, !c.files.empty()) << c.what;
        // The hint is the exact opposite of the enabled checkbox: any file at all, in either
        // language, hides it.
        EXPECT_EQ(rows.bibleFilesHint, c.files.empty()) << c.what;
    }
}

TEST(SermonPrepPanelRows, TheMenuShowsTheRememberedBibleOrElseTheFirst) {
    // One controller serves all three steps, so each builds on the state left by the last: the
    // files stay, and the third step still has the missing name remembered.
    testing::SermonPrepStandIn controller;
    controller.setFiles({{"개역개정", Language::korean}, {"새번역", Language::korean}});
    controller.remember(Language::korean, "새번역");
    EXPECT_EQ(Rows::of(controller, surroundings()).bibles.at(0).selected, "새번역");

    // A remembered file that is gone: the controller gives the first name.
    controller.remember(Language::korean, "쉬운성경");
    EXPECT_EQ(Rows::of(controller, surroundings()).bibles.at(0).selected, "개역개정");

    // A controller that gives nothing: the menu still shows the first name.
    controller.answersShown = false;
    EXPECT_EQ(Rows::of(controller, surroundings()).bibles.at(0).selected, "개역개정");
}

TEST(SermonPrepPanelRows, TheBuiltInBibleLabelOnlyWhenItIsTheOnlyEnglishBible) {
    // Three conditions must hold together: the language is English, there is one name, and it is
    // WEB. Each line below breaks one of them.
    EXPECT_EQ(Rows::bundledEnglishLabel(Language::english, {"WEB"}), "WEB");
    EXPECT_EQ(Rows::bundledEnglishLabel(Language::english, {"KJV"}), std::nullopt);
    EXPECT_EQ(Rows::bundledEnglishLabel(Language::english, {"WEB", "KJV"}), std::nullopt);
    EXPECT_EQ(Rows::bundledEnglishLabel(Language::english, {}), std::nullopt);
    EXPECT_EQ(Rows::bundledEnglishLabel(Language::korean, {"WEB"}), std::nullopt);
}

TEST(SermonPrepPanelRows, TheSignInHintOnlyForTheCorePackWhileSignedOut) {
    struct Case {
        std::vector<std::string> layers;
        bool signedIn;
        bool hint;
    };
    // The hint needs a pack made of the core layer and a signed-out user. A second layer removes
    // it, and so does a pack with no layers, so being signed out is not enough.
    const std::vector<Case> cases = {
        {{"core"}, false, true},
        {{"core"}, true, false},
        {{"core", "full"}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        testing::SermonPrepStandIn controller;
        EXPECT_EQ(Rows::of(controller, surroundings(packOfLayers(c.layers), c.signedIn)).signInHint, c.hint)
            << c.layers.size() << " layers, signed in " << c.signedIn;
    }
}

TEST(SermonPrepPanelRows, AnEmptyPrepAsksForNotes) {
    testing::SermonPrepStandIn controller;
    Rows rows = Rows::of(controller, surroundings());
    EXPECT_EQ(rows.prepButton, "Add Notes and Scripture…");
    EXPECT_EQ(rows.status,
              "Paste the sermon notes and the passages before the service, for better names, terms and verses.");
    EXPECT_EQ(rows.pasted, std::nullopt);

    // Spaces and line breaks count as empty.
    SermonPrep blank = testing::prepOf(" \n\t", "\n", "  ");
    // A save time is set to show that the pasted line stays away for blank texts even when there
    // is a date to show.
    blank.updatedAt = kNow;
    controller.store(blank);
    rows = Rows::of(controller, surroundings());
    EXPECT_EQ(rows.prepButton, "Add Notes and Scripture…");
    EXPECT_EQ(rows.pasted, std::nullopt);

    // Texts that yield nothing: a prep to edit, but nothing prepared and no pasted time.
    SermonPrep bare = testing::prepOf("", "", "- - -");
    bare.updatedAt = kNow;
    controller.store(bare);
    // Confirms what the case rests on. If this text ever yielded content, the checks below would
    // be testing another state, so the test stops.
    ASSERT_FALSE(controller.preparedSermon().hasContent());
    rows = Rows::of(controller, surroundings());
    EXPECT_EQ(rows.prepButton, "Edit Notes and Scripture…");
    EXPECT_EQ(rows.status,
              "Paste the sermon notes and the passages before the service, for better names, terms and verses.");
    EXPECT_EQ(rows.pasted, std::nullopt);
}

TEST(SermonPrepPanelRows, APreparedSermonWithWhenItWasPastedAndItsAge) {
    struct Case {
        const char* what;
        std::optional<Date> savedAt;
        std::optional<std::string> group;
        std::optional<std::string> activeGroup;
        std::optional<std::string> pasted;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"no save time", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
        {"an hour ago", kNow - hours(1), std::nullopt, std::nullopt, "Pasted Dec 14, 2026, 9:00\u202FAM", ""},
        {"an hour ago for the active group", kNow - hours(1), "A", "A", "Pasted Dec 14, 2026, 9:00\u202FAM", ""},
        {"3.9 days ago", kNow - hours(94), std::nullopt, std::nullopt, "Pasted Dec 10, 2026, 12:00\u202FPM",
         " · 3 days old"},
        {"an hour ago for another group", kNow - hours(1), "B", "A", "Pasted Dec 14, 2026, 9:00\u202FAM",
         " · from Youth"},
        {"two days ago for another group", kNow - hours(49), "B", "A", "Pasted Dec 12, 2026, 9:00\u202FAM",
         " · from Youth · 2 days old"},
        {"of a group while none is active", kNow - hours(1), "B", std::nullopt, "Pasted Dec 14, 2026, 9:00\u202FAM",
         ""},
    };
    for (const auto& c : cases) {
        testing::SermonPrepStandIn controller;
        SermonPrep prep = testing::prepOf("거듭남의 은혜\n거듭남 = born again");
        prep.updatedAt = c.savedAt;
        prep.group = c.group;
        controller.store(prep);
        const Rows rows =
            Rows::of(controller, surroundings(std::make_shared<const LanguagePack>(), false, c.activeGroup));
        EXPECT_EQ(rows.prepButton, "Edit Notes and Scripture…") << c.what;
        // The first line becomes the topic. The second counts as one translation, and its words
        // 거듭남, born and again are the three terms. The status is the same in every case, as the
        // time and the groups do not affect it.
        EXPECT_EQ(rows.status, "Prepared: topic “거듭남의 은혜”; 3 terms; 1 translation") << c.what;
        EXPECT_EQ(rows.pasted, c.pasted) << c.what;
        // Kept apart from the pasted time, so a prep without a save time has an empty note and no
        // pasted line.
        EXPECT_EQ(rows.ageNote, c.note) << c.what;
    }
}

}  // namespace
}  // namespace cantavo
