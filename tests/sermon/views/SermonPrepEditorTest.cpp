// The sermon prep editor sheet as the operator meets it, offscreen, saved as pictures: it edits a
// draft of the stored prep, lists what the draft yields as it changes, and only Save reaches the
// controller.
#include "sermon/views/SermonPrepEditor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "SermonViewsFixture.h"
#include "sermon/SermonFixtures.h"
#include "sermon/SermonPrepStandIn.h"

namespace cantavo {
namespace {

using testing::kNow;

// Opens the sheet in its constructor. The draft is taken from the controller at that moment, so a
// test must store its prep before building this.
struct OpenEditor {
    OpenEditor(SermonPrepController& controller, SermonPrepSurroundings surroundings)
        : editor(controller, std::move(surroundings)) {
        editor.open();
    }
    SermonPrepEditor editor;

    // Fields and buttons are found by object name and used without a null check, so these names
    // must stay in step with the editor's.
    QPlainTextEdit* text(const char* name) const { return editor.findChild<QPlainTextEdit*>(name); }
    QPushButton* button(const char* name) const { return editor.findChild<QPushButton*>(name); }
    // Types at the end of a field, as the operator would.
    void type(const char* name, const QString& typed) {
        QPlainTextEdit* field = text(name);
        // insertPlainText writes at the cursor, so the move has to come first. It signals a text
        // change as real typing does, which is what makes the draft follow.
        field->moveCursor(QTextCursor::End);
        field->insertPlainText(typed);
    }
    // Sends the event straight to its target and returns once it is handled, so the caller can
    // check the outcome at once and no widget needs the keyboard focus. Without a target the sheet
    // itself gets the key.
    void press(Qt::Key key, QWidget* target = nullptr) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target ? target : &editor, &event);
    }
};

class SermonPrepEditorTest : public testing::WithApplication {};

TEST_F(SermonPrepEditorTest, OpensOnTheStoredPrepAndListsWhatItYields) {
    const auto pack = testing::outlinePack();
    testing::SermonPrepStandIn controller(pack);
    SermonPrep stored = testing::outline();
    stored.updatedAt = kNow - std::chrono::hours(3);
    controller.store(stored);
    OpenEditor open(controller, testing::surroundingsAt(pack));

    EXPECT_EQ(open.editor.windowTitle(), "Sermon Prep");
    EXPECT_GE(open.editor.width(), 860);
    EXPECT_GE(open.editor.height(), 560);
    // Opening must hand over the stored prep with its three-hour-old time; a new time is set only
    // on saving.
    EXPECT_EQ(open.editor.draft(), stored);
    EXPECT_EQ(open.text("notes")->toPlainText().toStdString(), stored.notes);
    EXPECT_EQ(open.text("scriptureKorean")->toPlainText().toStdString(), stored.scriptureKorean);
    EXPECT_TRUE(open.button("clear")->isEnabled());
    EXPECT_TRUE(open.button("save")->isDefault());
    // value() gives an empty string past the end of the list, so a missing finding fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(open.editor.noteFindings().value(0), "Title: 거듭남의 은혜");
    EXPECT_TRUE(open.editor.noteFindings().value(1).startsWith("For recognition: 거듭남, 바리새인, 칭의"));
    EXPECT_EQ(open.editor.noteFindings().value(2),
              "Translations: 거듭남 = born again; 바리새인 = Pharisee; 칭의 = justification");
    // Eight verses from 3:1-8 and two from 8:1-2 make the 10.
    EXPECT_EQ(open.editor.scriptureFindings(),
              (QStringList{"요한복음 3:1-8, 로마서 8:1-2 · 10 verses",
                           "English for every verse: shown word for word when read whole"}));
    // What is listed is what is on screen, in green under each text.
    QStringList shown;
    // findChildren also returns hidden labels, so one left over from an earlier list would show up
    // here as an extra entry.
    for (QLabel* label : open.editor.findChildren<QLabel*>("finding")) shown << label->text();
    EXPECT_EQ(shown, open.editor.noteFindings() + open.editor.scriptureFindings());
    EXPECT_TRUE(testing::savePicture(open.editor, "prep-editor-outline.png"));

    // The desktop turns dark while the sheet is open.
    QApplication::setPalette(testing::darkPalette());
    // Lets events queued by the palette change run before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::savePicture(open.editor, "prep-editor-outline-dark.png"));
}

