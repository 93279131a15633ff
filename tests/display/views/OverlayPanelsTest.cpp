// The overlay panel and the menu command, and the stream feed panel, offscreen: the button and the
// menu item follow the overlay window, also when it closes by itself; the warning, the test-text
// switch while a session runs; the feed's addresses, Copy, failure and viewer count; rendered to PNGs.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "OverlayFixture.h"
#include "display/StreamFeedState.h"
#include "display/views/OverlayControls.h"
#include "display/views/StreamFeedControls.h"

using namespace cantavo;
using namespace cantavo::testing;

namespace {

// A stream feed whose state a test sets.
class FakeFeed final : public StreamFeedState {
public:
    bool on = false;
    std::vector<std::string> addresses;
    StreamFeedStatus state;
    std::vector<bool> switched;

    bool isOn() const override { return on; }
    void setOn(bool value) override {
        switched.push_back(value);
        on = value;
        changed();
    }
    std::vector<std::string> urls() const override { return addresses; }
    StreamFeedStatus status() const override { return state; }
    void set(bool isOn, std::vector<std::string> urls, StreamFeedStatus status) {
        on = isOn;
        addresses = std::move(urls);
        state = std::move(status);
        changed();
    }
};

// A panel under its header, as the side column shows it.
std::unique_ptr<QWidget> panelBox(const QString& title, QWidget* accessory, QWidget* content) {
    auto box = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(box.get());
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("<b>" + title + "</b>", box.get()));
    header->addStretch();
    if (accessory) header->addWidget(accessory);
    column->addLayout(header);
    column->addWidget(content);
    column->addStretch();
    box->resize(360, 330);
    box->show();
    settleEvents();
    return box;
}

class OverlayPanelsTest : public DisplayViewsTest {
protected:
    TestWindows windows_{services_};
};

}  // namespace

TEST_F(OverlayPanelsTest, ButtonAndMenuItemFollowTheWindow) {
    auto* controls = new OverlayControls(services_);
    auto box = panelBox("Subtitle Overlay", nullptr, controls);
    QMenu menu("Window");
    auto* command = new OverlayCommand(services_, &menu);
    menu.addAction(command);
    EXPECT_EQ(command->text(), "Subtitle Overlay");
    EXPECT_EQ(command->shortcut(), QKeySequence("Ctrl+Shift+O"));
    EXPECT_EQ(command->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(controls->overlayButton()->text(), "Subtitle Overlay\u2026");
    EXPECT_TRUE(box->grab().save(pictures() + "/overlay-panel.png"));

    command->trigger();
    settleEvents();
    ASSERT_NE(windows_.window("overlay"), nullptr);
    EXPECT_EQ(command->text(), "Close Subtitle Overlay");
    EXPECT_EQ(controls->overlayButton()->text(), "Close Subtitle Overlay");
    // Closed by its own close button: both follow.
    windows_.window("overlay")->close();
    settleEvents();
    EXPECT_EQ(command->text(), "Subtitle Overlay");
    EXPECT_EQ(controls->overlayButton()->text(), "Subtitle Overlay\u2026");
    controls->overlayButton()->click();
    settleEvents();
    ASSERT_NE(windows_.window("overlay"), nullptr);
    EXPECT_EQ(command->text(), "Close Subtitle Overlay");
    controls->overlayButton()->click();
    settleEvents();
    EXPECT_EQ(windows_.window("overlay"), nullptr);
    EXPECT_EQ(command->text(), "Subtitle Overlay");
    EXPECT_EQ(windows_.opened["overlay"], 2);
}

TEST_F(OverlayPanelsTest, WarningAndTestText) {
    auto* controls = new OverlayControls(services_);
    auto box = panelBox("Subtitle Overlay", nullptr, controls);
    // A luma key with yellow text: nothing to warn about, and no room taken.
    EXPECT_TRUE(controls->warningText()->isHidden());
    defaults_->setString("projectorText", "0.2000,0.2000,0.2000,1.0000");
    EXPECT_FALSE(controls->warningText()->isHidden());
    EXPECT_EQ(controls->warningText()->text(),
              "The text colour under Projector & Display is too dark for a luma key, so the overlay shows white. "
              "Choose a brighter colour there, or Key and fill.");
    EXPECT_TRUE(box->grab().save(pictures() + "/overlay-panel-too-dark.png"));
    // Key and fill with one display and nothing chosen: three lines.
    defaults_->setString("overlayKeyMode", "keyAndFill");
    EXPECT_EQ(controls->warningText()->text(),
              "Key and fill needs 3 displays: this computer's, the fill's and the key's. 1 is connected.\n"
              "Choose the fill display.\nChoose the key display; the key opens there.");
    EXPECT_TRUE(controls->keyDisplayShown());
    EXPECT_EQ(controls->displayPicker()->currentText(), "Automatic");
    settleEvents();
    EXPECT_TRUE(box->grab().save(pictures() + "/overlay-panel-key-and-fill.png"));

    // The test text: on and off by the switch; off and locked while a session runs.
    controls->testText()->click();
    EXPECT_TRUE(services_.overlay.showsTestText());
    controls->setSessionRunning(true);
    EXPECT_FALSE(controls->testText()->isChecked());
    EXPECT_FALSE(controls->testText()->isEnabled());
    EXPECT_TRUE(services_.overlay.showsTestText());  // the panel only reads it off
    controls->setSessionRunning(false);
    EXPECT_TRUE(controls->testText()->isChecked());
    controls->testText()->click();
    EXPECT_FALSE(services_.overlay.showsTestText());
}

TEST_F(OverlayPanelsTest, StreamFeedPanel) {
    FakeFeed feed;
    auto* count = new StreamFeedViewersCount(feed);
    auto* controls = new StreamFeedControls(feed);
    auto box = panelBox("Stream Feed", count, controls);
    // Off: no count, no rows.
    EXPECT_TRUE(count->isHidden());
    EXPECT_TRUE(controls->addresses().empty());
    EXPECT_TRUE(controls->noAddress()->isHidden());
    EXPECT_TRUE(box->grab().save(pictures() + "/stream-feed-off.png"));

    // On with no network address.
    controls->onSwitch()->click();
    EXPECT_EQ(feed.switched, std::vector<bool>{true});
    feed.set(true, {}, StreamFeedStatus::waiting());
    EXPECT_FALSE(controls->noAddress()->isHidden());
    EXPECT_TRUE(controls->addresses().empty());
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(count->label()->text(), "No one connected");

    // Two addresses, each with its Copy button; one browser.
    feed.set(true, {"http://192.168.1.20:8787/k3y/", "http://10.0.0.5:8787/k3y/"}, StreamFeedStatus::connected(1));
    EXPECT_TRUE(controls->noAddress()->isHidden());
    EXPECT_EQ(controls->addresses(),
              (std::vector<QString>{"http://192.168.1.20:8787/k3y/", "http://10.0.0.5:8787/k3y/"}));
    const auto copies = controls->copyButtons();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1]->toolTip(), "Copy the address for the streaming computer");
    EXPECT_EQ(count->label()->text(), "1 connected");
    settleEvents();
    EXPECT_TRUE(box->grab().save(pictures() + "/stream-feed-two-addresses.png"));
    QGuiApplication::clipboard()->setText("something else");
    copies[1]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://10.0.0.5:8787/k3y/");
    copies[0]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://192.168.1.20:8787/k3y/");

    // Switched off after a failure: the failure stays in red; rows and count go.
    feed.set(false, {"http://192.168.1.20:8787/k3y/"}, StreamFeedStatus::failed("Port 8787 is already in use"));
    EXPECT_FALSE(controls->failure()->isHidden());
    EXPECT_EQ(controls->failure()->text(), "Port 8787 is already in use");
    EXPECT_TRUE(controls->addresses().empty());
    EXPECT_TRUE(count->isHidden());
    settleEvents();
    EXPECT_TRUE(box->grab().save(pictures() + "/stream-feed-failed.png"));

    // The stand-in: switching on says why it stays off.
    StreamFeedOff off;
    StreamFeedControls standIn(off);
    standIn.onSwitch()->click();
    EXPECT_FALSE(standIn.onSwitch()->isChecked());
    EXPECT_EQ(standIn.failure()->text(), "The stream feed is not part of this version of Cantavo.");
}

