// The utility kind: no audio, shared voice at construction, registered default in a rack.

#include <gtest/gtest.h>

#include <memory>

#include "engine/model/DvkUtility.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace {

// Exercises a minimal utility module with a stub voice, created once directly and once through a
// rack, to show that its processing level starts at 1 and becomes the registered 0 only on the
// rack's path.
class TestUtility : public Dvk::DvkUtility {
public:
    class UtilityVoice : public Dvk::DvkPlugin::DvkVoice {
    public:
        explicit UtilityVoice(TestUtility* owner) : DvkVoice(owner) {}
        int32_t getNumChannels() const noexcept override { return 1; }
        bool render(float**, float**, int32_t, int32_t) noexcept override { return true; }
    };
    using DvkUtility::DvkUtility;
    // The record is a function-local static, so the returned reference stays valid and all
    // instances share it.
    const Dvk::DvkPluginInfo& getPluginInfo() const override {
        // Voice level only: the registered default level is 0.
        static const Dvk::DvkPluginInfo record{"@TestUtility", "Test Utility", "Tests",
                                               Dvk::DvkPluginFlags::kVoiceLevel, 0, 0.1f};
        return record;
    }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<UtilityVoice>>(this, 1, 1);
    }
};

} // namespace

namespace Dvk {
// The specialisation must be declared before anything instantiates the template for TestUtility,
// so it precedes the test that uses the rack.
template <>
struct ModuleKindFactory<TestUtility> {
    static TestUtility* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        // An unmatched id yields null, which the "@Unknown" check expects back from the rack.
        return id == "@TestUtility" ? new TestUtility(instrument, uid) : nullptr;
    }
};
} // namespace Dvk

namespace {

TEST(UtilityTest, NoAudioAndSharedLevelUntilTheRackPlacesIt) {
    zorv::test::FakeInstrument instrument;
    TestUtility utility(&instrument, "U");
    EXPECT_EQ(utility.getNumInputs(), 0);
    EXPECT_EQ(utility.getNumOutputs(), 0);
    EXPECT_EQ(utility.getProcessingLevel(), 1);
    EXPECT_EQ(utility.getNumParameters(), 3);

    Dvk::DvkPluginRack<TestUtility> rack(&instrument, nullptr);
    // The unique_ptr takes ownership of the raw pointer; declared last, it is destroyed before the
    // rack and instrument.
    std::unique_ptr<TestUtility> created(rack.createPlugin("@TestUtility", "U2"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getProcessingLevel(), 0);
    EXPECT_EQ(rack.createPlugin("@Unknown", "U3"), nullptr);
    created->stop();
}

} // namespace
