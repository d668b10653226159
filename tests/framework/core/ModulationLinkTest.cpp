/*
 * Tests how links carry the outputs of modulation sources to the parameters of targets. A link
 * joins three things: a record from a pool, a source and target that both list it, and a model
 * that holds its settings. computeModulations() on the target walks its links, reads the models as
 * they are at that moment, and combines each mapped source value with the parameter's base value.
 * The tests cover this arithmetic first, then connecting and disconnecting, destruction of either
 * end or of the pool, and finally allocation on the audio path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/core/ModulationLinksModel.h"
#include "framework/core/ModulationSource.h"
#include "framework/core/ModulationTarget.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

// A source with fixed outputs, depth and depth mode. `at` makes a bad output index fail loudly.
class FakeSource : public ModulationSource {
public:
    explicit FakeSource(ModulationLinkPool* pool, int outputs = 2)
        : ModulationSource(pool), values(static_cast<size_t>(outputs), 0.0f) {}
    // The function is noexcept, so an exception from at() ends the whole test process instead of
    // failing one test.
    float getOutput(int32_t output) noexcept override {
        return values.at(static_cast<size_t>(output));
    }
    int32_t getNumOutputs() const noexcept override { return static_cast<int32_t>(values.size()); }
    float getDepth() noexcept override { return depth; }
    int32_t getDepthMode() noexcept override { return depthMode; }

    std::vector<float> values;
    // Depth 1 in mode 0 passes the output on unscaled, so tests that leave both alone see the
    // plain source value.
    float depth = 1.0f;
    int32_t depthMode = 0;
};

// A target whose base values are stored per parameter (0.5 unless set).
class FakeTarget : public ModulationTarget {
public:
    explicit FakeTarget(int parameters)
        : ModulationTarget(parameters), base(static_cast<size_t>(parameters), 0.5f) {}
    float getBaseValue(int32_t index) noexcept override {
        return base.at(static_cast<size_t>(index));
    }
    bool isBaseValueBipolar(int32_t) noexcept override { return false; }

    std::vector<float> base;
};

// One links model, a pool, a source and a target with 8 parameters.
class ModulationLinkTest : public ::testing::Test {
protected:
    // Adds link model settings and connects a pooled link from `source` output to `parameter`.
    ModulationLink* link(int parameter, uint32_t mode, float amount = 1.0f, int output = 0,
                         FakeSource* from = nullptr, FakeTarget* to = nullptr) {
        // All settings go into the model before connecting, and the index returned by addLink()
        // ties the record to that model. After links.clear() the next link has index 0 again.
        const auto index = static_cast<int64_t>(links.addLink());
        links.setLinkParameter(index, parameter);
        links.setLinkSourceOutput(index, output);
        links.setLinkMappingMode(index, mode);
        links.setLinkAmount(index, amount);
        FakeSource* s = from != nullptr ? from : &source;
        // The record comes from the pool the source was built with, and stays out of it until it
        // is disconnected or given back.
        ModulationLink* l = s->acquireLink();
        // This is a non-fatal check because the fatal kind needs a function that returns void.
        EXPECT_TRUE(l->connect(s, to != nullptr ? to : &target, links, index));
        return l;
    }

    // Declared first because source takes its address. Members are destroyed in reverse order, so
    // target and source drop their links while the pool still exists.
    ModulationLinkPool pool{8};
    ModulationLinksModel links;
    FakeSource source{&pool};
    FakeTarget target{8};
};

constexpr float kTolerance = 1e-6f;

} // namespace

// Every mapping mode, with and without a narrowed range and amount: base 0.5, source 0.25.
TEST_F(ModulationLinkTest, EveryMappingModeCombinesAsSpecified) {
    // With base b, mapped source r and amount A, the expected values follow these rules: mode 0 is
    // b x (1 + A x (r - 1)), mode 1 is b + A x (2r - 1), mode 3 is mode 0 plus A x (1 - r), mode 4
    // is b + A x r and mode 5 is b - A x r. For mode 0 with A = 0.5 and r = 0.3 that is 0.5 x 0.65
    // = 0.325.
    struct Case {
        uint32_t mode;
        float amount, min, max;
        float expected;
    };
    const std::vector<Case> cases{
        // r = 0.25, A = 1
        {0, 1.0f, 0.0f, 1.0f, 0.125f},  // 0.5 x 0.25
        {1, 1.0f, 0.0f, 1.0f, 0.0f},    // 0.5 - 0.5
        {2, 1.0f, 0.0f, 1.0f, 0.5f},    // 0.5 x 0.25 + 0.375
        {3, 1.0f, 0.0f, 1.0f, 0.875f},  // 0.5 x 0.25 + 0.75
        {4, 1.0f, 0.0f, 1.0f, 0.75f},
        {5, 1.0f, 0.0f, 1.0f, 0.25f},
        {6, 1.0f, 0.0f, 1.0f, 0.5f},    // no such mode: no effect
        // r = 0.2 + 0.25 x 0.4 = 0.3, A = 0.5
        {0, 0.5f, 0.2f, 0.6f, 0.325f},
        {1, 0.5f, 0.2f, 0.6f, 0.3f},
        {2, 0.5f, 0.2f, 0.6f, 0.5f},
        {3, 0.5f, 0.2f, 0.6f, 0.675f},
        {4, 0.5f, 0.2f, 0.6f, 0.65f},
        {5, 0.5f, 0.2f, 0.6f, 0.35f},
    };
    source.values[0] = 0.25f;
    for (const Case& c : cases) {
        // Both sides are emptied: the models, so that the new link gets index 0, and the target's
        // links, so that the previous case does not add to this one.
        links.clear();
        target.removeAllLinks();
        link(3, c.mode, c.amount);
        // The range is set after connecting and still counts, because the computation reads the
        // model each time.
        links.setLinkMin(0, c.min);
        links.setLinkMax(0, c.max);
        target.computeModulations();
        EXPECT_NEAR(target.getModulationValue(3), c.expected, kTolerance)
            << "mode " << c.mode << " amount " << c.amount;
    }
}

// A target with one link takes a short walk of its own; its values must be those of the walk
// over several links bit for bit (here with a second, disabled link beside it), in every
// mapping mode, shape, depth mode and a value range that clamps.
TEST_F(ModulationLinkTest, OneLinksShortWalkGivesTheFullWalksValues) {
    source.values[0] = 0.37f;
    target.base[3] = 0.61f;
    // Comparing bit patterns is stricter than comparing floats: it tells 0 from -0.
    const auto bits = [](float v) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    // The loop includes kNumMappingModes itself, one past the last mode, so an unknown mode is
    // compared too.
    for (uint32_t mode = 0; mode <= ModulationLinkModel::kNumMappingModes; ++mode)
        for (int32_t shape : {0, 1, 5, 8, 11})
            for (int32_t depthMode : {0, 1, 2})
                for (float amount : {0.3f, 1.7f}) {
                    links.clear();
                    target.removeAllLinks();
                    source.depth = 0.8f;
                    source.depthMode = depthMode;
                    link(3, mode, amount);
                    links.setLinkShape(0, shape);
                    links.setLinkShapeAmount(0, 0.7f);
                    target.computeModulations();
                    const float one = target.getModulationValue(3);
                    // The second link drives another parameter and is disabled, so it lengthens
                    // the walk without changing any value.
                    link(5, 1, 1.0f);
                    links.setLinkEnabled(1, false);
                    // A value outside the unit range replaces the first result. Without it, a
                    // second computation that left parameter 3 untouched would still pass.
                    target.setModulationValue(3, -1.0f);
                    target.computeModulations();
                    EXPECT_EQ(bits(one), bits(target.getModulationValue(3)))
                        << mode << " " << shape << " " << depthMode << " " << amount;
                }
}

TEST_F(ModulationLinkTest, ResultIsClampedToTheUnitRange) {
    source.values[0] = 0.5f;
    target.base[1] = 0.9f;
    target.base[2] = 0.1f;
    // The unclamped results would be 0.9 + 0.5 = 1.4 and 0.1 - 0.5 = -0.4.
    link(1, ModulationLinkModel::Unipolar);
    link(2, ModulationLinkModel::ReverseUnipolar);
    target.computeModulations();
    EXPECT_EQ(target.getModulationValue(1), 1.0f);
    EXPECT_EQ(target.getModulationValue(2), 0.0f);
}

TEST_F(ModulationLinkTest, EveryShapeAndTheShapeBlend) {
    struct Case {
        int32_t shape;
        float x, expected;
    };
    // Shapes 1 and 2 are powers (0.2 squared is 0.04) and 3 and 4 their mirror images (1 - 0.8 x
    // 0.8 = 0.36). Shapes 9 to 11 give 1 below 0.25, 0.5 and 0.75 and 0 from that edge on, while
    // 12 to 14 already give 1 at their lower edge, so the inputs sit on or next to the edges. The
    // unknown shapes 15 and -1 leave the input unchanged.
    const std::vector<Case> cases{
        {0, 0.2f, 0.2f},        {1, 0.2f, 0.04f},       {2, 0.2f, 0.008f},
        {3, 0.2f, 0.36f},       {4, 0.2f, 0.488f},      {5, 0.25f, 0.5f},
        {6, 0.125f, 0.5f},      {7, 0.2f, 0.104f},      {8, 0.2f, 0.0301978f},
        {9, 0.2f, 1.0f},        {9, 0.25f, 0.0f},       {10, 0.49f, 1.0f},
        {10, 0.5f, 0.0f},       {11, 0.74f, 1.0f},      {11, 0.75f, 0.0f},
        {12, 0.25f, 1.0f},      {12, 0.5f, 0.0f},       {12, 0.2f, 0.0f},
        {13, 0.5f, 1.0f},       {13, 0.75f, 0.0f},      {14, 0.75f, 1.0f},
        {14, 0.7f, 0.0f},       {15, 0.3f, 0.3f},       {-1, 0.3f, 0.3f},
    };
    target.base[0] = 0.0f;
    link(0, ModulationLinkModel::Unipolar);  // value = f(x)
    for (const Case& c : cases) {
        links.setLinkShape(0, c.shape);
        source.values[0] = c.x;
        target.computeModulations();
        EXPECT_NEAR(target.getModulationValue(0), c.expected, 1e-5f)
            << "shape " << c.shape << " x " << c.x;
    }
    // Half way between the raw and the shaped value.
    links.setLinkShape(0, ModulationLinkModel::Quantize0025);
    // At 0.2 the shape gives 1, so the blend is 0.5 x 0.2 + 0.5 x 1 = 0.6. At 0.3 it gives 0,
    // which leaves 0.15.
    links.setLinkShapeAmount(0, 0.5f);
    source.values[0] = 0.2f;
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(0), 0.6f, kTolerance);
    source.values[0] = 0.3f;
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(0), 0.15f, kTolerance);
}

// Mode 0 multiplies the source by the depth. In mode 1 the results lie around 0.5: depth 1 gives
// 0.5 + 0.125 and depth 0 gives 0.5 - 0.125, but the middle depth contributes nothing at all. Mode
// 2 fits two halves: above 0.5 the source is scaled by 2 x depth - 1 (0.25 x 0.5 = 0.125), below
// it the inverted source is scaled by 1 - 2 x depth (0.75 x 0.5 = 0.375).
TEST_F(ModulationLinkTest, DepthAndDepthMode) {
    struct Case {
        int32_t depthMode;
        float depth, expected;
    };
    // Unipolar, base 0, source 0.25.
    const std::vector<Case> cases{
        {0, 1.0f, 0.25f},   {0, 0.5f, 0.125f},  {0, 0.0f, 0.0f},
        {1, 0.5f, 0.0f},    {1, 1.0f, 0.625f},  {1, 0.0f, 0.375f},
        {2, 0.0f, 0.75f},   {2, 0.75f, 0.125f}, {2, 0.25f, 0.375f},
    };
    target.base[0] = 0.0f;
    source.values[0] = 0.25f;
    link(0, ModulationLinkModel::Unipolar);
    for (const Case& c : cases) {
        source.depthMode = c.depthMode;
        source.depth = c.depth;
        target.computeModulations();
        EXPECT_NEAR(target.getModulationValue(0), c.expected, kTolerance)
            << "depth mode " << c.depthMode << " depth " << c.depth;
    }
}

TEST_F(ModulationLinkTest, NeutralDepthHasNoEffectInAnyMode) {
    source.depthMode = 1;
    source.depth = 0.5f;
    source.values[0] = 0.8f;
    // Each mode gets a parameter of its own, numbered like the mode, so a single computation
    // covers them all and a failure names the mode.
    for (uint32_t mode = 0; mode < ModulationLinkModel::kNumMappingModes; ++mode)
        link(static_cast<int>(mode), mode);
    target.computeModulations();
    for (int p = 0; p < 6; ++p)
        EXPECT_NEAR(target.getModulationValue(p), 0.5f, kTolerance) << "mode " << p;
}

TEST_F(ModulationLinkTest, LinksOnOneParameterCombine) {
    FakeSource second(&pool);
    source.values[0] = 0.5f;
    second.values[1] = 0.25f;
    target.base[2] = 0.8f;
    link(2, ModulationLinkModel::Scaled);
    link(2, ModulationLinkModel::Unipolar, 0.5f, 1, &second);
    target.computeModulations();
    // 0.8 x (1 + 1 x (0.5 - 1)) + 0.5 x 0.25
    EXPECT_NEAR(target.getModulationValue(2), 0.525f, kTolerance);
    // The set counts parameters, not links: two links on parameter 2 make one entry.
    EXPECT_EQ(target.getModulatedParameters().count(), 1);
}

TEST_F(ModulationLinkTest, OneShotLinkAppliesOnceAndIsSavedDisabled) {
    source.values[0] = 1.0f;
    link(4, ModulationLinkModel::Unipolar, 0.25f);
    links.setLinkOneShot(0, true);
    // The computation that applies the link also clears its enabled flag in the model, so the next
    // one finds nothing to apply and restores the base value.
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(4), 0.75f, kTolerance);
    EXPECT_FALSE(links.isLinkEnabled(0));
    target.computeModulations();
    EXPECT_EQ(target.getModulationValue(4), 0.5f);  // back to the base value
    EXPECT_NE(links.getStateText(false).find("\"e\":false"), std::string::npos);
}

TEST_F(ModulationLinkTest, InactiveSourceIsSkippedAndItsParameterRestored) {
    FakeSource other(&pool);
    source.values[0] = 1.0f;
    other.values[0] = 0.0f;
    link(1, ModulationLinkModel::Unipolar, 0.25f);
    link(6, ModulationLinkModel::Scaled, 1.0f, 0, &other);  // keeps the target busy
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(1), 0.75f, kTolerance);
    // The link stays connected but is passed over. The next computation puts parameter 1 back to
    // its base value and removes it from the modulated set, while the other source still drives
    // parameter 6 to 0.5 x (1 + 1 x (0 - 1)) = 0.
    source.setActive(false);
    target.computeModulations();
    EXPECT_EQ(target.getModulationValue(1), 0.5f);
    EXPECT_FALSE(target.getModulatedParameters().test(1));
    EXPECT_EQ(target.getModulationValue(6), 0.0f);
}

TEST_F(ModulationLinkTest, ConnectRefusesIndicesOutsideTheEnds) {
    FakeTarget small(4);
    const auto index = static_cast<int64_t>(links.addLink());
    std::shared_ptr<ModulationLinkModel> model = links.getLinkModel(index);
    struct Case {
        int64_t parameter, output;
    };
    // A model edited directly (as a script or damaged state could) past every range.
    for (const Case& c : std::vector<Case>{{4, 0}, {127, 0}, {128, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
        // Writing the fields directly bypasses the setters, so connect() itself has to check them.
        // Parameter 127 is within the 128 that can be modulated, yet this target has only 4;
        // output 2 is the first one the source lacks.
        model->parameter = c.parameter;
        model->sourceOutput = c.output;
        ModulationLink* l = source.acquireLink();
        EXPECT_FALSE(l->connect(&source, &small, links, index)) << c.parameter << "/" << c.output;
        EXPECT_FALSE(l->isConnected());
        // A refused connect leaves the record with the caller, who has to return it to the pool.
        EXPECT_TRUE(pool.giveBack(l));
    }
    ModulationLink* l = source.acquireLink();
    model->parameter = 3;
    model->sourceOutput = 1;
    EXPECT_FALSE(l->connect(&source, &small, links, 1));  // no such link
    EXPECT_FALSE(l->connect(nullptr, &small, links, index));
    EXPECT_FALSE(l->connect(&source, nullptr, links, index));
    EXPECT_EQ(small.getFirstLink(), nullptr);
    EXPECT_EQ(source.getFirstLink(), nullptr);
    // The same record connects after three refusals, so a refused attempt leaves no trace in it or
    // in either list.
    EXPECT_TRUE(l->connect(&source, &small, links, index));
    l->disconnect();
}

// A model changed after its link was connected must not index past the 128-entry arrays.
TEST_F(ModulationLinkTest, ComputationSkipsLinksEditedOutOfRange) {
    // With 200 parameters, index 150 exists in the target but lies beyond the arrays, so a check
    // against the parameter count alone would let it through.
    FakeTarget wide(200);
    source.values[0] = 1.0f;
    ModulationLink* l = link(2, ModulationLinkModel::Unipolar, 0.25f, 0, nullptr, &wide);
    wide.computeModulations();
    EXPECT_NEAR(wide.getModulationValue(2), 0.75f, kTolerance);
    l->model->parameter = 150;  // beyond the 128 modulatable parameters
    wide.computeModulations();
    EXPECT_EQ(wide.getModulationValue(2), 0.5f);
    EXPECT_EQ(wide.getModulationValue(150), 0.0f);
    // Parameter 2 is valid again, which leaves the output as the only reason to skip the link.
    l->model->parameter = 2;
    l->model->sourceOutput = 9;  // the source has two outputs
    wide.computeModulations();
    EXPECT_EQ(wide.getModulationValue(2), 0.5f);
}

TEST_F(ModulationLinkTest, DisconnectRestoresTheBaseValueAndFreesTheRecord) {
    source.values[0] = 1.0f;
    ModulationLink* a = link(1, ModulationLinkModel::Unipolar, 0.25f);
    ModulationLink* b = link(2, ModulationLinkModel::Unipolar, 0.25f);
    ModulationLink* c = link(2, ModulationLinkModel::Unipolar, 0.125f);
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(2), 0.875f, kTolerance);
    const size_t freeBefore = pool.getNumFree();

    b->disconnect();  // parameter 2 is still driven by c: left for the next computation
    EXPECT_NEAR(target.getModulationValue(2), 0.875f, kTolerance);
    // disconnect() returns the record to the pool by itself. The pool keeps the memory, so b can
    // still be read below, but it no longer belongs to this test.
    EXPECT_EQ(pool.getNumFree(), freeBefore + 1);
    EXPECT_FALSE(b->isConnected());
    EXPECT_EQ(b->model, nullptr);

    a->disconnect();  // parameter 1 lost its only link
    EXPECT_EQ(target.getModulationValue(1), 0.5f);
    EXPECT_FALSE(target.getModulatedParameters().test(1));

    c->disconnect();  // the last link
    EXPECT_EQ(target.getModulationValue(2), 0.5f);
    EXPECT_TRUE(target.getModulatedParameters().empty());
    EXPECT_EQ(target.getFirstLink(), nullptr);
    EXPECT_EQ(source.getFirstLink(), nullptr);
    EXPECT_EQ(pool.getNumInUse(), 0u);
    c->disconnect();  // already disconnected: nothing
    // A second return of the same record would break this count.
    EXPECT_EQ(pool.getNumFree(), pool.getSize());
}

TEST_F(ModulationLinkTest, SerialsFindLinksFromBothEnds) {
    ModulationLink* a = link(1, ModulationLinkModel::Scaled);
    ModulationLink* b = link(2, ModulationLinkModel::Scaled);
    const int64_t serialA = links.getLinkSerial(0);
    EXPECT_EQ(source.findLinkBySerial(serialA), a);
    EXPECT_EQ(target.findLinkBySerial(links.getLinkSerial(1)), b);
    EXPECT_EQ(source.findLinkBySerial(-5), nullptr);
    // Connecting again renews the model's serial.
    ASSERT_TRUE(a->connect(&source, &target, links, 0));
    // A serial identifies a link only until it is connected again; a stored one then finds nothing
    // and has to be read anew from the model.
    EXPECT_GT(links.getLinkSerial(0), serialA);
    EXPECT_EQ(source.findLinkBySerial(serialA), nullptr);
    EXPECT_EQ(target.findLinkBySerial(links.getLinkSerial(0)), a);
    EXPECT_EQ(target.getFirstLink(), a);  // newest at the head
}

TEST_F(ModulationLinkTest, DestroyedSourceLeavesNoLinkAndTheTargetRecovers) {
    auto doomed = std::make_unique<FakeSource>(&pool);
    doomed->values[0] = 1.0f;
    link(5, ModulationLinkModel::Unipolar, 0.25f, 0, doomed.get());
    target.computeModulations();
    EXPECT_NEAR(target.getModulationValue(5), 0.75f, kTolerance);
    // The source's destructor disconnects its links. What the parameter holds until the next
    // computation is left open here; only the value after it is checked.
    doomed.reset();
    EXPECT_EQ(target.getFirstLink(), nullptr);
    EXPECT_EQ(pool.getNumInUse(), 0u);
    target.computeModulations();  // no link left: the parameter gets its base value back
    EXPECT_EQ(target.getModulationValue(5), 0.5f);
    EXPECT_TRUE(target.getModulatedParameters().empty());
}

TEST_F(ModulationLinkTest, DestroyedTargetLeavesNoLink) {
    auto doomed = std::make_unique<FakeTarget>(4);
    link(1, ModulationLinkModel::Scaled, 1.0f, 0, nullptr, doomed.get());
    // A second link from the same source to another target: destroying the first target must
    // remove its own link from the source's list and leave this one as the only entry.
    link(2, ModulationLinkModel::Scaled);
    doomed.reset();
    ASSERT_NE(source.getFirstLink(), nullptr);
    EXPECT_EQ(source.getFirstLink()->target, &target);
    EXPECT_EQ(source.getFirstLink()->nextInSource, nullptr);
    EXPECT_EQ(pool.getNumInUse(), 1u);
}

TEST(ModulationLinkPool, DestroyingThePoolUnlinksRecordsInUse) {
    auto pool = std::make_unique<ModulationLinkPool>(2);
    ModulationLinksModel links;
    links.addLink();
    FakeSource source(pool.get());
    FakeTarget target(2);
    ASSERT_TRUE(source.acquireLink()->connect(&source, &target, links, 0));
    // Here the pool goes before both ends, the reverse of the fixture. Links left in either list
    // would point into freed memory when source and target are destroyed.
    pool.reset();  // the record gives itself back to the dying pool: ignored
    EXPECT_EQ(source.getFirstLink(), nullptr);
    EXPECT_EQ(target.getFirstLink(), nullptr);
}

TEST(ModulationLinkPool, GrowsBySixteenWhenEmpty) {
    ModulationLinkPool pool(2);
    FakeSource source(&pool);
    // These pointers are used again after the pool has grown, so growing must not move existing
    // records.
    std::vector<ModulationLink*> taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(source.acquireLink());
    // The third request finds both records taken, and 2 + 16 = 18. Further down, grow() takes a
    // number to add (18 + 4 = 22), while ensureSize() takes a total and adds only what is lacking
    // (30 - 22 = 8).
    EXPECT_EQ(pool.getSize(), 18u);
    EXPECT_EQ(pool.getNumInUse(), 3u);
    EXPECT_EQ(taken[2]->source, nullptr);  // new records are zeroed
    EXPECT_TRUE(pool.grow(4));
    EXPECT_EQ(pool.getSize(), 22u);
    EXPECT_TRUE(pool.ensureSize(10));  // large enough already
    EXPECT_EQ(pool.getSize(), 22u);
    EXPECT_TRUE(pool.ensureSize(30));
    EXPECT_EQ(pool.getSize(), 30u);
    for (ModulationLink* l : taken)
        EXPECT_TRUE(pool.giveBack(l));
    EXPECT_FALSE(pool.giveBack(taken[0]));  // every record is free already
    EXPECT_EQ(pool.getNumFree(), 30u);

    ModulationLinkPool empty(0);
    EXPECT_EQ(empty.tryTake(), nullptr);  // never grows
    EXPECT_EQ(empty.getSize(), 0u);
}

// The audio-side path: combining links and giving records back allocate nothing.
TEST_F(ModulationLinkTest, ComputationAllocatesNothing) {
    FakeTarget big(128);
    // Adds 64 to the 8 records of the fixture, so the 64 links leave 8 free for tryTake() later.
    pool.grow(64);
    for (int i = 0; i < 64; ++i)
        link(i % 128, static_cast<uint32_t>(i % 6), 0.5f, i % 2, nullptr, &big);
    links.setLinkOneShot(5, true);
    big.computeModulations();  // warm up

    // Counting starts here because building models, links and the target allocates.
    zorv::test::ScopedAllocationCounter counter;
    for (int tick = 0; tick < 100; ++tick) {
        source.values[0] = static_cast<float>(tick) / 100.0f;
        // Halfway through, the source goes inactive, so the loop measures the restoring of base
        // values as well as the combining.
        if (tick == 50)
            source.setActive(false);
        big.computeModulations();
    }
    ModulationLink* spare = pool.tryTake();
    pool.giveBack(spare);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace ZORV_TEST_FILE
