/*
 * Plays one fixed score into the analogue polysynth at two block sizes and compares the sound,
 * then checks that playing allocates no memory. The first test turns absolute event times into
 * offsets within each block, so block size is the one thing that differs between its two renders.
 * The second bypasses the rig's own rendering and drives the instrument directly with events and
 * buffers prepared beforehand.
 */
#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;
using zorv::test::EventRecordBuilder;

struct PolyBlockEvent {
    // Counted from the start of the render and expected in 0..66149; a later event is dropped or
    // gets an offset past the end of the shortened last block.
    int time;
    MidiEventRecord record;
};

// Renders 1.5 s with the events at their absolute sample times, in blocks of `block`.
std::vector<float> polyBlockRender(int block, const std::vector<PolyBlockEvent>& events) {
    AnaloguePolyRig rig;
    rig.set(10, 1.0f); // quad
    rig.set(49, 0.6f); // LFO 1 to pitch, audible
    rig.set(57, 0.5f); // LFO 2 to the filter
    rig.set(58, 0.5f);
    rig.set(47, 0.3f); // Env 3 to LFO 1 rate
    rig.set(44, 0.3f);
    rig.set(55, 0.7f); // audio-rate route from oscillator 1 to oscillator 2's pitch
    rig.set(54, 0.45f);
    rig.set(56, 0.6f);
    const int total = 66150;
    for (int start = 0; start < total; start += block) {
        // Events go in before their block is rendered, and those sharing a block keep their list
        // order. Time 9001 becomes offset 41 in the 64-sample block at 8960, but 297 in the
        // 512-sample block at 8704.
        for (const PolyBlockEvent& e : events)
            if (e.time >= start && e.time < start + block) {
                MidiEventRecord r = e.record;
                r.sampleOffset = e.time - start;
                rig.send(r);
            }
        rig.render(std::min(block, total - start), block);
    }
    return rig.left;
}

TEST(AnaloguePolyBlocks, SameSoundAtAnyBlockSizeAndEventOffset) {
    const std::vector<PolyBlockEvent> events = {
        {0, EventRecordBuilder::note(0x10, 60, 100)},        {1000, EventRecordBuilder::note(0x10, 67, 90)},
        {7000, EventRecordBuilder::controller(0x40, 1, 90)}, {9001, EventRecordBuilder::bend(0.5f)},
        {20000, EventRecordBuilder::note(0x20, 60, 0)},      {30333, EventRecordBuilder::note(0x10, 72, 127)},
        {45000, EventRecordBuilder::note(0x20, 67, 0)},      {50005, EventRecordBuilder::note(0x20, 72, 0)},
    };
    const std::vector<float> small = polyBlockRender(64, events);
    const std::vector<float> large = polyBlockRender(512, events);
    ASSERT_EQ(small.size(), large.size());
    float worst = 0.0f, loudest = 0.0f;
    for (size_t i = 0; i < small.size(); ++i) {
        worst = std::max(worst, std::fabs(small[i] - large[i]));
        loudest = std::max(loudest, std::fabs(large[i]));
    }
    // Rules out a near-silent render, for which the relative limit below would say little.
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LT(worst, 1e-4f * loudest);
}

TEST(AnaloguePolyBlocks, PlayingAllocatesNothing) {
    AnaloguePolyRig rig;
    rig.set(10, 1.0f);
    rig.set(27, 0.5f);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    const zorv::test::EventBytes on(EventRecordBuilder::note(0x10, 60, 100, 17));
    const zorv::test::EventBytes off(EventRecordBuilder::note(0x20, 60, 0, 300));
    const zorv::test::EventBytes wheel(EventRecordBuilder::controller(0xB0, 1, 64));
    // Counting starts only here, after the rig, buffers and event bytes have made their own
    // allocations.
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 16; ++i) {
        rig.instrument->processEvent(on.data());
        rig.instrument->processEvent(wheel.data());
        rig.instrument->process(out, out, 512, &status, 0);
        // The note ends 300 samples into the next block, so each pass covers a start and a
        // release.
        rig.instrument->processEvent(off.data());
        rig.instrument->process(out, out, 512, &status, 0);
    }
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
