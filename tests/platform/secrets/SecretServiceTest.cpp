// The desktop's keyring through libsecret: a keyring of the test's own on a private bus, and
// machines with no keyring at all.
#include "platform/secrets/SecretService.h"

#include <gtest/gtest.h>

#include "support/PrivateBuses.h"
#include "support/PrivateKeyring.h"

namespace cantavo {
namespace {

using testing::PrivateBuses;
using testing::PrivateKeyring;

// The session bus this process reaches, for one test.
class SessionBusAt {
public:
    // Keeps the old value as a string of its own before setting the new one, since setenv may
    // invalidate the pointer getenv gave.
    explicit SessionBusAt(const std::string& address) {
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = before;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    // Puts back what the constructor found, so objects whose lifetimes overlap must end in the
    // reverse order of their making.
    ~SessionBusAt() {
        if (before_) setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    // Empty when the variable was not set at all, which the destructor restores by unsetting it; a
    // variable set to an empty string comes back as an empty string.
    std::optional<std::string> before_;
};

// Runs the same three calls without a bus and on a bus without a keyring. Looking up and clearing
// treat both as "nothing there", and clearing nothing succeeds; only storing reports noService,
// because the caller must learn that its secret was not kept.
TEST(SecretService, AMachineWithoutAKeyringHasNoItems) {
    {
        // No socket exists at this path, so connecting itself fails. The block ends this object
        // before the next one is made, so each restores the right value.
        SessionBusAt none("unix:path=/nonexistent/cantavo-bus");
        EXPECT_EQ(secrets::lookupPassword("com.cantavo.Cantavo.api", "deviceToken").kind, secrets::Lookup::Kind::missing);
        EXPECT_TRUE(secrets::clearPassword("com.cantavo.Cantavo.api", "deviceToken"));
        EXPECT_EQ(secrets::storePassword("com.cantavo.Cantavo.api", "deviceToken", "x"), secrets::Stored::noService);
    }
    PrivateBuses buses;
    // buses is declared before the object that points the process at it, so the variable is
    // restored before the private bus goes.
    const std::string address = buses.address(PrivateBuses::Kind::session);
    ASSERT_EQ(buses.failure(), "");
    SessionBusAt bus(address);  // a bus on which no keyring runs or can be started
    EXPECT_EQ(secrets::lookupPassword("com.cantavo.Cantavo.api", "deviceToken").kind, secrets::Lookup::Kind::missing);
    EXPECT_TRUE(secrets::clearPassword("com.cantavo.Cantavo.api", "deviceToken"));
    EXPECT_EQ(secrets::storePassword("com.cantavo.Cantavo.api", "deviceToken", "x"), secrets::Stored::noService);
}

// Two stores under one service and account must leave one item with the later secret, while
// group-b stays apart. The count tells replacing from adding, which a lookup alone could not, and
// the quotes and braces must come back unchanged.
TEST(SecretService, AStoredItemReplacesTheOneOfItsServiceAndAccount) {
    PrivateKeyring keyring;
    ASSERT_EQ(keyring.failure(), "");
    EXPECT_EQ(secrets::storePassword("com.cantavo.Cantavo.x", "group-a", "first"), secrets::Stored::stored);
    EXPECT_EQ(secrets::storePassword("com.cantavo.Cantavo.x", "group-a", "second {\"json\": 1}"), secrets::Stored::stored);
    EXPECT_EQ(secrets::storePassword("com.cantavo.Cantavo.x", "group-b", "other"), secrets::Stored::stored);
    EXPECT_EQ(keyring.count("com.cantavo.Cantavo.x", "group-a"), 1);
    EXPECT_EQ(keyring.lookup("com.cantavo.Cantavo.x", "group-a"), "second {\"json\": 1}");
    const auto found = secrets::lookupPassword("com.cantavo.Cantavo.x", "group-b");
    EXPECT_EQ(found.kind, secrets::Lookup::Kind::found);
    EXPECT_EQ(found.secret, "other");
}

TEST(SecretService, ItemsAreFoundAndClearedByServiceAndAccount) {
    PrivateKeyring keyring;
    ASSERT_EQ(keyring.failure(), "");
    // The items are put in through the fixture, not storePassword, so lookup and clear are tested
    // on items that this module did not write.
    ASSERT_TRUE(keyring.store("com.cantavo.Cantavo.api", "deviceToken", "token in the keyring"));
    ASSERT_TRUE(keyring.store("com.cantavo.Cantavo.api", "someoneElse", "other"));

    const auto found = secrets::lookupPassword("com.cantavo.Cantavo.api", "deviceToken");
    EXPECT_EQ(found.kind, secrets::Lookup::Kind::found);
    EXPECT_EQ(found.secret, "token in the keyring");
    // The account is the same and only the service differs, so a search by account alone would
    // wrongly find the token.
    EXPECT_EQ(secrets::lookupPassword("com.cantavo.Other.api", "deviceToken").kind, secrets::Lookup::Kind::missing);

    EXPECT_TRUE(secrets::clearPassword("com.cantavo.Cantavo.api", "deviceToken"));
    EXPECT_EQ(secrets::lookupPassword("com.cantavo.Cantavo.api", "deviceToken").kind, secrets::Lookup::Kind::missing);
    EXPECT_EQ(keyring.lookup("com.cantavo.Cantavo.api", "deviceToken"), std::nullopt);
    // This item shares its service with the cleared one; clearing by service alone would have
    // taken it too.
    EXPECT_EQ(keyring.lookup("com.cantavo.Cantavo.api", "someoneElse"), "other");
}

}  // namespace
}  // namespace cantavo
