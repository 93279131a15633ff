// The sermon prep panel as the operator meets it in the sidebar, offscreen, each state saved as a
// picture: its rows follow the controller, and its controls act only through the controller.
#include "sermon/views/SermonPrepPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "SermonViewsFixture.h"
#include "language/LanguagePackFile.h"
#include "sermon/SermonFixtures.h"
#include "sermon/SermonPrepStandIn.h"
#include "sermon/views/SermonPrepEditor.h"

namespace cantavo {
namespace {

using Language = BibleLibrary::Language;
using testing::kNow;

// The pack of a computer not signed in: its one layer is "core".
std::shared_ptr<const LanguagePack> corePack() { return testing::packOf(LanguagePackFile::Layer{}); }

// The panel inside a sidebar-wide frame, shown.
struct ShownPanel {
    ShownPanel(SermonPrepController& controller, SermonPrepSurroundings surroundings, int width = 280) {
        frame.setObjectName("sidebar");
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(12, 12, 12, 12);
        panel = new SermonPrepPanel(controller, std::move(surroundings), &frame);
        layout->addWidget(panel);
        frame.setFixedWidth(width);
        frame.show();
        frame.adjustSize();
    }
    QWidget frame;
    SermonPrepPanel* panel;

    template <class T>
    T* find(const char* name) const {
        return panel->findChild<T*>(name);
    }
    bool visible(const char* name) const {
        auto* widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    void picture(const QString& name) {
        frame.adjustSize();
        EXPECT_TRUE(testing::savePicture(frame, name));
    }
};

class SermonPrepPanelTest : public testing::WithApplication {};

TEST_F(SermonPrepPanelTest, AnEmptyPrepWithoutBibleFiles) {
    testing::SermonPrepStandIn controller;
    ShownPanel shown(controller, testing::surroundingsAt(corePack()));

    // Coming on screen reads the Bible folders again.
    EXPECT_EQ(controller.refreshes, 1);
    EXPECT_EQ(shown.find<QPushButton>("prepButton")->text(), "Add Notes and Scripture…");
    auto* lookup = shown.find<QCheckBox>("bibleLookup");
    EXPECT_FALSE(lookup->isEnabled());
    EXPECT_TRUE(lookup->isChecked());  // greyed out, keeping its stored value
    EXPECT_EQ(lookup->toolTip().left(53), "When the preacher names a book, chapter and verse, th");
    EXPECT_TRUE(shown.visible("bibleFilesHint"));
    EXPECT_EQ(shown.text("bibleFilesHint"), "To use it, put your Bible files (.bdb) in Documents › Cantavo › Bibles.");
    EXPECT_EQ(shown.panel->findChildren<QComboBox*>().size(), 0);
    EXPECT_TRUE(shown.visible("signInHint"));
    EXPECT_EQ(shown.text("signInText"), "Sign in to get the full language pack: better names and Bible terms.");
    EXPECT_EQ(shown.text("prepStatus"),
              "Paste the sermon notes and the passages before the service, for better names, terms and verses.");
    EXPECT_FALSE(shown.visible("prepPasted"));
    shown.picture("prep-panel-empty.png");

    // Signing in, told by the surroundings, takes the hint away.
    bool signedIn = false;
    Signal<> account;
    SermonPrepSurroundings told = testing::surroundingsAt(corePack());
    told.signedIn = [&signedIn] { return signedIn; };
    told.observe = [&account](std::function<void()> changed) { return account.connect(std::move(changed)); };
    ShownPanel watching(controller, std::move(told));
    EXPECT_TRUE(watching.visible("signInHint"));
    signedIn = true;
    account.emit();
    EXPECT_FALSE(watching.visible("signInHint"));
}

TEST_F(SermonPrepPanelTest, BibleMenusActThroughTheController) {
    testing::SermonPrepStandIn controller;
    controller.setFiles({{"개역개정", Language::korean}, {"새번역", Language::korean}, {"WEB", Language::english}});
    controller.remember(Language::korean, "새번역");
    ShownPanel shown(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>()));

    auto* menu = shown.find<QComboBox>("bibleMenu.korean");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->currentText(), "새번역");
    EXPECT_EQ(shown.find<QWidget>("bibleRow.korean")->toolTip(),
              "The wording shown when the preacher names a verse. Readings are recognized from every Korean file.");
    // The built-in English Bible alone: its name, no menu, no tooltip.
    EXPECT_EQ(shown.find<QComboBox>("bibleMenu.english"), nullptr);
    EXPECT_EQ(shown.find<QWidget>("bibleRow.english")->findChild<QLabel*>("bundledBible")->text(), "WEB");
    EXPECT_TRUE(shown.find<QWidget>("bibleRow.english")->toolTip().isEmpty());
    EXPECT_FALSE(shown.visible("bibleFilesHint"));
    EXPECT_FALSE(shown.visible("signInHint"));
    shown.picture("prep-panel-bibles.png");

    // Choosing a name (the Up key on the menu) asks the controller, which tells of the change while
    // the menu is still at work; the menu follows it.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &up);
    ASSERT_EQ(controller.shows.size(), 1u);
    EXPECT_EQ(controller.shows[0], std::make_pair(std::string("개역개정"), Language::korean));
    EXPECT_EQ(shown.find<QComboBox>("bibleMenu.korean"), menu);
    EXPECT_EQ(menu->currentText(), "개역개정");