// The side column is narrower than a whole address with its key: the address breaks over lines
// rather than widen the column and push the Copy button out of sight.
TEST_F(OverlayPanelsTest, StreamFeedAddressesFitTheSideColumn) {
    constexpr int kColumn = 240;
    FakeFeed feed;
    auto* count = new StreamFeedViewersCount(feed);
    auto* controls = new StreamFeedControls(feed);
    auto box = panelBox("Stream Feed", count, controls);
    const std::vector<std::string> urls{"http://192.168.100.200:8787/abcdefghij01/", "http://10.0.0.5:8787/abcdefghij01/"};
    feed.set(true, urls, StreamFeedStatus::connected(2));
    settleEvents();
    EXPECT_LE(controls->minimumSizeHint().width(), kColumn);
    box->setFixedWidth(kColumn + 2 * box->layout()->contentsMargins().left());
    settleEvents();
    ASSERT_LE(controls->width(), kColumn);
    EXPECT_EQ(controls->addresses(), (std::vector<QString>{QString::fromStdString(urls[0]), QString::fromStdString(urls[1])}));
    for (QPushButton* copy : controls->copyButtons()) {
        const QRect shown(copy->mapTo(controls, QPoint(0, 0)), copy->size());
        EXPECT_TRUE(controls->rect().contains(shown)) << shown.x() << "," << shown.width();
    }
    // Every line of each address is shown.
    int shownAddresses = 0;
    for (QLabel* label : controls->findChildren<QLabel*>()) {
        if (!label->text().startsWith("http://")) continue;
        ++shownAddresses;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        EXPECT_GT(label->height(), 2 * label->fontMetrics().height()) << "three lines";
    }
    EXPECT_EQ(shownAddresses, 2);
    EXPECT_TRUE(box->grab().save(pictures() + "/stream-feed-side-column.png"));
}
