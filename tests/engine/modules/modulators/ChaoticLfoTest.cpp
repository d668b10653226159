// Lorenz and Rossler LFOs: start outputs, range scaling, rates, settings reaching running
// voices, and the integration guard at extreme rates.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/modules/modulators/ChaoticLfo.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkChaoticLfo;
using Dvk::Mod::DvkLorenzLFO;
using Dvk::Mod::DvkRosslerLFO;
using Lorenz = zorv::test::ModulatorFixture<DvkLorenzLFO>;
using Rossler = zorv::test::ModulatorFixture<DvkRosslerLFO>;

TEST(ChaoticLfo, RecordsOutputsAndStartValues) {
    Lorenz l;
    Rossler r;
    EXPECT_EQ(l.module.getTypeId(), "LorenzLfo");
    EXPECT_EQ(r.module.getDisplayName(), "Rossler LFO");
    EXPECT_EQ(l.module.getNumParameters(), 13);
    EXPECT_EQ(l.module.getParameterName(12), "Range");
    EXPECT_EQ(l.module.getNumModulationOutputs(), 2);
    EXPECT_EQ(r.module.getNumModulationOutputs(), 3);
    EXPECT_EQ(l.module.getDefaultOutputName(1), "V2");
    EXPECT_EQ(r.module.getDefaultOutputName(2), "v3");

    auto* lv = l.startVoice();
    auto* rv = r.startVoice();
    EXPECT_FLOAT_EQ(lv->getOutput(0), 0.5125f);
    EXPECT_FLOAT_EQ(lv->getOutput(1), 0.5125f);
    EXPECT_FLOAT_EQ(rv->getOutput(0), 0.525f);
    EXPECT_FLOAT_EQ(rv->getOutput(1), 0.525f);
    EXPECT_FLOAT_EQ(rv->getOutput(2), 0.5125f);
    // Default speed: 0.177734375 time units per second for Lorenz, 2.91 times that for Rossler.
    EXPECT_FLOAT_EQ(lv->getStep(), 0.177734375f * 128.0f / 44100.0f);
    EXPECT_FLOAT_EQ(rv->getStep(), 2.91f * 0.177734375f * 128.0f / 44100.0f);
    EXPECT_EQ(l.module.getParameterDisplay(10, 0.25f), "0.18 Hz");
    const auto range = l.module.getParameterRange(10);
    EXPECT_FLOAT_EQ(range.first, 0.1f);
    EXPECT_FLOAT_EQ(range.second, 20.0f);
    EXPECT_EQ(l.module.getParameterRange(8).second, 100.0f);
}

TEST(ChaoticLfo, RangeZeroGivesTheMiddleAndLargeCoordinatesClip) {
    Rossler r;
    r.set(DvkChaoticLfo::kRange, 0.0f);
    r.set(DvkChaoticLfo::kMin, 0.2f);
    r.set(DvkChaoticLfo::kMax, 0.6f);
    auto* v = r.startVoice();
    for (int i = 0; i < 500; ++i) {
        r.tick();
        for (int o = 0; o < 3; ++o)
            ASSERT_FLOAT_EQ(v->getOutput(o), 0.4f);
    }
    r.set(DvkChaoticLfo::kRange, 1.0f);
    r.set(DvkChaoticLfo::kMin, 0.0f);
    r.set(DvkChaoticLfo::kMax, 1.0f);
    r.set(DvkChaoticLfo::kSpeed, 0.8f);
    Lorenz l;
    l.set(DvkChaoticLfo::kRange, 1.0f);
    auto* lv = l.startVoice();
    bool clipped = false;
    for (int i = 0; i < 5000; ++i) {
        l.tick();
        const float x = lv->getPoint()[0];
        if (std::fabs(x) > 10.0f) {
            clipped = true;
            ASSERT_EQ(lv->getOutput(0), x > 0.0f ? 1.0f : 0.0f);
        }
    }
    EXPECT_TRUE(clipped);
}

