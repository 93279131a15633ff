// A current pack of its own, as a test or a tool builds one: the application's is left alone.
#include "language/CurrentLanguagePack.h"

#include <gtest/gtest.h>

#include "language/PackFixtures.h"

namespace cantavo {
namespace {

using testing::makePack;
using testing::sampleContents;

TEST(CurrentLanguagePack, AnInstanceOfItsOwnChangesOnlyItself) {
    const auto applications = CurrentLanguagePack::shared().current();
    CurrentLanguagePack packs(makePack(sampleContents("test", "1.0")));
    int changes = 0;
    Connection watch = packs.didChange().connect([&] { ++changes; });

    auto contents = sampleContents("test", "2.0");
    ASSERT_TRUE(packs.install(LanguagePack(contents, LanguagePack::Source::downloaded), "1.0", false));
    EXPECT_EQ(packs.current()->version, "2.0");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(CurrentLanguagePack::shared().current(), applications);

    ASSERT_NE(packs.withdraw({"test@2.0"}), nullptr);
    EXPECT_EQ(packs.current(), packs.builtIn());
    EXPECT_EQ(changes, 2);
}

TEST(CurrentLanguagePack, ABuiltInPackThatDidNotOpenLeavesTheEmptyPackAndSaysWhy) {
    CurrentLanguagePack packs(nullptr, "the signature does not match");
    EXPECT_EQ(packs.builtInFailure(), "the signature does not match");
    EXPECT_TRUE(packs.current()->vocabulary.empty());
    EXPECT_EQ(packs.logSummary(),
              "none, the built-in pack did not load (the signature does not match); no corrections or notes");
    packs.replaceCurrent(makePack(sampleContents()));
    EXPECT_NE(packs.logSummary().find("test"), std::string::npos);
}

}  // namespace
}  // namespace cantavo
