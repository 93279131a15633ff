// The sermon preparation of the group in use: what a change stores, applies, logs and queues, the
// extra terms, the answers to the question at Start, and the preparation following a change of
// church group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerRig.h"
#include "TestServices.h"
#include "language/LanguagePack.h"

namespace cantavo {
namespace {

using testing::ControllerRig;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The saved line must begin with exactly this text, trailing space included; a summary follows it
// directly.
constexpr const char* kSaved = "Sermon prep saved (applies from the next line): ";

// Fills in just the three texts. The group and the date of the last change keep their defaults, so
// a test about the age of a preparation sets updatedAt itself.
SermonPrep prepOf(std::string notes, std::string korean = "", std::string english = "") {
    SermonPrep prep;
    prep.notes = std::move(notes);
    prep.scriptureKorean = std::move(korean);
    prep.scriptureEnglish = std::move(english);
    return prep;
}

// A pack whose recognizer vocabulary has `terms` terms.
std::shared_ptr<const LanguagePack> packWith(int terms) {
    // The terms are numbered from 0, so no two are equal and the size of the vocabulary is exactly
    // the number asked for. With 0 the pack has an empty vocabulary.
    auto pack = std::make_shared<LanguagePack>();
    for (int i = 0; i < terms; ++i) pack->vocabulary.push_back("팩용어" + std::to_string(i));
    return pack;
}

// Joins the controller's rig with a list of church groups and an uploader that keeps what it is
// given. The rig must stay declared before the groups: members are initialized in the order of
// their declaration, and the groups' initializer reads the rig's temp folder.
struct PrepRig {
    explicit PrepRig(ControllerRig::Options options = {}) : rig(std::move(options)) {
        // The new uploader receives the rig's former one, so it has to be built before the next
        // line overwrites that pointer. Both replacements come before a test calls make().
        uploader = std::make_shared<testing::KeepingUploader>(rig.services.uploader);
        rig.services.uploader = uploader;
        rig.services.groups = groups;
    }
    std::vector<std::string> prepLines() {
        std::vector<std::string> lines;
        for (const auto& line : rig.logLines()) {
            // rfind with position 0 is a test for a prefix. Both spellings are needed: a change
            // writes "Sermon prep saved" or "Sermon prep cleared", a change of group writes
            // "Sermon Prep of" and its name.
            if (line.rfind("Sermon prep", 0) == 0 || line.rfind("Sermon Prep", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    // Parses the raw bytes under the key, past the controller's own state. A missing key gives no
    // value, while a stored empty preparation gives an empty SermonPrep; the tests rely on telling
    // these apart.
    std::optional<SermonPrep> stored(const std::string& key) {
        auto bytes = rig.settings->bytes(key);
        if (!bytes) return std::nullopt;
        return SermonPrep::fromJson(std::string(bytes->begin(), bytes->end()));
    }
    ControllerRig rig;
    std::shared_ptr<testing::TestGroups> groups = std::make_shared<testing::TestGroups>(rig.temp / "Documents");
    std::shared_ptr<testing::KeepingUploader> uploader;
};

// With a group active, one change is stored twice, under the plain key and under the key that ends
// in the group's id. The prepared result in the controller must equal the one handed to the
// uploader.
TEST(SermonPreparation, AChangeIsStoredForTheGroupLoggedAndQueuedOnce) {
    PrepRig p;
    p.groups->active = "g1";
    auto& c = p.rig.make();
    const SermonPrep prep = prepOf("거듭남의 은혜\n은혜 = grace", "요한복음 3:16 하나님이 세상을 이처럼 사랑하사");
    c.setSermonPrep(prep);
    EXPECT_EQ(p.stored("sermonPrep"), prep);
    EXPECT_EQ(p.stored("sermonPrep.g1"), prep);
    const auto& prepared = c.preparedSermon().get();
    ASSERT_TRUE(prepared.hasContent());
    ASSERT_EQ(p.prepLines().size(), 1u);
    // Compared as a prefix, since more may follow the counts. They count characters and not UTF-8
    // bytes: the notes have 8 Hangul syllables and 10 other characters, so 18, where the bytes
    // would be 34.
    EXPECT_EQ(p.prepLines()[0].rfind(
                  kSaved + prepared.summary() + " \u00b7 notes 18 chars, Korean scripture 27, English 0", 0),
              0u)
        << p.prepLines()[0];
    ASSERT_EQ(p.uploader->saved.size(), 1u);
    EXPECT_EQ(p.uploader->saved[0].prep, prep);
    EXPECT_EQ(p.uploader->saved[0].prepared, prepared);
    EXPECT_THAT(p.uploader->saved[0].header.back(), HasSubstr("Language pack: "));

    // The same preparation again: nothing written, logged or queued.
    p.rig.settings->remove("sermonPrep");
    // The key was removed just before, so a second write would bring it back. It stays missing,
    // and the counts of lines and queued entries stay at 1.
    c.setSermonPrep(prep);
    EXPECT_EQ(p.stored("sermonPrep"), std::nullopt);
    EXPECT_EQ(p.prepLines().size(), 1u);
    EXPECT_EQ(p.uploader->saved.size(), 1u);
}

// Each row sets one preparation against a language pack of a given size and looks at how the saved
// line ends. A preparation that is not empty can still be logged as cleared; what decides is
// whether anything was derived from it.
TEST(SermonPreparation, EdgesOfTheSavedLine) {
    struct Case {
        const char* name;
        SermonPrep prep;
        int packTerms;
        std::optional<std::string> ending;  // the end of the saved line; none: "Sermon prep cleared"
        bool queued;
    };
    // Pack terms and sermon terms share a room of 30. With 28 in the pack, 은혜 and 믿음 fill it and
    // 소망 is left out, in the order of the notes. With 30 in the pack the line still has the terms
    // piece, but with nothing after its colon.
    const Case cases[] = {
        // Pasted text with no terms: no terms piece.
        {"no terms", prepOf("주일 설교"), 0, std::string("English 0"), true},
        // A reference with no verse under it gives nothing: still stored and queued, logged as cleared.
        {"nothing derived", prepOf("", "요한복음 3:16"), 0, std::nullopt, true},
        // A pack with room for two terms.
        {"room for two", prepOf("은혜 = grace\n믿음 = faith\n소망 = hope"), 28,
         std::string(" \u00b7 recognition terms: 은혜, 믿음"), true},
        // A pack of 30 terms leaves no room.
        {"full pack", prepOf("은혜 = grace\n믿음 = faith"), 30, std::string(" \u00b7 recognition terms: "), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PrepRig p;
        p.rig.packs.replaceCurrent(packWith(k.packTerms));
        auto& c = p.rig.make();
        c.setSermonPrep(k.prep);
        ASSERT_EQ(p.prepLines().size(), 1u);
        const std::string line = p.prepLines()[0];
        if (k.ending) {
            EXPECT_EQ(line.rfind(kSaved, 0), 0u) << line;
            EXPECT_TRUE(line.ends_with(*k.ending)) << line;
            // Checked in both directions: the terms piece must be there when the expected ending
            // has it and be absent when it does not. The ending alone would not show a piece
            // earlier in the line.
            EXPECT_EQ(line.find("recognition terms") != std::string::npos,
                      std::string(*k.ending).find("terms") != std::string::npos);
        } else {
            EXPECT_EQ(line, "Sermon prep cleared");
        }
        // Holds for every row, also the one logged as cleared: the reference without a verse stays
        // in the settings as it was typed.
        EXPECT_EQ(p.stored("sermonPrep"), k.prep);
        EXPECT_EQ(p.uploader->saved.size(), k.queued ? 1u : 0u);
        if (k.packTerms >= 30) {
            // No extra term reaches the recognizer beside a full pack.
            EXPECT_EQ(c.vocabularyTerms(), p.rig.packs.current()->vocabulary);
        }
    }
}

// Clearing goes through the same setter as any other change, with a default preparation.
TEST(SermonPreparation, ClearingKeepsTheKeyWithAnEmptyPreparationAndQueuesNothing) {
    PrepRig p;
    auto& c = p.rig.make();
    c.setSermonPrep(prepOf("주일 설교"));
    c.setSermonPrep(SermonPrep{});
    // An empty preparation is expected here and not a missing value, so the key must still exist
    // after the clearing.
    EXPECT_EQ(p.stored("sermonPrep"), SermonPrep{});
    EXPECT_EQ(p.prepLines().back(), "Sermon prep cleared");
    // The one entry comes from the first call; the clearing adds none.
    EXPECT_EQ(p.uploader->saved.size(), 1u);
}

// Unlike the sermon preparation, the same text assigned again is written again: the key is removed
// in between and must come back. The text is split at the comma and the space after it dropped,
// which gives two terms.
TEST(SermonPreparation, ExtraTermsAreStoredAndSentOnEveryAssignment) {
    PrepRig p;
    auto& c = p.rig.make();
    c.setExtraVocabularyText("Cantavo, 새벽기도");
    EXPECT_EQ(p.rig.settings->string("extraVocabulary"), "Cantavo, 새벽기도");
    EXPECT_THAT(c.vocabularyTerms(), ::testing::ElementsAre("Cantavo", "새벽기도"));
    p.rig.settings->remove("extraVocabulary");
    c.setExtraVocabularyText("Cantavo, 새벽기도");
    EXPECT_EQ(p.rig.settings->string("extraVocabulary"), "Cantavo, 새벽기도");
}

// The recognizer opens a session per utterance with the vocabulary of that moment.
TEST(SermonPreparation, ThePipelineHasTheNewTermsFromTheNextLine) {
    // The changes are made between two utterances while the session runs, so the sessions opened
    // before and after them can be compared.
    ControllerRig::Options options;
    options.voice = testing::spoken(3);
    options.utterances = {testing::says("첫 줄"), testing::says("둘째 줄"), testing::says("셋째 줄")};
    PrepRig p(std::move(options));
    auto& c = p.rig.make();
    p.rig.loadEngines();
    c.start(false);
    ASSERT_TRUE(c.isRunning());
    p.rig.speak(1.6);
    p.rig.recognized();
    c.setSermonPrep(prepOf("은혜 = grace"));
    c.setExtraVocabularyText("새벽기도");
    p.rig.speak(1.6);
    p.rig.recognized();
    const auto sessions = p.rig.recognizer->sessions();
    // The recognizer may have opened more sessions than there were utterances, so the test asks
    // for at least two and compares the first with the last.
    ASSERT_GE(sessions.size(), 2u);
    EXPECT_THAT(sessions.front().vocabulary, IsEmpty());
    EXPECT_THAT(sessions.back().vocabulary, ::testing::Contains("은혜"));
    EXPECT_THAT(sessions.back().vocabulary, ::testing::Contains("새벽기도"));
}

// Each answer gets a fresh rig, since it changes the settings and may start a session. Clear and
// keep both let the Start go on; cancel leaves the controller stopped.
TEST(SermonPreparation, AnswersToTheQuestionAtStart) {
    for (auto answer : {SermonPrepAge::Answer::clear, SermonPrepAge::Answer::keep, SermonPrepAge::Answer::cancel}) {
        SCOPED_TRACE(static_cast<int>(answer));
        PrepRig p;
        p.groups->active = "g1";
        p.groups->names = {{"g1", "Main"}, {"g2", "Youth"}};
        SermonPrep old = prepOf("지난 설교");
        // Three days before the rig's own clock, so the age does not depend on the day the test
        // runs.
        old.updatedAt = p.rig.executor.date() - std::chrono::hours(24 * 3);
        old.group = "g1";
        // Saved before the controller is made, so that it finds the preparation as one left from
        // an earlier run.
        old.save(*p.rig.settings, std::string("g1"));
        auto& c = p.rig.make();
        p.rig.loadEngines();
        c.start(true);
        ASSERT_TRUE(c.prepQuestion().get());
        ASSERT_FALSE(c.isRunning());
        // A copy, because answering empties the observable and the name in the log is compared
        // after that.
        const auto question = *c.prepQuestion().get();
        const std::string name = question.logName([](const std::string& id) { return id == "g1" ? "Main" : id; });

        c.answerPrepQuestion(answer, *p.rig.settings);
        EXPECT_EQ(c.prepQuestion().get(), std::nullopt);
        const auto lines = p.rig.logLines();
        switch (answer) {
            case SermonPrepAge::Answer::clear:
                EXPECT_TRUE(p.rig.logHas(name + ": cleared at Start"));
                EXPECT_TRUE(p.rig.logHas("Sermon prep cleared"));
                EXPECT_EQ(c.sermonPrep().get(), SermonPrep{});
                EXPECT_TRUE(c.isRunning());
                break;
            case SermonPrepAge::Answer::keep:
                EXPECT_TRUE(p.rig.logHas(name + ": kept at Start"));
                // What is remembered is the preparation's own date and not the time of the answer.
                // A later change of the preparation would therefore no longer match it.
                EXPECT_EQ(p.rig.settings->date("sermonPrepKeptAt"), old.updatedAt);
                EXPECT_TRUE(c.isRunning());
                EXPECT_EQ(c.sermonPrep().get(), old);
                break;
            case SermonPrepAge::Answer::cancel:
                EXPECT_TRUE(p.rig.logHas(name + ": Start cancelled"));
                EXPECT_FALSE(c.isRunning());
                EXPECT_FALSE(p.rig.settings->contains("sermonPrepKeptAt"));
                break;
        }
        // Nothing happens without a question.
        c.answerPrepQuestion(SermonPrepAge::Answer::clear, *p.rig.settings);
    }
}

// With several groups and ids in the change, each group keeps its own preparation under its own
// key. The switch replaces the one in use without asking, and the group left behind loses nothing.
TEST(SermonPreparation, SwitchingGroupsSwapsThePreparations) {
    PrepRig p;
    p.groups->active = "g1";
    p.groups->names = {{"g1", "Main"}, {"g2", "Youth"}, {"g3", "English Ministry"}};
    const SermonPrep youth = prepOf("청년부 설교\n은혜 = grace");
    youth.save(*p.rig.settings, std::string("g2"));
    auto& c = p.rig.make();
    p.rig.loadEngines();
    const SermonPrep main = prepOf("주일 설교");
    c.setSermonPrep(main);

    p.groups->switchTo("g2", "Youth");
    EXPECT_EQ(p.stored("sermonPrep.g1"), main);
    EXPECT_EQ(c.sermonPrep().get(), youth);
    EXPECT_EQ(p.prepLines().back(), "Sermon Prep of Youth: " + c.preparedSermon().get().summary());
    EXPECT_EQ(c.prepAfterGroupChange().get(), std::nullopt);

    // The change brings no name for g3, yet the log has "English Ministry": it comes from the list
    // of groups, by the id. Nothing is stored for g3, so the preparation becomes empty and the
    // line says "none yet".
    p.groups->switchTo("g3", std::nullopt);
    EXPECT_EQ(p.stored("sermonPrep.g2"), youth);
    EXPECT_EQ(c.sermonPrep().get(), SermonPrep{});
    EXPECT_EQ(p.prepLines().back(), "Sermon Prep of English Ministry: none yet");
}

// In these cases the preparation in use is left as it is, and a question with the old and the new
// group's name is raised. With nothing prepared there is nothing to ask.
TEST(SermonPreparation, AChangeWithOneGroupOrWithoutIdsAsksAboutAPreparationInUse) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> groups;
        bool prepared;
        bool asks;
    };
    const Case cases[] = {
        {"one group", {{"g2", "Youth"}}, true, true},
        {"one group, nothing prepared", {{"g2", "Youth"}}, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PrepRig p;
        p.groups->names = k.groups;
        auto& c = p.rig.make();
        p.rig.loadEngines();
        if (k.prepared) c.setSermonPrep(prepOf("주일 설교"));
        const SermonPrep before = c.sermonPrep().get();
        p.groups->switchTo("g2", "Youth");
        EXPECT_EQ(c.sermonPrep().get(), before);
        if (k.asks) {
            // No active group was set on this rig, so the old group's name is empty in the
            // question.
            EXPECT_EQ(c.prepAfterGroupChange().get(), (CantavoViewModel::GroupSwitch{"", "Youth"}));
        } else {
            EXPECT_EQ(c.prepAfterGroupChange().get(), std::nullopt);
        }
    }
    // Several groups but a change without ids.
    PrepRig p;
    p.groups->names = {{"g1", "Main"}, {"g2", "Youth"}};
    auto& c = p.rig.make();
    p.rig.loadEngines();
    c.setSermonPrep(prepOf("주일 설교"));
    // Emitted directly, because this change must carry names but empty ids. Both names have to
    // reach the question even though the list of groups has two entries.
    p.groups->signal.emit(controller::Groups::Change{"Main", "Youth", "", ""});
    EXPECT_EQ(c.prepAfterGroupChange().get(), (CantavoViewModel::GroupSwitch{"Main", "Youth"}));
}

}  // namespace
}  // namespace cantavo
