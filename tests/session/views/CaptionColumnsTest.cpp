// The caption columns as the operator meets them, offscreen: rows of Latin and Korean text, the
// running text, the search and its messages, Auto scroll, the status pill, the timings line, the
// row menu and what the copies put on the clipboard. Each state is saved as a picture.
#include "session/views/CaptionColumns.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "session/views/CaptionList.h"
#include "session/views/RowView.h"

namespace cantavo {
namespace {

using Event = PipelineEvent;

// Builds a new application, transcript and widget for each test. The members are constructed from
// top to bottom and destroyed in reverse, and that order matters: a widget needs a living
// QApplication, and columns_ is built from transcript_.
class CaptionColumnsTest : public ::testing::Test {
protected:
    // QApplication takes argc by reference and expects it and argv to stay valid for as long as it
    // lives, so they are members declared before it, not temporaries. The array ends in a null
    // pointer, as argv does.
    int argc_ = 1;
    char name_[32] = "session_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    Transcript transcript_;
    CaptionColumns columns_{transcript_};

    void SetUp() override {
        columns_.resize(900, 420);
        columns_.setNames("English", "Spanish");
        columns_.setWaitingText("Press Start to caption English → Spanish");
        columns_.show();
        // Visibility, focus and painting checks mean little before the window is on the screen, so
        // a test stops here if it is not exposed in time.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&columns_));
    }

