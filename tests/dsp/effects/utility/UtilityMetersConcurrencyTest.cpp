// The utility effects' meters and the oscilloscope's display read from another thread while the
// audio thread renders: the reads race with the writes by design (a reading may miss a block),
// through relaxed atomics, so the ThreadSanitizer build reports nothing.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/effects/utility/DeEsserPro.h"
#include "dsp/effects/utility/Gain.h"
#include "dsp/effects/utility/HighpassFilter.h"
#include "dsp/effects/utility/Oscilloscope.h"
#include "dsp/effects/utility/SoftClipper.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

// Renders `blocks` blocks of noise while another thread reads `ids` as fast as it can.
template <class Effect, class Read>
void renderWhileReading(int blocks, Read read) {
    LibraryEffectRig<Effect> rig;
    const StereoSignal noise = StereoSignal::noise(256, 0.6f);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire) || reads.load() == 0) {
            read(rig.effect);
            reads.fetch_add(1);
        }
    });
    for (int b = 0; b < blocks; ++b)
        rig.run(noise, 64);
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

template <size_t N>
void readMeters(xrDSP& dsp, const char (&ids)[N][5]) {
    for (const auto& id : ids) {
        int64_t size = 0;
        const void* value = dsp.getProperty(static_cast<uint64_t>(fourCharCode(id)), size);
        EXPECT_NE(nullptr, value);
    }
}

TEST(ConcurrencyUtilityMeters, MetersReadWhileRendering) {
    renderWhileReading<Gain>(200, [](Gain& g) {
        const char ids[3][5] = {"omtl", "omtr", "RMmt"};
        readMeters(g, ids);
    });
    renderWhileReading<HighpassFilter>(200, [](HighpassFilter& h) {
        const char ids[2][5] = {"imtl", "imtr"};
        readMeters(h, ids);
    });
    renderWhileReading<SoftClipper>(200, [](SoftClipper& c) {
        const char ids[5][5] = {"imtl", "imtr", "omtl", "omtr", "rmet"};
        readMeters(c, ids);
    });
    renderWhileReading<DeEsserPro>(200, [](DeEsserPro& d) {
        const char ids[4][5] = {"envF", "omtl", "omtr", "rmet"};
        readMeters(d, ids);
    });
}

TEST(ConcurrencyUtilityMeters, OscilloscopeDisplayWhileRecording) {
    std::vector<int16_t> pairs(400);
    renderWhileReading<Oscilloscope>(200, [&pairs](Oscilloscope& o) {
        Oscilloscope::Request r{200, 0, pairs.data()};
        EXPECT_TRUE(o.setProperty(0, &r, sizeof r));
    });
}

} // namespace ZORV_TEST_FILE
