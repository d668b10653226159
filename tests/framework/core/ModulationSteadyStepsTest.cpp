#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/ModulationEpoch.h"
#include "framework/core/ModulationLinksModel.h"
#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTarget.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// A source with one output, a depth and a depth mode, steady or moving as built. A steady one
// advances the epoch when `change` sets a value, as a real steady source must.
class Source : public ModulationSource {
public:
    Source(ModulationLinkPool* pool, bool steadyOutputs) : ModulationSource(pool) { setSteady(steadyOutputs); }
    float getOutput(int32_t) noexcept override { return value; }
    int32_t getNumOutputs() const noexcept override { return 1; }
    float getDepth() noexcept override { return depth; }
    int32_t getDepthMode() noexcept override { return depthMode; }
    void change(float next) {
        value = next;
        ModulationEpoch::advance();
    }

    float value = 0.0f;
    float depth = 1.0f;
    int32_t depthMode = 0;
};

// Records every value handed to it, in order (the hand-over order is part of what must match).
class Target : public ModulationTarget {
public:
    Target() : ModulationTarget(8) {}
    float getBaseValue(int32_t index) noexcept override { return base[static_cast<size_t>(index)]; }
    bool isBaseValueBipolar(int32_t) noexcept override { return false; }
    void setModulationValue(int32_t index, float value) noexcept override {
        uint32_t b = 0;
        std::memcpy(&b, &value, sizeof b);
        handed.emplace_back(index, b);
        ModulationTarget::setModulationValue(index, value);
    }

    float base[8] = {0.5f, 0.31f, 0.77f, 0.05f, 0.93f, 0.5f, 0.62f, 0.18f};
    std::vector<std::pair<int32_t, uint32_t>> handed;
};

// One link of a setup, in the walk's order: source kind, parameter, mapping mode, amount.
struct LinkSpec {
    bool steady;
    int32_t parameter;
    uint32_t mode;
    float amount;
};

// The same links twice: once from sources as specified (the steady steps may fold them), once
// from moving sources only (the walk over every link reads them all each tick).
class Rig {
public:
    explicit Rig(const std::vector<LinkSpec>& specs) {
        for (int side = 0; side < 2; ++side) {
            // The walk visits the most recently connected link first: connect in reverse.
            for (size_t i = specs.size(); i-- > 0;) {
                const LinkSpec& spec = specs[i];
                auto source = std::make_unique<Source>(&pool, side == 0 && spec.steady);
                source->depth = 0.9f - 0.1f * static_cast<float>(i % 3);
                source->depthMode = static_cast<int32_t>(i % 3);
                const auto index = static_cast<int64_t>(models[side].addLink());
                models[side].setLinkParameter(index, spec.parameter);
                models[side].setLinkMappingMode(index, spec.mode);
                models[side].setLinkAmount(index, spec.amount);
                models[side].setLinkMin(index, 0.1f);
                models[side].setLinkMax(index, 0.85f);
                EXPECT_TRUE(source->acquireLink()->connect(source.get(), &targets[side], models[side], index));
                sources[side].insert(sources[side].begin(), std::move(source));
            }
        }
    }

    // Sets source i's value on both sides (a steady source announces it, a moving one not).
    void set(size_t i, float value) {
        if (sources[0][i]->isSteady())
            sources[0][i]->change(value);
        else
            sources[0][i]->value = value;
        sources[1][i]->value = value;
    }
    void tick() {
        for (Target& t : targets)
            t.computeModulations();
    }

    ModulationLinkPool pool{32};
    ModulationLinksModel models[2];
    Target targets[2];
    std::vector<std::unique_ptr<Source>> sources[2];
};

std::string describe(const std::vector<LinkSpec>& specs) {
    std::string text;
    for (const LinkSpec& s : specs)
        text += std::string(s.steady ? "S" : "M") + std::to_string(s.parameter) + "/" + std::to_string(s.mode) + " ";
    return text;
}

} // namespace

