// The stream feed panel in the side column's own width, its text wrapping over more lines there than
// at the width it would like: the panel is as tall as all its lines, offscreen and rendered to PNG.
#include "app/views/SidebarPanel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "display/StreamFeedState.h"
#include "display/views/StreamFeedControls.h"

using namespace cantavo;

namespace {

class SidebarPanelTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The stream feed as the panel reads it: on, its addresses arriving once it listens.
class ListeningFeed final : public StreamFeedState {
public:
    bool isOn() const override { return true; }
    void setOn(bool) override {}
    std::vector<std::string> urls() const override { return addresses; }
    StreamFeedStatus status() const override { return StreamFeedStatus::connected(1); }
    std::vector<std::string> addresses;
};

TEST_F(SidebarPanelTest, IsAsTallAsItsWrappedTextInANarrowColumn) {
    // The side column as the main window has it: 300 wide, scrolled, panels 12 apart, more of them
    // than it shows at once.
    QScrollArea column;
    column.setFixedSize(300, 500);
    column.setWidgetResizable(true);
    column.setFrameShape(QFrame::NoFrame);
    column.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* scrolled = new QWidget(&column);
    auto* panels = new QVBoxLayout(scrolled);
    panels->setContentsMargins(12, 12, 12, 12);
    panels->setSpacing(12);
    for (const char* title : {"Sermon Prep", "Worship", "Projector & Display"}) {
        auto* placeholder = new QLabel("A panel above, with a line that wraps in the side column's width.");
        placeholder->setWordWrap(true);
        panels->addWidget(new SidebarPanel(title, "display", nullptr, std::nullopt, placeholder, scrolled));
    }
    ListeningFeed feed;
    auto* controls = new StreamFeedControls(feed);
    auto* panel = new SidebarPanel("Stream Feed", "antenna.radiowaves.left.and.right", new StreamFeedViewersCount(feed),
                                   std::nullopt, controls, scrolled);
    panels->addWidget(panel);
    panels->addWidget(new SidebarPanel("Subtitles", "doc.text", nullptr, std::nullopt, new QLabel("Save subtitles"), scrolled));
    panels->addStretch(1);
    column.setWidget(scrolled);
    column.show();
    settle();

    // The address arrives once the feed listens.
    feed.addresses = {"http://192.168.100.200:8787/abcdefghij01/"};
    feed.changed();
    settle();
    column.verticalScrollBar()->setValue(column.verticalScrollBar()->maximum());
    settle();

    ASSERT_LE(panel->width(), 300);
    EXPECT_GE(panel->height(), panel->heightForWidth(panel->width()));
    for (QLabel* label : controls->findChildren<QLabel*>()) {
        if (label->isHidden() || label->text().isEmpty()) continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        // Inside the panel, not over its border or the next panel.
        EXPECT_LE(label->mapTo(panel, QPoint(0, label->height())).y(), panel->height()) << label->text().toStdString();
    }

    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
    QDir().mkpath(folder);
    EXPECT_TRUE(column.grab().save(folder + "/sidebar-panel-wrapped.png"));
}

}  // namespace