TEST(ChaoticLfo, SpeedMovesTheSystem) {
    Lorenz slow;
    Lorenz fast;
    fast.set(DvkChaoticLfo::kSpeedX, 1.0f);
    auto* s = slow.startVoice();
    auto* f = fast.startVoice();
    EXPECT_FLOAT_EQ(f->getStep(), s->getStep() * 16.0f);
    slow.tick(10);
    fast.tick(10);
    EXPECT_GT(std::fabs(f->getPoint()[0] - 0.5f), std::fabs(s->getPoint()[0] - 0.5f));
}

// The system from `p` after `time` of its time units, by fine fourth-order Runge-Kutta steps.
template <typename Derivative>
std::array<double, 3> referencePoint(std::array<double, 3> p, double time, Derivative d) {
    const int steps = 100;
    const double dt = time / steps;
    for (int i = 0; i < steps; ++i) {
        auto at = [&](const std::array<double, 3>& k, double w) {
            return std::array<double, 3>{p[0] + w * k[0], p[1] + w * k[1], p[2] + w * k[2]};
        };
        const auto k1 = d(p);
        const auto k2 = d(at(k1, dt / 2));
        const auto k3 = d(at(k2, dt / 2));
        const auto k4 = d(at(k3, dt));
        for (size_t c = 0; c < 3; ++c)
            p[c] += dt / 6 * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]);
    }
    return p;
}

// The distance between two states.
double distance(const std::array<float, 3>& a, const std::array<double, 3>& b) {
    double sum = 0.0;
    for (size_t c = 0; c < 3; ++c)
        sum += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(sum);
}

// A target takes a tick's value over the following control block, so tick t (t blocks after
// the start) gives the state at the end of that block, (t + 1) blocks of time after the start
// point, at every rate and block size: over the first 0.03 time units the state stays well
// within a block's move of that time's (the explicit steps drift from it slowly).
template <typename Fixture, typename Derivative>
void expectStateAtItsTime(double unitsPerSecond, std::array<double, 3> start, Derivative d) {
    const float speed = 0.4f; // 0.1 + 19.9 x 0.4^4 = 0.609 Hz
    const double hz = 0.1 + 19.9 * std::pow(0.4, 4.0);
    for (const float rate : {44100.0f, 96000.0f})
        for (const int32_t block : {32, 128})
            for (const bool layers : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block << (layers ? ", the layer's" : ""));
                Fixture f;
                f.instrument.instance->sampleRate = rate;
                f.instrument.project.controlBlockSize = block;
                f.set(DvkChaoticLfo::kSpeed, speed);
                auto* v = f.startVoice();
                const double blockTime = unitsPerSecond * hz * block / rate;
                std::array<double, 3> expected = referencePoint(start, blockTime, d);
                if (layers) {
                    // As the layer's envelope: the layer's tick as the note starts, whose value its
                    // gain reaches at the end of the note's first block.
                    EXPECT_FALSE(v->startAmplitude());
                    v->controlTick();
                    const std::array<float, 3> origin = {float(start[0]), float(start[1]), float(start[2])};
                    ASSERT_LT(distance(v->getPoint(), expected), 0.3 * distance(origin, expected))
                        << "the layer's tick";
                }
                for (int64_t t = 1; static_cast<double>(t + 1) * blockTime <= 0.03; ++t) {
                    f.tick();
                    const std::array<float, 3> before = {float(expected[0]), float(expected[1]), float(expected[2])};
                    expected = referencePoint(expected, blockTime, d);
                    ASSERT_LT(distance(v->getPoint(), expected), 0.3 * distance(before, expected)) << "tick " << t;
                }
            }
}