TEST_F(SermonPrepEditorTest, TypingChangesTheDraftAndItsFindingsOnly) {
    testing::SermonPrepStandIn controller;
    OpenEditor open(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>()));
    EXPECT_EQ(open.editor.draft(), SermonPrep{});
    EXPECT_FALSE(open.button("clear")->isEnabled());
    EXPECT_TRUE(open.editor.noteFindings().isEmpty());
    EXPECT_TRUE(testing::savePicture(open.editor, "prep-editor-empty.png"));

    open.type("notes", "헛되고 헛되다\n전도자 = the Preacher");
    EXPECT_EQ(open.editor.draft().notes, "헛되고 헛되다\n전도자 = the Preacher");
    // The first line becomes the title. The second gives both of its sides for recognition, the
    // English one without its article, while the translation keeps "the Preacher" as typed.
    EXPECT_EQ(open.editor.noteFindings(), (QStringList{"Title: 헛되고 헛되다", "For recognition: 전도자, Preacher",
                                                       "Translations: 전도자 = the Preacher"}));
    EXPECT_TRUE(open.editor.scriptureFindings().isEmpty());  // only notes
    open.type("scriptureKorean", "요한복음 3:16\n16 하나님이 세상을 이처럼 사랑하사");
    // The heading line names the passage and the leading 16 marks the verse, so this counts as one
    // verse. Nothing is said about English yet, as none has been entered.
    EXPECT_EQ(open.editor.scriptureFindings(), QStringList{"요한복음 3:16 · 1 verse"});
    // These labels were created while the sheet was already showing; they must be visible without
    // a turn of the event loop.
    for (QLabel* finding : open.editor.findChildren<QLabel*>("finding")) EXPECT_TRUE(finding->isVisible());
    // A no-break space is kept as typed.
    open.type("scriptureEnglish", "John 3:16\n16 For\u00A0God so loved the world");
    // Qt's toPlainText turns a no-break space into an ordinary one, so a draft read that way would
    // fail here.
    EXPECT_EQ(open.editor.draft().scriptureEnglish, "John 3:16\n16 For\u00A0God so loved the world");
    // The English 3:16 is paired with the Korean one although the two headings name the book in
    // different languages.
    EXPECT_EQ(open.editor.scriptureFindings().value(1), "English for every verse: shown word for word when read whole");
    EXPECT_TRUE(controller.assigned.empty());

    // A long line wraps in its column and in the findings.
    open.type("notes", "\n" + QString("거듭남 = to be born again from above, by water and the Spirit, as Jesus told "
                                      "Nicodemus at night; ")
                                  .repeated(3));
    EXPECT_TRUE(testing::savePicture(open.editor, "prep-editor-typed.png"));
}

// Clearing changes the draft alone. The stored prep would be replaced only by a save, so leaving
// the sheet afterwards loses nothing.
TEST_F(SermonPrepEditorTest, ClearEmptiesTheDraftAndCancelKeepsTheStoredPrep) {
    testing::SermonPrepStandIn controller;
    SermonPrep stored = testing::prepOf("거듭남의 은혜", "요 3:16\n16 하나님이", "John 3:16\n16 For God");
    stored.updatedAt = kNow - std::chrono::hours(2);
    controller.store(stored);
    OpenEditor open(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>()));

    open.button("clear")->click();
    EXPECT_EQ(open.editor.draft(), SermonPrep{});
    // The fields are checked apart from the draft, since emptying one without the other would
    // leave the screen and the saved text at odds.
    for (const char* name : {"notes", "scriptureKorean", "scriptureEnglish"}) {
        EXPECT_TRUE(open.text(name)->toPlainText().isEmpty()) << name;
    }
    EXPECT_FALSE(open.button("clear")->isEnabled());
    EXPECT_TRUE(open.editor.isVisible());  // the sheet stays open
    EXPECT_TRUE(controller.assigned.empty());

    // Escape cancels: nothing is stored.
    open.press(Qt::Key_Escape);
    EXPECT_FALSE(open.editor.isVisible());
    EXPECT_EQ(open.editor.result(), QDialog::Rejected);
    EXPECT_TRUE(controller.assigned.empty());
    EXPECT_EQ(controller.sermonPrep(), stored);

    // Opened again, it starts from the stored prep once more.
    open.editor.open();
    // The same sheet object is used again, so the emptied draft from before must not survive the
    // reopening.
    EXPECT_EQ(open.editor.draft(), stored);
}

TEST_F(SermonPrepEditorTest, SaveStampsTheDraftWithTimeAndGroup) {
    testing::SermonPrepStandIn controller;
    OpenEditor open(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>(), false, "A"));
    open.type("notes", "  거듭남의 은혜\n");
    // Return takes the default button, Save.
    open.press(Qt::Key_Return, open.button("save"));
    // Stops the test here if nothing was stored, since the lines below read the first entry.
    ASSERT_EQ(controller.assigned.size(), 1u);
    // Leading spaces and the final line break are kept: saving does not trim the text.
    SermonPrep expected = testing::prepOf("  거듭남의 은혜\n");
    // The time comes from the clock in the surroundings, which stands at kNow, so it can be
    // compared exactly.
    expected.updatedAt = kNow;
    expected.group = "A";
    EXPECT_EQ(controller.assigned[0], expected);
    EXPECT_EQ(open.editor.result(), QDialog::Accepted);
    EXPECT_FALSE(open.editor.isVisible());
}

// Blank text counts as an empty prep: it is still passed to the controller, but gets neither time
// nor group although group A is active.
TEST_F(SermonPrepEditorTest, NotesOfOnlySpacesAreStoredAsTypedWithoutTimeOrGroup) {
    testing::SermonPrepStandIn controller;
    OpenEditor open(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>(), false, "A"));
    open.type("notes", "   \n\n  ");
    // Clear goes by content rather than length: the field holds characters, but only blank ones.
    EXPECT_FALSE(open.button("clear")->isEnabled());
    open.button("save")->click();
    ASSERT_EQ(controller.assigned.size(), 1u);
    EXPECT_EQ(controller.assigned[0], testing::prepOf("   \n\n  "));
}

}  // namespace
}  // namespace cantavo
