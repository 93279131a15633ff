/*
 * Checks when a stored privacy policy version counts as accepted, and what accepting writes and
 * logs. An AgreementRig keeps a settings file in a temporary folder and makes agreements that read
 * the session logs choice from the rig and add their lines to it. The tests store a value or
 * accept, then compare isCurrent(), the settings and the lines. The policy's page is looked up
 * from application properties alone, without a rig.
 */
#include "uploads/PrivacyAgreement.h"

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

// Members are initialised in declaration order: the folder gives the path and the path opens the
// settings, so the order has to stay. The agreement's callbacks capture this, so a rig must not
// move or end while they can still be called.
struct AgreementRig {
    testing::TempFolder home;
    std::filesystem::path file = home / "settings.json";
    std::unique_ptr<Settings> defaults = Settings::openFile(file);
    std::optional<bool> sessionLogs;
    std::vector<std::string> lines;

    PrivacyAgreement make() {
        return PrivacyAgreement(
            *defaults, [this] { return sessionLogs; }, [this](const std::string& line) { lines.push_back(line); });
    }
};

TEST(PrivacyAgreement, OnlyTheCurrentVersionStoredAsTextIsCurrent) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> store;
        bool current;
    };
    // The stored text has to equal the version. A later date is refused like an earlier one, and
    // the number 20261208 is refused although its digits match.
    const Case cases[] = {
        {"absent", [](Settings&) {}, false},
        {"current", [](Settings& s) { s.setString("privacyPolicyAccepted", "2026-12-08"); }, true},
        {"older", [](Settings& s) { s.setString("privacyPolicyAccepted", "2026-12-07"); }, false},
        {"garbled", [](Settings& s) { s.setString("privacyPolicyAccepted", "x"); }, false},
        {"newer", [](Settings& s) { s.setString("privacyPolicyAccepted", "2027-01-01"); }, false},
        {"a number", [](Settings& s) { s.setInteger("privacyPolicyAccepted", 20261208); }, false},
        {"a flag", [](Settings& s) { s.setBool("privacyPolicyAccepted", true); }, false},
    };
    for (const Case& c : cases) {
        AgreementRig rig;
        c.store(*rig.defaults);
        EXPECT_EQ(rig.make().isCurrent(), c.current) << c.name;
    }
    EXPECT_STREQ(PrivacyPolicy::version, "2026-12-08");
    EXPECT_STREQ(PrivacyPolicy::effectiveDate, "December 8, 2026");
}

TEST(PrivacyAgreement, AcceptingStoresTheVersionForTheNextLaunchAndSaysWhatChanged) {
    struct Case {
        std::optional<bool> before;
        std::optional<bool> now;
        const char* line;
    };
    // The "(was ...)" ending appears when the choice really changed, with an undecided now
    // counting as off: true to nullopt gives "(was on)", while nullopt to true has no earlier
    // choice to name.
    const Case cases[] = {
        {std::nullopt, true, "Privacy policy 2026-12-08 accepted; session logs sent to help improve Cantavo"},
        {std::nullopt, std::nullopt, "Privacy policy 2026-12-08 accepted; session logs not sent"},
        {false, true, "Privacy policy 2026-12-08 accepted; session logs sent to help improve Cantavo (was off)"},
        {true, false, "Privacy policy 2026-12-08 accepted; session logs not sent (was on)"},
        {true, std::nullopt, "Privacy policy 2026-12-08 accepted; session logs not sent (was on)"},
        {false, false, "Privacy policy 2026-12-08 accepted; session logs not sent"},
        {true, true, "Privacy policy 2026-12-08 accepted; session logs sent to help improve Cantavo"},
    };
    for (const Case& c : cases) {
        AgreementRig rig;
        rig.defaults->setString("privacyPolicyAccepted", "2025-01-01");
        rig.sessionLogs = c.now;
        auto agreement = rig.make();
        EXPECT_FALSE(agreement.isCurrent());
        agreement.accept(c.before);
        EXPECT_TRUE(agreement.isCurrent());
        EXPECT_EQ(rig.lines, std::vector<std::string>{c.line});
        // Reopening reads the accepted version back from the file instead of from memory. The
        // agreement above was made with the old Settings, so a new one is made for the last check.
        rig.defaults = Settings::openFile(rig.file);
        EXPECT_EQ(rig.defaults->string("privacyPolicyAccepted"), "2026-12-08");
        EXPECT_TRUE(rig.make().isCurrent());
    }
}

TEST(PrivacyAgreement, SettingTheVersionDirectlyStoresNothing) {
    AgreementRig rig;
    auto agreement = rig.make();
    std::vector<std::optional<std::string>> seen;
    auto watch =
        agreement.acceptedVersionChanged().connect([&](const std::optional<std::string>& v) { seen.push_back(v); });
    // The setter changes the state in memory and tells listeners once; writing the key and the log
    // line belongs to accept().
    agreement.setAcceptedVersion(std::string("2026-12-08"));
    EXPECT_TRUE(agreement.isCurrent());
    EXPECT_FALSE(rig.defaults->contains("privacyPolicyAccepted"));
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::string("2026-12-08")}));
    EXPECT_TRUE(rig.lines.empty());
}

TEST(PrivacyAgreement, ThePolicysPageIsTheApplicationsProperty) {
    using Values = std::map<std::string, std::string>;
    EXPECT_EQ(PrivacyPolicy::url(AppProperties(Values{})), std::nullopt);
    EXPECT_EQ(PrivacyPolicy::url(AppProperties(Values{{"CVPrivacyPolicyURL", "https://cantavo.example/privacy"}})),
              "https://cantavo.example/privacy");
}

}  // namespace
}  // namespace cantavo
