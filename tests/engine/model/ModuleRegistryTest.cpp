// Creating modules by type id through a kind's factory: a test-only kind registered with its own
// factory (never the product's registry), the product kinds' factories for unknown ids, and
// creators whose constructor throws.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/engine/ModuleTestDoubles.h"
#include "engine/model/ModuleCreators.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct ThrowingModule : TestModule {
    // The creators pass the instrument handle; this kind runs without an instrument.
    ThrowingModule(Dvk::DvkInstrument* /*instrument*/, const std::string& uid) : TestModule(nullptr, uid) {
        throw std::runtime_error("no room");
    }
};

TEST(ModuleRegistry, TestKindIsCreatedByIdThroughItsFactory) {
    FakeInstrument instrument;
    TestModule* created = Dvk::ModuleKindFactory<TestModule>::create("@TestShared", &instrument, "U1");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getTypeId(), "@TestShared");
    EXPECT_EQ(created->getUid(), "U1");
    EXPECT_EQ(instrument.registry.find("U1"), created);
    EXPECT_FALSE(created->isStarted());  // creators do not start modules
    created->dispose();
    EXPECT_FALSE(instrument.registry.contains("U1"));

    EXPECT_EQ(Dvk::ModuleKindFactory<TestModule>::create("@test", &instrument, ""), nullptr);  // exact case
    EXPECT_EQ(testFactory().getLastDiagnostic(),
              "InternalPluginFactory::createPlugin - plugin not registered: @test");
    EXPECT_FALSE(Dvk::PluginFactory::findModuleType("@Test").has_value());  // never in the product registry
}

TEST(ModuleRegistry, ProductKindsAnswerNoneForUnknownIds) {
    FakeInstrument instrument;
    EXPECT_EQ(Dvk::ModuleKindFactory<Dvk::DvkEffect>::create("@Nope", &instrument, ""), nullptr);
    EXPECT_EQ(Dvk::getEffectFactory()->getLastDiagnostic(),
              "InternalPluginFactory::createPlugin - plugin not registered: @Nope");
    EXPECT_EQ(Dvk::ModuleKindFactory<Dvk::DvkUtility>::create("@Nope", &instrument, ""), nullptr);
}

TEST(ModuleRegistry, ACreatorWhoseConstructorThrowsLeavesNothingBehind) {
    // The storage is released (the sanitizer build checks for leaks) and the exception goes on.
    EXPECT_THROW((Dvk::createModule<ThrowingModule, TestModule>(nullptr, "T")), std::runtime_error);
}

} // namespace
} // namespace zorv::test
