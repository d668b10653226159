// The identity and its storage in the reporter's settings; the random ids.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "analytics/UserIdentity.h"
#include "analytics/Uuid.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Analytics::PropertySet;
using Analytics::PostHog::UserIdentityStorage;

TEST(AnalyticsUuid, DashedLowerCaseVersionFourAndFresh) {
    // The pattern fixes the third group's first digit at 4 (the version) and the fourth group's at
    // 8, 9, a or b (the variant bits 10); regex_match must cover the whole id, so extra characters
    // fail.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = Analytics::makeRandomUuid();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a single repeated id would leave 99.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(AnalyticsIdentityStorage, ReadsKeepsOrMakesTheOpaqueId) {
    PropertySet stored;
    stored.setValue(UserIdentityStorage::kOpaqueIdKey, "stored-id");
    stored.setValue(UserIdentityStorage::kUserIdKey, "user-1");
    stored.setValue(UserIdentityStorage::kUserEmailKey, "one@example.org");
    UserIdentityStorage kept(&stored);
    EXPECT_EQ(kept.texts().opaqueId, "stored-id");
    EXPECT_EQ(kept.texts().userEmail, "one@example.org");
    // A stored user id takes precedence over the opaque id.
    EXPECT_EQ(kept.distinctId(), "user-1");

    PropertySet empty;
    // A key that is present but empty differs from a missing one: both get a new id, 32 hex digits
    // and 4 dashes, but only the missing key has it saved.
    empty.setValue(UserIdentityStorage::kOpaqueIdKey, "");
    UserIdentityStorage fresh(&empty);
    EXPECT_EQ(fresh.texts().opaqueId.size(), 36u);
    EXPECT_EQ(empty.getValue(UserIdentityStorage::kOpaqueIdKey), "") << "not written back";

    PropertySet none;
    UserIdentityStorage made(&none);
    EXPECT_EQ(none.getValue(UserIdentityStorage::kOpaqueIdKey), made.texts().opaqueId);
    // With no user stored, the distinct id falls back to the opaque one.
    EXPECT_EQ(made.distinctId(), made.texts().opaqueId);
}

TEST(AnalyticsIdentityStorage, SavesUserAndReset) {
    PropertySet set;
    UserIdentityStorage identity(&set);
    identity.setUser("user-2", "two@example.org");
    EXPECT_EQ(set.getValue(UserIdentityStorage::kUserIdKey), "user-2");
    EXPECT_EQ(set.getValue(UserIdentityStorage::kUserEmailKey), "two@example.org");
    // Held as a copy, because reset replaces the text and a reference could end up compared with
    // itself.
    const std::string before = identity.texts().opaqueId;
    identity.reset();
    EXPECT_NE(identity.texts().opaqueId, before);
    // The new id must reach the set too, or the next storage built on it would read the old one
    // back.
    EXPECT_EQ(set.getValue(UserIdentityStorage::kOpaqueIdKey), identity.texts().opaqueId);
    EXPECT_EQ(set.getValue(UserIdentityStorage::kUserIdKey), "");
    EXPECT_EQ(set.getValue(UserIdentityStorage::kUserEmailKey), "");
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