    // Bible Lookup off: the checkbox asks the controller, and the menu row is disabled.
    auto* lookup = shown.find<QCheckBox>("bibleLookup");
    EXPECT_TRUE(lookup->isEnabled());
    lookup->click();
    EXPECT_EQ(controller.lookupSets, std::vector<bool>{false});
    EXPECT_FALSE(lookup->isChecked());
    EXPECT_FALSE(shown.find<QWidget>("bibleRow.korean")->isEnabled());
    EXPECT_TRUE(shown.visible("bibleRow.korean"));
    shown.picture("prep-panel-bibles-lookup-off.png");

    // Files removed since: the rows go, the hint comes.
    controller.setFiles({});
    EXPECT_FALSE(shown.visible("bibleRow.korean"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown.find<QWidget>("bibleRow.korean"), nullptr);
    EXPECT_TRUE(shown.visible("bibleFilesHint"));
    EXPECT_FALSE(lookup->isEnabled());
}

TEST_F(SermonPrepPanelTest, APreparedSermonWithItsPastedTimeAndAge) {
    const auto pack = testing::outlinePack();
    testing::SermonPrepStandIn controller(pack);
    SermonPrep prep = testing::outline();
    prep.updatedAt = kNow - std::chrono::hours(49);
    prep.group = "B";
    controller.store(prep);
    controller.setFiles({{"개역개정", Language::korean}, {"WEB", Language::english}});
    ShownPanel shown(controller, testing::surroundingsAt(pack, false, std::string("A")));

    EXPECT_EQ(shown.find<QPushButton>("prepButton")->text(), "Edit Notes and Scripture…");
    EXPECT_EQ(shown.text("prepStatus").toStdString(), "Prepared: " + controller.preparedSermon().summary());
    EXPECT_TRUE(shown.text("prepStatus").startsWith("Prepared: topic “거듭남의 은혜”; passages 요한복음 3:1-8"));
    ASSERT_TRUE(shown.visible("prepPasted"));
    const QString pasted = shown.find<QLabel>("prepPasted")->text();
    EXPECT_TRUE(pasted.contains("Pasted Dec 12, 2026, 9:00\u202FAM")) << pasted.toStdString();
    EXPECT_TRUE(pasted.contains(" · from Youth · 2 days old")) << pasted.toStdString();
    shown.picture("prep-panel-prepared.png");

    // A group's name is text, never markup.
    SermonPrepSurroundings marked = testing::surroundingsAt(pack, false, std::string("A"));
    marked.groupName = [](const std::string&) { return std::string("<b>Youth</b> & Choir"); };
    ShownPanel escaped(controller, std::move(marked));
    EXPECT_TRUE(escaped.text("prepPasted").contains(" · from &lt;b&gt;Youth&lt;/b&gt; &amp; Choir · 2 days old"));

    // Saved within the day for the active group: the time alone.
    prep.updatedAt = kNow - std::chrono::hours(1);
    prep.group = "A";
    controller.store(prep);
    EXPECT_FALSE(shown.find<QLabel>("prepPasted")->text().contains("·"));

    // The desktop turns dark while the panel is on screen.
    QApplication::setPalette(testing::darkPalette());
    QCoreApplication::processEvents();
    shown.picture("prep-panel-prepared-dark.png");

    // Dark from the start, in a narrow sidebar, signed out, four days old.
    prep.group = "B";
    prep.updatedAt = kNow - std::chrono::hours(100);
    controller.store(prep);
    ShownPanel dark(controller, testing::surroundingsAt(corePack(), false, std::string("A")), 240);
    dark.picture("prep-panel-narrow-dark.png");
    testing::SermonPrepStandIn empty;
    ShownPanel darkEmpty(empty, testing::surroundingsAt(corePack()), 240);
    darkEmpty.picture("prep-panel-empty-dark.png");
}

TEST_F(SermonPrepPanelTest, ThePrepButtonOpensTheEditorAndCancelLeavesThePrep) {
    testing::SermonPrepStandIn controller;
    SermonPrep prep = testing::prepOf("거듭남의 은혜\n거듭남 = born again");
    prep.updatedAt = kNow - std::chrono::hours(1);
    controller.store(prep);
    ShownPanel shown(controller, testing::surroundingsAt(std::make_shared<const LanguagePack>()));

    EXPECT_FALSE(shown.panel->isEditing());
    shown.find<QPushButton>("prepButton")->click();
    ASSERT_TRUE(shown.panel->isEditing());
    SermonPrepEditor* editor = shown.panel->editor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->draft(), prep);  // the stored prep, time and group alike
    // A second press while the sheet is open opens no second sheet.
    shown.panel->openEditor();
    EXPECT_EQ(shown.panel->editor(), editor);

    editor->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown.panel->isEditing());
    EXPECT_TRUE(controller.assigned.empty());
    EXPECT_EQ(controller.sermonPrep(), prep);

    // Save of a cleared draft: the panel returns to the empty-prep hint.
    shown.panel->openEditor();
    shown.panel->editor()->clearDraft();
    shown.panel->editor()->save();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown.panel->isEditing());
    EXPECT_EQ(controller.sermonPrep(), SermonPrep{});
    EXPECT_EQ(shown.find<QPushButton>("prepButton")->text(), "Add Notes and Scripture…");
    EXPECT_EQ(shown.text("prepStatus"),
              "Paste the sermon notes and the passages before the service, for better names, terms and verses.");
}

}  // namespace
}  // namespace cantavo