    Uuid line(const std::string& text, double start) {
        Uuid id = Uuid::make();
        apply(Event{Event::Line{id, text, start, start + 2, std::nullopt, 120}});
        return id;
    }
    void translate(const Uuid& id, const std::string& caption) {
        apply(Event{Event::Translated{id, caption, {"T1", 640, {}, std::nullopt}}});
    }
    // Passes an event along the route the tests rely on: the transcript changes first, then
    // columns_ is told which entry to refresh. An event that changes no entry gives no change, and
    // the view is not called.
    void apply(const Event& event) {
        if (auto change = transcript_.apply(event)) columns_.entryChanged(*change);
        settle();
    }
    static void settle() {
        // Handling one event can post another, for example a layout pass that asks for a repaint,
        // so the queue is run a few times before a test looks at the result.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static QString picture(const QString& name) {
        const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/session";
        QDir().mkpath(folder);
        return folder + "/" + name;
    }
    void save(const QString& name) {
        settle();
        EXPECT_TRUE(columns_.grab().save(picture(name)));
    }
    CaptionList& list() { return *columns_.list(); }
    void type(const QString& query) {
        columns_.searchField()->setText(query);
        settle();
    }
};

TEST_F(CaptionColumnsTest, WithNoLinesTheLeftCardWaitsAndCopyAllIsOff) {
    EXPECT_TRUE(columns_.emptyLabel()->isVisible());
    EXPECT_EQ(columns_.emptyLabel()->text(), "Press Start to caption English → Spanish");
    EXPECT_FALSE(columns_.copyAllButton()->isEnabled());
    EXPECT_FALSE(columns_.statusPill()->isVisible());
    EXPECT_EQ(columns_.sourceHeaderLabel()->text(), "English (original)");
    EXPECT_EQ(columns_.targetHeaderLabel()->text(), "Spanish (translation)");
    EXPECT_TRUE(columns_.timingsLabel()->toolTip().isEmpty());
    save("caption-columns-waiting.png");
}

TEST_F(CaptionColumnsTest, ATranslationArrivesInTheSameRowAndRedrawsOnlyThatRow) {
    Uuid first = line("Grace to you and peace from God our Father.", 3);
    Uuid second = line("주님의 은혜가 여러분과 함께하기를 바랍니다.", 9);
    translate(first, "Gracia a vosotros y paz de Dios nuestro Padre.");
    ASSERT_EQ(list().rows().size(), 2u);
    EXPECT_EQ(list().rows()[1].caption.kind, CaptionRows::Caption::Kind::pending);
    EXPECT_EQ(RowView::captionText(list().rows()[1].caption), "Translating…");
    save("caption-columns-translating.png");

    const std::string id = list().rows()[1].id;
    // Recording starts just before the translation, so the painting done for the earlier rows and
    // the saved picture does not count.
    list().watchPainting();
    translate(second, "Que la gracia del Señor esté con todos ustedes.");
    EXPECT_EQ(list().rows()[1].id, id);
    EXPECT_EQ(list().rows()[1].caption.text, "Que la gracia del Señor esté con todos ustedes.");
    EXPECT_EQ(list().painted(), std::vector<std::size_t>{1});

    // A new line redraws itself and the row it takes the highlight from.
    list().watchPainting();
    line("Let us pray.", 15);
    auto painted = list().painted();
    // A row may be painted more than once and in any order; sorting and removing repeats leaves
    // just the set of rows that were touched.
    std::sort(painted.begin(), painted.end());
    painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
    EXPECT_EQ(painted, (std::vector<std::size_t>{1, 2}));
    save("caption-columns-translated.png");
}

// The newest row's caption is drawn bold; plain again once a newer line comes, it may take a line
// fewer. Then the new row and whatever was drawn under the old one move up: everything from that
// row down is drawn again, and nothing of the old places stays on the screen.
TEST_F(CaptionColumnsTest, ARowThatTakesALineFewerOnceNotNewestRedrawsEverythingUnderIt) {
    struct PaintedRegion : QObject {
        QRegion region;
        // Adds up the areas of the paint events and returns false, so that the list still receives
        // each event and paints as usual.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    list().installEventFilter(&painted);
    // Captions of growing length, until one wraps to one more line bold than plain.
    std::string caption = "Que";
    bool shrank = false;
    // The width at which text wraps depends on the font, so no fixed caption would do. One word is
    // added per round, from "Que" to "Que gracia" and on, until the height drops or 60 rounds have
    // passed.
    for (int words = 0; words < 60 && !shrank; ++words, caption += " gracia") {
        // Each round starts from an empty transcript, so row 0 is again the newest when it is
        // measured. Assigning to transcript_ sends no change to the view, hence the reload.
        transcript_ = Transcript();
        columns_.reload();
        translate(line("Grace to you.", 3), caption);
        const int newest = list().rowRect(0).height();
        // Cleared after the first row has settled, so the region holds only what the arrival of
        // "Amen." causes to be painted.
        painted.region = QRegion();
        line("Amen.", 9);
        if (list().rowRect(0).height() >= newest) continue;
        shrank = true;
        const QRect row = list().rowRect(0);
        // A strip of full width from the top of the shrunken row to the bottom of the list.
        // Subtracting the painted region must leave nothing; any rest is an area that could still
        // show old text.
        const QRegion below(0, row.top(), list().width(), list().height() - row.top());
        EXPECT_TRUE((below - painted.region).isEmpty()) << caption;
    }
    // Without this check the test would pass without comparing anything if no caption lost a line.
    EXPECT_TRUE(shrank);
}

// What the list shows on the screen after each change is what drawing it whole again shows: rows
// that change height, the running text turning into a line, and translations arriving leave no
// text of the old places behind (under the next row or in the gaps between rows).
TEST_F(CaptionColumnsTest, WhatTheListShowsAfterEachChangeIsWhatAWholeRedrawShows) {
    const std::string running =
        "had he married a more amiable woman he might have been made still more respectable many watts and he "
        "would have been a better man for it";
    auto onScreen = [this] {
        settle();
        const QRect inWindow(list().mapTo(&columns_, QPoint(0, 0)), list().size());
        // Reads the pixels already on the screen. Using grab() on the widget would render it
        // afresh and so hide the leftovers this test looks for. The window is captured and then
        // cut to the list's place in it.
        return list().screen()->grabWindow(columns_.winId()).toImage().copy(inWindow);
    };
    // Draws the list whole and says whether the screen changed: then something was left behind.
    auto leftBehind = [&](const char* step) {
        const QImage before = onScreen();
        // Paints at once and in full, unlike update(), which only schedules painting. If the
        // partial repaints before it were complete, the picture stays the same.
        list().repaint();
        const QImage after = onScreen();
        EXPECT_TRUE(before == after) << step;
        // The two pictures are saved only when they differ, with the step in their names, and the
        // test goes on so that later steps are checked too.
        if (before != after) {
            before.save(picture(QString("caption-columns-left-behind-%1.png").arg(step)));
            after.save(picture(QString("caption-columns-redrawn-%1.png").arg(step)));
        }
    };
    Uuid first = line("and mr john would end and leisure to consider how much there might be", 0);
    leftBehind("first-line");
    columns_.setPartialText(running);
    settle();
    leftBehind("running-text");
    // The line comes shorter than the running text was, which stays until the next one replaces it.
    Uuid second = line("had he married a more amiable woman", 16);
    leftBehind("running-text-became-a-line");
    columns_.setPartialText("");
    settle();
    leftBehind("running-text-gone");
    // Translations arrive and take more lines, or fewer, than the placeholder had.
    translate(first, "Y el señor john acabaría y ocio para considerar cuánto podría haber en su poder de hacer "
                     "qué sobre para ellos y para todos los que vinieron después");
    leftBehind("translation-taller");
    translate(second, "Si se hubiera casado");
    leftBehind("translation-newest");
    columns_.setPartialText(running);
    settle();
    // The running text is still set when this short line arrives, so a new row and the tall text
    // under it must both be placed correctly.
    line("Amen.", 30);
    leftBehind("a-short-line-after-running-text");
    save("caption-columns-after-changes.png");
}

TEST_F(CaptionColumnsTest, CtrlFAnywhereInTheWindowPutsTheFocusInTheSearch) {
    columns_.activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&columns_));
    columns_.autoScrollBox()->setFocus();
    ASSERT_FALSE(columns_.searchField()->hasFocus());
    // The key goes to the check box, not to the search field, which shows that the shortcut works
    // from another control in the window.
    QTest::keyClick(columns_.autoScrollBox(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(columns_.searchField()->hasFocus());
    EXPECT_EQ(columns_.searchField()->placeholderText(), "Search lines");
}

TEST_F(CaptionColumnsTest, ASearchThatMatchesNothingSaysSoUnlessThePreacherSpeaks) {
    line("Grace to you.", 1);
    type("mercy");
    EXPECT_TRUE(list().rows().empty());
    EXPECT_TRUE(columns_.emptyLabel()->isVisible());
    EXPECT_EQ(columns_.emptyLabel()->text(), "No lines match “mercy”");
    EXPECT_TRUE(columns_.copyAllButton()->isEnabled());
    EXPECT_TRUE(columns_.clearButton()->isVisible());
    // A known text is put on the clipboard first, so that an empty result proves the click
    // replaced it. The button stays enabled because the transcript still has a line, though none
    // of them match.
    QApplication::clipboard()->setText("before");
    columns_.copyAllButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    save("caption-columns-no-match.png");

    // Running text takes the message away even though the list of matches is still empty.
    columns_.setPartialText("and the mercy of");
    settle();
    EXPECT_FALSE(columns_.emptyLabel()->isVisible());
    EXPECT_TRUE(list().rows().empty());
}

// Spaces filter nothing out, so both rows stay, but the query is not treated as empty: the tooltip
// speaks of a search, and a new line does not move the list.
TEST_F(CaptionColumnsTest, AQueryOfSpacesListsEveryRowButActsAsASearch) {
    line("First line.", 1);
    line("Second line.", 4);
    columns_.setPartialText("and now");
    type("   ");
    EXPECT_EQ(list().rows().size(), 2u);
    EXPECT_EQ(columns_.copyAllButton()->toolTip(), "Copy the lines that match the search");
    EXPECT_FALSE(columns_.emptyLabel()->isVisible());
    // Not highlighted: the newest row's caption is drawn plain; the partial text is hidden.
    list().watchPainting();
    const int before = list().scrollBar()->value();
    line("Third line.", 7);
    EXPECT_EQ(list().scrollBar()->value(), before);
    save("caption-columns-spaces-query.png");
    type("");
    EXPECT_EQ(columns_.copyAllButton()->toolTip(), "Copy every line with its caption and time");
}

TEST_F(CaptionColumnsTest, WithAutoScrollOffNewLinesLeaveTheListWhereTheOperatorPutIt) {
    for (int i = 0; i < 30; ++i) line("Line number " + std::to_string(i) + " of the sermon, spoken slowly.", i * 3.0);
    // The list must be taller than its view, or being at the bottom would hold without any
    // scrolling and the position 40 could not be set.
    ASSERT_GT(list().scrollBar()->maximum(), 0);
    QTest::qWait(400);  // the last line's animated follow
    EXPECT_TRUE(list().isAtBottom());
    columns_.autoScrollBox()->setChecked(false);
    list().scrollBar()->setValue(40);
    line("A line while reading back.", 100);
    Uuid late = line("Another.", 103);
    // A caption can change the height of its row, so a late translation is tried as well as new
    // lines; neither may move the view from 40.
    translate(late, "Otra.");
    EXPECT_EQ(list().scrollBar()->value(), 40);
    save("caption-columns-reading-back.png");

    columns_.autoScrollBox()->setChecked(true);  // animated
    QTest::qWait(400);
    EXPECT_TRUE(list().isAtBottom());

    // A search stops the following; clearing it jumps back at once.
    type("Line number 3");
    list().scrollBar()->setValue(0);
    line("Yet another.", 110);
    EXPECT_EQ(list().scrollBar()->value(), 0);
    columns_.clearButton()->click();
    // Only the event queue is run here, with no 400 ms wait as after the check box, because this
    // jump is not animated.
    settle();
    EXPECT_TRUE(list().isAtBottom());
}

TEST_F(CaptionColumnsTest, ThePillIsGreenOnlyForLive) {
    columns_.setStatus("Live");
    settle();
    EXPECT_TRUE(columns_.statusPill()->isVisible());
    EXPECT_EQ(columns_.statusPill()->color(), QColor(52, 199, 89));
    line("Good morning.", 1);
    save("caption-columns-live.png");
    columns_.setStatus("Playing");
    // Compared with the widget's own palette, since the highlight colour depends on the platform
    // and theme, whereas the green for "Live" is fixed.
    EXPECT_EQ(columns_.statusPill()->color(), columns_.palette().color(QPalette::Highlight));
    save("caption-columns-playing.png");
    columns_.setStatus(std::nullopt);
    EXPECT_FALSE(columns_.statusPill()->isVisible());
}

TEST_F(CaptionColumnsTest, TheTimingsLineWarnsInOrange) {
    columns_.setTimings(TimingsLine{"Transcription 1.3 s · Translation 0.6 s", "(Standard — Advanced loading)", true});
    // Qt writes this colour as alpha, red, green, blue: ff is opaque and ff9500 is the orange
    // (255, 149, 0). It appears in the label's text only when the third field of TimingsLine is
    // true.
    EXPECT_TRUE(columns_.timingsLabel()->text().contains("#ffff9500")) << columns_.timingsLabel()->text().toStdString();
    EXPECT_TRUE(columns_.timingsLabel()->text().contains("(Standard — Advanced loading)"));
    EXPECT_TRUE(columns_.timingsLabel()->toolTip().startsWith("Median of the last 20 lines"));
    line("Timed line.", 2);
    save("caption-columns-timings.png");
    columns_.setTimings(TimingsLine{"Transcription 1.3 s", "(Advanced)", false});
    EXPECT_FALSE(columns_.timingsLabel()->text().contains("#ffff9500"));
    // Taking the timings away must clear the tooltip along with the text, or an empty label would
    // still explain a median.
    columns_.setTimings(std::nullopt);
    EXPECT_TRUE(columns_.timingsLabel()->text().isEmpty());
    EXPECT_TRUE(columns_.timingsLabel()->toolTip().isEmpty());
}

TEST_F(CaptionColumnsTest, InterpreterRowsTheMenuAndTheCopiesReadBackFromTheClipboard) {
    Uuid said = line("하나님은 사랑이십니다.", 61);
    translate(said, "God is love.");
    apply(Event{Event::Interpreter{"God is love, amen.", 65}});
    Uuid failed = line("아멘.", 70);
    apply(Event{Event::Failed{failed}});
    ASSERT_EQ(list().rows().size(), 3u);
    EXPECT_EQ(list().rows()[1].id, "interpreter-1");

    // The caller owns the menu that menuFor returns, so it is held in a unique_ptr. The titles are
    // copied out because the actions go away with the menu.
    auto actions = [&](std::size_t row) {
        std::unique_ptr<QMenu> menu(columns_.menuFor(row));
        std::vector<QString> titles;
        for (QAction* action : menu->actions()) titles.push_back(action->isSeparator() ? "-" : action->text());
        return titles;
    };
    // The entries follow what a row has to copy: the interpreter row has no spoken line, and the
    // failed row has no caption, so each leaves out that one entry.
    EXPECT_EQ(actions(1), (std::vector<QString>{"Copy Caption", "Copy Both, with Time", "-", "Report This Line…"}));
    EXPECT_EQ(actions(2), (std::vector<QString>{"Copy Spoken Line", "Copy Both, with Time", "-", "Report This Line…"}));

    auto trigger = [&](std::size_t row, const QString& title) {
        std::unique_ptr<QMenu> menu(columns_.menuFor(row));
        for (QAction* action : menu->actions()) {
            if (action->text() == title) action->trigger();
        }
        // The clipboard is read whether or not an action had that title, so a misspelt title
        // returns the text of the previous copy, not an empty string.
        return QApplication::clipboard()->text().toStdString();
    };
    EXPECT_EQ(trigger(1, "Copy Caption"), "God is love, amen.");
    // Times are whole seconds written as hours, minutes and seconds: 65 gives 00:01:05.
    // Interpreter words carry only an end time, so that one is shown, while a spoken line shows
    // its start, 61 and not 63 for the first row.
    EXPECT_EQ(trigger(1, "Copy Both, with Time"), "00:01:05\nInterpreter: God is love, amen.");
    EXPECT_EQ(trigger(2, "Copy Both, with Time"), "00:01:10\n아멘.");
    EXPECT_EQ(trigger(0, "Copy Spoken Line"), "하나님은 사랑이십니다.");

    std::string prefill;
    // The callback writes to a local variable by reference, so it may be called only while this
    // test is running.
    columns_.onReport = [&](const std::string& text) { prefill = text; };
    trigger(1, "Report This Line…");
    EXPECT_EQ(prefill, "About this line:\n00:01:05  (interpreter) God is love, amen.\n\nWhat was wrong: ");

    // The rows are joined by a blank line in list order. The failed row gives its time and spoken
    // text alone, with no empty line where a caption would be.
    columns_.copyAllButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "00:01:01\n하나님은 사랑이십니다.\nGod is love.\n\n00:01:05\nInterpreter: God is love, amen.\n\n"
              "00:01:10\n아멘.");
    columns_.setNames("Korean", "English");
    columns_.setPartialText("그리고 우리는");
    save("caption-columns-korean-interpreter.png");
}

TEST_F(CaptionColumnsTest, LongLinesWrapAndNarrowWidthsKeepBothCells) {
    const std::string longSpoken =
        "And we know that in all things God works for the good of those who love him, who have been called "
        "according to his purpose, for those God foreknew he also predestined to be conformed to the image of "
        "his Son, that he might be the firstborn among many brothers and sisters.";
    Uuid id = line(longSpoken, 2);
    translate(id, "Y sabemos que Dios dispone todas las cosas para el bien de quienes lo aman, los que han sido "
                  "llamados de acuerdo con su propósito.");
    // A word with no spaces has no ordinary place to break, so it tests wrapping inside a word,
    // which the sentence above does not.
    line("https://example.org/averyveryveryverylongwordwithoutanyspacesatallthatmustwrapsomewhere", 30);
    columns_.setPartialText("and those he predestined, he also called; those he called, he also justified");
    save("caption-columns-long-lines.png");
    // A copy of the rectangle taken at a width of 900, so the resize to 480 cannot alter it before
    // the two heights are compared.
    const QRect wide = list().rowRect(0);
    columns_.resize(480, 520);
    settle();
    EXPECT_GT(list().rowRect(0).height(), wide.height());  // measured again at the new width
    save("caption-columns-narrow.png");
}

}  // namespace
}  // namespace cantavo