// Setups of steady and moving links (one parameter or several, steady links before, between
// and after moving ones, every mapping mode): over ticks in which the moving sources move and
// now and then a steady one changes, the values and the order in which they are handed over
// are those of the walk over every link, bit for bit. `steps` is the steady steps' count (-1:
// the target walks every link).
TEST(ModulationSteadySteps, GiveTheFullWalksValuesAndOrder) {
    using M = ModulationLinkModel::MappingMode;
    struct Case {
        std::vector<LinkSpec> links;
        int32_t steps;
    };
    const std::vector<Case> cases{
        {{{true, 2, M::Bipolar, 0.7f}}, 1},
        {{{true, 2, M::Scaled, 0.6f}, {true, 2, M::CenterScaled, 0.4f}, {false, 2, M::Bipolar, 0.5f}}, 2},
        {{{false, 3, M::Unipolar, 0.8f}, {true, 3, M::ReverseUnipolar, 0.3f}}, 2},
        {{{false, 3, M::CenterScaled, 0.8f}, {true, 3, M::Scaled, 0.9f}}, 2},
        {{{false, 3, M::ReverseScaled, 0.5f}, {true, 3, M::ReverseScaled, 0.4f}}, 2},
        {{{false, 1, M::Bipolar, 0.8f}, {true, 1, M::Bipolar, 0.3f}, {true, 1, M::Unipolar, 0.2f}}, -1},
        {{{true, 1, M::Bipolar, 0.8f}, {false, 1, M::Bipolar, 0.3f}, {true, 1, M::Unipolar, 0.2f}}, -1},
        {{{true, 0, M::Scaled, 0.5f},
          {false, 4, M::Bipolar, 0.5f},
          {true, 4, M::Unipolar, 0.25f},
          {true, 6, M::Bipolar, 0.6f},
          {false, 0, M::ReverseUnipolar, 0.35f},
          {true, 0, M::Bipolar, 0.45f}},
         -1},
        {{{true, 0, M::Scaled, 0.5f},
          {false, 4, M::Bipolar, 0.5f},
          {true, 4, M::Unipolar, 0.25f},
          {true, 6, M::Bipolar, 0.6f},
          {true, 0, M::Bipolar, 0.45f},
          {false, 0, M::ReverseUnipolar, 0.35f}},
         5},
        {{{false, 5, M::Bipolar, 0.5f}, {false, 5, M::Unipolar, 0.5f}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.links));
        Rig rig(c.links);
        for (int tick = 0; tick < 12; ++tick) {
            for (size_t i = 0; i < c.links.size(); ++i) {
                const float v = 0.05f + 0.083f * static_cast<float>((tick * 7 + static_cast<int>(i) * 3) % 12);
                if (!c.links[i].steady || tick % 5 == 0)
                    rig.set(i, v);
            }
            rig.tick();
            ASSERT_EQ(rig.targets[0].handed, rig.targets[1].handed) << "tick " << tick;
        }
        EXPECT_EQ(rig.targets[0].getNumSteadySteps(), c.steps);
    }
}

// What a steady link folds is followed at the next tick after each kind of change that
// advances the epoch: the source's value, depth and active flag, a link field, a disconnection.
TEST(ModulationSteadySteps, FollowEveryChangeThatAdvancesTheEpoch) {
    Rig rig({{true, 2, ModulationLinkModel::Bipolar, 0.5f}, {false, 2, ModulationLinkModel::Scaled, 0.5f}});
    const auto same = [&rig] {
        rig.tick();
        return rig.targets[0].getModulationValue(2) == rig.targets[1].getModulationValue(2);
    };
    rig.set(0, 0.8f);
    rig.set(1, 0.4f);
    ASSERT_TRUE(same());
    const float before = rig.targets[0].getModulationValue(2);

    rig.sources[0][0]->depth = rig.sources[1][0]->depth = 0.3f;
    ModulationEpoch::advance();
    EXPECT_TRUE(same());
    for (ModulationLinksModel& m : rig.models)
        m.setLinkAmount(1, 0.9f);  // the steady link was connected last: model index 1
    EXPECT_TRUE(same());
    rig.sources[0][0]->setActive(false);
    rig.sources[1][0]->setActive(false);
    EXPECT_TRUE(same());
    EXPECT_NE(rig.targets[0].getModulationValue(2), before);
    rig.sources[0][0]->setActive(true);
    rig.sources[1][0]->setActive(true);
    EXPECT_TRUE(same());
    for (auto& side : rig.sources)
        side[0]->removeAllLinks();
    EXPECT_TRUE(same());
    EXPECT_EQ(rig.targets[0].getNumSteadySteps(), -1);  // the moving link alone
}

// The steady path allocates nothing, rebuilds included.
TEST(ModulationSteadySteps, AllocateNothing) {
    Rig rig({{true, 1, ModulationLinkModel::Bipolar, 0.5f},
             {false, 1, ModulationLinkModel::Scaled, 0.5f},
             {true, 3, ModulationLinkModel::Unipolar, 0.5f}});
    rig.tick();
    rig.targets[0].handed.reserve(1000);  // the record of hand-overs is the test's own
    zorv::test::ScopedAllocationCounter counter;
    for (int tick = 0; tick < 50; ++tick) {
        rig.sources[0][1]->value = static_cast<float>(tick) / 50.0f;
        if (tick % 10 == 0)
            rig.sources[0][0]->change(static_cast<float>(tick) / 100.0f);
        rig.targets[0].computeModulations();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(rig.targets[0].getNumSteadySteps(), 3);
}

} // namespace ZORV_TEST_FILE
