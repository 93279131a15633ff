// The privacy agreement's sheet as the user meets it: on a first start and after the policy
// changed, with each session-logs choice, over a settings file read back as the next launch
// reads it. Pictures go to build/.../pictures/uploads.
#include "uploads/views/PrivacyAgreementSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "platform/net/HttpClient.h"
#include "service/ApiClient.h"
#include "settings/MacChoices.h"
#include "support/ServiceDouble.h"
#include "support/TempFolder.h"
#include "uploads/PrivacyAgreement.h"

namespace cantavo {
namespace {

// Draws the widget into a PNG and returns whether it was written. The folder is made first because
// saving a picture does not create it; a folder that already exists is no error.
bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/uploads";
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

// Searches the nested children too, so a button inside a button box is found. The text must match
// exactly, and null is returned if no button has it.
QPushButton* buttonNamed(QWidget& parent, const QString& text) {
    for (auto* b : parent.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// isVisibleTo asks whether the label would show if parent did, so a label that was hidden on
// purpose does not count, even if its text matches.
bool showsLabel(QWidget& parent, const QString& text) {
    for (auto* l : parent.findChildren<QLabel*>())
        if (l->isVisibleTo(&parent) && l->text() == text) return true;
    return false;
}

// Holds the Qt application, a settings file in a temporary folder and the three objects under
// test. Order matters among the members: the application comes before the widgets because Qt needs
// it first, and the sheet comes last so that it is destroyed before the agreement, choices and
// executor it was built with.
class SheetTest : public ::testing::Test {
protected:
    SheetTest() {
        // A fixed style and its own palette keep the sheet's look and the saved pictures
        // independent of the desktop's theme.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // `agreed`: the version agreed to before; `logs`: the stored session-logs choice.
    void make(std::optional<std::string> agreed, std::optional<bool> logs, MacChoices::Hello hello = {}) {
        // Values are written when given, but a missing one does not clear what an earlier call
        // stored. They must be in place before the choices and the agreement are built on these
        // settings.
        if (agreed) defaults->setString("privacyPolicyAccepted", *agreed);
        if (logs) defaults->setBool("uploadSessionLogs", *logs);
        MacChoices::Environment environment;
        environment.executor = &executor;
        environment.defaults = defaults.get();
        environment.remoteAllows = [](std::string_view) { return true; };
        environment.signedIn = [] { return true; };
        // The choices and the agreement need each other: this lambda asks the agreement, which is
        // created further down, and the agreement asks the choices for the session logs. The null
        // check covers the time before the agreement exists.
        environment.privacyAccepted = [this] { return agreement && agreement->isCurrent(); };
        environment.hello = hello ? std::move(hello) : [this](MacChoices::Said said) { return scripted(this, said); };
        environment.betaChanged = [](bool) {};
        // The choices and the agreement write to the same list, so a test that expects one line
        // also shows that the other stayed silent.
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        choices = MacChoices::make(std::move(environment));
        agreement = std::make_unique<PrivacyAgreement>(
            *defaults, [this] { return choices->sessionLogs(); }, [this](const std::string& line) { lines.push_back(line); });
        sheet = std::make_unique<PrivacyAgreementSheet>(*agreement, choices, executor,
                                                        "https://cantavo.example.org/privacy", [this] { ++quits; });
        sheet->show();
        // A failed ASSERT returns from make but not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    // Notes what the service would have been told and gives no choices in return. The fixture is a
    // parameter, not a capture, because a coroutine keeps its parameters in its own frame while a
    // lambda's captures end with the lambda.
    static Task<std::optional<PublisherChoices>> scripted(SheetTest* self, MacChoices::Said said) {
        self->told.push_back(said);
        co_return std::nullopt;
    }

    QCheckBox& checkbox() { return *sheet->findChild<QCheckBox*>(); }

    // The settings file as the next launch reads it.
    std::unique_ptr<Settings> reopened() { return Settings::openFile(file); }

    // QApplication keeps references to argc and argv, so they are members declared ahead of it and
    // live longer.
    int argc_ = 1;
    char name_[32] = "uploads_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    testing::TempFolder home;
    // Built from home and used to open defaults, so it has to stay between the two.
    std::filesystem::path file = home / "settings.json";
    ManualExecutor executor;
    std::unique_ptr<Settings> defaults = Settings::openFile(file);
    std::vector<std::string> lines;
    std::vector<MacChoices::Said> told;
    std::shared_ptr<MacChoices> choices;
    std::unique_ptr<PrivacyAgreement> agreement;
    std::unique_ptr<PrivacyAgreementSheet> sheet;
    int quits = 0;
};

TEST_F(SheetTest, ShowsThePolicyOnAFirstStartAndAfterAChange) {
    make(std::nullopt, std::nullopt);
    EXPECT_EQ(sheet->windowTitle(), "Privacy Policy");
    EXPECT_EQ(sheet->width(), 540);
    EXPECT_TRUE(showsLabel(*sheet, "Before you start: privacy"));
    EXPECT_TRUE(showsLabel(*sheet, "Privacy Policy"));
    EXPECT_TRUE(showsLabel(*sheet, "Effective December 8, 2026"));
    for (const auto& section : PrivacyPolicy::sections())
        EXPECT_TRUE(showsLabel(*sheet, QString::fromStdString(section.title))) << section.title;
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->height(), 260);
    EXPECT_LE(scroll->height(), 360);
    EXPECT_TRUE(showsLabel(*sheet, "<a href=\"https://cantavo.example.org/privacy\">Open on cantavo.example.org</a>"));
    EXPECT_TRUE(buttonNamed(*sheet, "Agree")->isDefault());
    EXPECT_TRUE(savePicture(*sheet, "privacy-first-start.png"));

    // The old sheet goes first, because make replaces the agreement it was built on before it
    // makes the new sheet.
    sheet.reset();
    defaults->setString("privacyPolicyAccepted", "2025-01-01");
    // An older accepted version, not a missing one, is what turns the heading from a first start
    // into a changed policy.
    make("2025-01-01", true);
    EXPECT_TRUE(showsLabel(*sheet, "The privacy policy has changed"));
    EXPECT_TRUE(savePicture(*sheet, "privacy-changed.png"));
}

TEST_F(SheetTest, TheLinkIsHiddenWithoutThePolicysPage) {
    // Built by hand, since make gives the sheet a page address each time.
    agreement = std::make_unique<PrivacyAgreement>(*defaults, [] { return std::nullopt; }, nullptr);
    MacChoices::Environment environment;
    environment.executor = &executor;
    environment.defaults = defaults.get();
    environment.remoteAllows = [](std::string_view) { return true; };
    environment.signedIn = [] { return false; };
    environment.privacyAccepted = [] { return false; };
    environment.log = [](const std::string&) {};
    choices = MacChoices::make(std::move(environment));
    PrivacyAgreementSheet bare(*agreement, choices, executor, std::nullopt, [] {});
    // Without an address the label is not created at all, so there is nothing to find, not even a
    // hidden label.
    EXPECT_EQ(bare.findChild<QLabel*>("policyLink"), nullptr);
}

struct Case {
    const char* name;
    std::optional<std::string> agreed;  // the version agreed to before
    std::optional<bool> logs;           // the stored session-logs choice
    // In the table, a first start without a stored choice begins ticked. After a change of policy
    // the box shows the stored choice, and an undecided user counts as off, so it begins unticked.
    bool startsTicked;
    bool tick;                        // the checkbox when Agree is pressed
    // The question comes when Agree is pressed with the box unticked. Its title depends on whether
    // logs were on before: "Keep sending" if so, "Help improve" if they were off or undecided.
    std::optional<QString> alert;     // the question's title, none when it does not show
    QString yes, no;                  // its buttons
    // Also the choice expected to be stored at the end, so it is set to true in the cases where no
    // question shows.
    bool answer;                      // which one is pressed
    // The exact log line. A suffix is added when the policy had changed and the result differs
    // from before: undecided then Send gives "(was off)", undecided then Not Now gives none.
    std::string line;
};

TEST_F(SheetTest, AgreeingStoresTheVersionAndTheSessionLogsChoice) {
    const std::string sent = "Privacy policy 2026-12-08 accepted; session logs sent to help improve Cantavo";
    const std::string notSent = "Privacy policy 2026-12-08 accepted; session logs not sent";
    const Case cases[] = {
        {"first start, left ticked", std::nullopt, std::nullopt, true, true, std::nullopt, "", "", true, sent},
        {"first start, unticked, Not Now", std::nullopt, std::nullopt, true, false, "Help improve Cantavo's captions?",
         "Send Session Logs", "Not Now", false, notSent},
        {"first start, unticked, Send", std::nullopt, std::nullopt, true, false, "Help improve Cantavo's captions?",
         "Send Session Logs", "Not Now", true, sent},
        {"changed while on, Stop Sending", "2025-01-01", true, true, false, "Keep sending session logs?", "Keep Sending",
         "Stop Sending", false, notSent + " (was on)"},
        {"changed while on, Keep Sending", "2025-01-01", true, true, false, "Keep sending session logs?", "Keep Sending",
         "Stop Sending", true, sent},
        {"changed while undecided, Send", "2025-01-01", std::nullopt, false, false, "Help improve Cantavo's captions?",
         "Send Session Logs", "Not Now", true, sent + " (was off)"},
        {"changed while undecided, Not Now", "2025-01-01", std::nullopt, false, false,
         "Help improve Cantavo's captions?", "Send Session Logs", "Not Now", false, notSent},
        {"changed while off, ticked", "2025-01-01", false, false, true, std::nullopt, "", "", true, sent + " (was off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken down in reverse order of use: the sheet uses the agreement and the choices, and
        // the agreement calls back into the choices.
        sheet.reset();
        agreement.reset();
        choices.reset();
        lines.clear();
        // The cases share one settings object, so without this a case with no stored value would
        // inherit the answer of the case before it.
        defaults->remove("privacyPolicyAccepted");
        defaults->remove("uploadSessionLogs");
        make(c.agreed, c.logs);
        EXPECT_EQ(checkbox().isChecked(), c.startsTicked);
        checkbox().setChecked(c.tick);
        buttonNamed(*sheet, "Agree")->click();
        if (c.alert) {
            // The click has already returned while the question is still open, so the question
            // must not block. A modal loop inside the click would stop the test here.
            QMessageBox* question = sheet->logsQuestion();
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->text(), c.alert);
            EXPECT_EQ(question->informativeText(), PrivacyAgreementSheet::kDetails);
            ASSERT_NE(buttonNamed(*question, c.yes), nullptr);
            ASSERT_NE(buttonNamed(*question, c.no), nullptr);
            EXPECT_EQ(agreement->acceptedVersion(), c.agreed);  // nothing agreed while it asks
            if (c.answer) {
                // The cases answered with yes write to the same file, so the picture left at the
                // end is from the last of them.
                savePicture(*question, "privacy-question.png");
                buttonNamed(*question, c.yes)->click();
            } else {
                buttonNamed(*question, c.no)->click();
            }
        } else {
            EXPECT_EQ(sheet->logsQuestion(), nullptr);
        }
        // Lets the work that agreeing started run to its end, including telling the service,
        // before the results are read.
        executor.runUntilIdle();
        EXPECT_EQ(choices->sessionLogs(), std::optional<bool>(c.answer));
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // A second Settings opened on the same file shows that the answer reached the disk and not
        // just the object in memory.
        auto stored = reopened();
        EXPECT_EQ(stored->string("privacyPolicyAccepted"), std::optional<std::string>("2026-12-08"));
        EXPECT_EQ(stored->boolValue("uploadSessionLogs"), std::optional<bool>(c.answer));
        EXPECT_TRUE(agreement->isCurrent());
        EXPECT_EQ(told.size(), 1u);
        // The list belongs to the fixture and not to the case, so it is emptied for the next count
        // of one.
        told.clear();
    }
}

TEST_F(SheetTest, EscapeAndClosingChangeNothingAndReturnAgrees) {
    make(std::nullopt, std::nullopt);
    // Escape and close() would normally end a dialog. Here both must leave it open, with nothing
    // stored in memory or in the file and without counting as a wish to quit.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->close();
    executor.runUntilIdle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(agreement->acceptedVersion(), std::nullopt);
    EXPECT_EQ(choices->sessionLogs(), std::nullopt);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(reopened()->contains("privacyPolicyAccepted"));
    EXPECT_EQ(quits, 0);

    // Return presses the default button, Agree. The box begins ticked on a first start, so the
    // logs are switched on without a question.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    executor.runUntilIdle();
    EXPECT_TRUE(agreement->isCurrent());
    EXPECT_EQ(choices->sessionLogs(), std::optional<bool>(true));
    // Unlike close() above, dismiss() does hide the sheet.
    sheet->dismiss();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetTest, QuitAsksTheApplicationAndAgreesToNothing) {
    make("2025-01-01", true);
    buttonNamed(*sheet, "Quit")->click();
    // The shortcut reaches the sheet only while its window is active, hence the wait. The button
    // and Ctrl+Q add one quit apiece, which gives the 2 below.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QTest::keySequence(sheet.get(), QKeySequence("Ctrl+Q"));
    executor.runUntilIdle();
    EXPECT_EQ(quits, 2);
    // Quitting leaves the old version stored, so the changed policy will be shown again at the
    // next launch.
    EXPECT_EQ(reopened()->string("privacyPolicyAccepted"), std::optional<std::string>("2025-01-01"));
}

TEST_F(SheetTest, AgreeingTellsTheServiceOnce) {
    testing::ServiceDouble service;
    ASSERT_EQ(service.failure(), "");
    service.answer("POST v1/hello", {200, {}, R"({"account":{"id":"a","email":"e@example.org"}})"});
    ApiClient api;
    api.baseURL = service.base();
    api.session = std::make_shared<net::HttpClient>(net::HttpClient::Options{1024 * 1024, service.authorities()});
    api.tokens = ApiClient::TokenStore::inMemory("device-token");
    api.machineID = "machine-1";
    api.appVersion = "1.0.54";
    api.macModel = "ThinkPad X1";
    // The real hello takes the place of the scripted one, so this test goes over HTTP to the
    // service's double.
    make(std::nullopt, std::nullopt, MacChoices::helloThrough(api));
    // There is something to tell from the start, before the user has agreed; the answered request
    // after Agree settles it.
    EXPECT_TRUE(choices->needsTelling());
    buttonNamed(*sheet, "Agree")->click();
    executor.runUntilIdle();
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), "v1/hello");
    // The ticked box of a first start travels in the same single request, so the choice needs no
    // second one.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)["sessionLogs"], true);
    EXPECT_FALSE(choices->needsTelling());
}

}  // namespace
}  // namespace cantavo