TEST(ChaoticLfo, TargetsMeetEachStateAtItsTime) {
    expectStateAtItsTime<Lorenz>(1.0, {0.5, 0.5, 0.5}, [](const std::array<double, 3>& p) {
        return std::array<double, 3>{10.0 * (p[1] - p[0]), p[0] * (28.0 - p[2]) - p[1], p[0] * p[1] - 8.0 / 3.0 * p[2]};
    });
    expectStateAtItsTime<Rossler>(2.91, {1.0, 1.0, 1.0}, [](const std::array<double, 3>& p) {
        return std::array<double, 3>{-p[1] - p[2], p[0] + 0.15 * p[1], 0.2 + p[2] * (p[0] - 10.0)};
    });
}

TEST(ChaoticLfo, NewConstantsReachRunningVoicesAfterAState) {
    Lorenz l;
    auto* v = l.startVoice();
    EXPECT_FLOAT_EQ(v->getConstants()[0], 10.0f);
    l.applySettings(R"({"sigma": 12.5, "r": 30, "b": 2.0})");
    EXPECT_FLOAT_EQ(v->getConstants()[0], 12.5f);
    EXPECT_FLOAT_EQ(v->getConstants()[1], 30.0f);
    EXPECT_FLOAT_EQ(v->getConstants()[2], 2.0f);
    // And a voice started afterwards.
    auto* w = l.startVoice(62);
    EXPECT_FLOAT_EQ(w->getConstants()[0], 12.5f);
    // Missing keys go back to their defaults.
    l.applySettings(R"({"r": 20})");
    EXPECT_FLOAT_EQ(v->getConstants()[0], 10.0f);
    picojson::value s = l.settingsState();
    EXPECT_EQ(s.get("r").get<double>(), 20.0);
    EXPECT_TRUE(s.contains("sigma"));

    Rossler r;
    r.applySettings(R"({"a": 0.1, "c": 5.7, "maxFreq": 10})");
    auto* rv = r.startVoice();
    EXPECT_FLOAT_EQ(rv->getConstants()[0], 0.1f);
    EXPECT_FLOAT_EQ(rv->getConstants()[2], 5.7f);
    EXPECT_FLOAT_EQ(r.module.getParameterRange(10).second, 10.0f);
}

// Explicit Euler steps at the highest rates used to leave the attractor within a fraction of a
// second and send NaN to the targets.
TEST(ChaoticLfo, ExtremeRatesStayFiniteAndBounded) {
    Rossler r;
    r.set(DvkChaoticLfo::kSpeed, 1.0f);
    Lorenz l;
    l.set(DvkChaoticLfo::kSpeed, 1.0f);
    l.set(DvkChaoticLfo::kSpeedX, 1.0f);
    Rossler r16;
    r16.set(DvkChaoticLfo::kSpeed, 1.0f);
    r16.set(DvkChaoticLfo::kSpeedX, 1.0f);
    auto* rv = r.startVoice();
    auto* lv = l.startVoice();
    auto* r16v = r16.startVoice();
    for (int i = 0; i < 3000; ++i) {  // about 9 s
        r.tick();
        l.tick();
        r16.tick();
        for (auto* v : {static_cast<DvkChaoticLfo::Voice*>(rv), static_cast<DvkChaoticLfo::Voice*>(lv),
                        static_cast<DvkChaoticLfo::Voice*>(r16v)})
            for (float c : v->getPoint())
                ASSERT_TRUE(std::isfinite(c) && std::fabs(c) < 1000.0f) << i;
    }
    // The systems still move (they were not parked at the start point).
    EXPECT_NE(lv->getPoint()[0], 0.5f);
    // Absurd constants that blow up at once restart from the start point.
    Lorenz wild;
    wild.applySettings(R"({"r": 1e30})");
    auto* wv = wild.startVoice();
    wild.tick(20);
    for (float c : wv->getPoint())
        EXPECT_TRUE(std::isfinite(c));
    for (int o = 0; o < 2; ++o)
        EXPECT_TRUE(std::isfinite(wv->getOutput(o)));
}

TEST(ChaoticLfo, TicksAllocateNothing) {
    Lorenz l;
    l.startVoice();
    zorv::test::ScopedAllocationCounter counter;
    l.tick(1000);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
