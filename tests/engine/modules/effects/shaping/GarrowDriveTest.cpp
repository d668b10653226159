// The Garrow drive: its level at full drive, the threshold below which every voice type leaves
// the buffers untouched, dry/wet 0, the delay each oversampling factor gives an impulse (and a
// half-wet mix adds it in time), the voice type each "oversample" builds (none outside 0..3: the
// signal passes), the curve display's points and revision, the settings, and allocation-free
// rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "dsp/core/kernels/OversampleDryDelay.h"
#include "dsp/core/kernels/Oversampling.h"
#include "engine/modules/effects/shaping/GarrowDriveEffect.h"
#include "engine/modules/effects/shaping/GarrowDriveVoice.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::GarrowDriveEffect;
using Halvern::Dsp::StereoFloat;
template <class Stage>
using DriveVoice = GarrowDriveEffect::Voice<Stage>;

struct DriveRig {
    FakeInstrument instrument;
    std::unique_ptr<GarrowDriveEffect> module;

    DriveRig() {
        instrument.instance->sampleRate = 48000.0f;
        module = std::make_unique<GarrowDriveEffect>(&instrument, "Drive");
        module->start();
    }
    ~DriveRig() { module->stop(); }

    Dvk::DvkPlugin::DvkVoice* start(int64_t oversample, float drive, float dryWet) {
        module->getDriveSettings().oversample = oversample;
        module->setParameter(GarrowDriveEffect::kDrive, drive);
        module->setParameter(3, dryWet);
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        Halvern::IVoiceManager* manager = module->getCurrentVoiceManager();
        return manager != nullptr ? static_cast<Dvk::DvkPlugin::DvkVoice*>(manager->getActiveVoice(0)) : nullptr;
    }

    // In place, the same samples on both channels; the left channel out.
    static std::vector<float> render(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> x) {
        std::vector<float> right = x;
        float* io[2] = {x.data(), right.data()};
        voice.render(io, io, 0, static_cast<int32_t>(x.size()));
        EXPECT_EQ(x, right);
        return x;
    }
};

std::vector<float> ramp() {
    std::vector<float> x(256);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 1.5f * std::sin(0.05f * static_cast<float>(n));
    return x;
}

// The samples through the dry delay of the stage an "oversample" value builds.
template <typename Stage>
std::vector<float> lateAs(std::vector<float> x) {
    Halvern::Dsp::OversampleDryDelay<float, Stage> late;
    late.reset();
    for (float& v : x)
        v = late.process(v);
    return x;
}
std::vector<float> lateAsTheStage(int64_t oversample, const std::vector<float>& x) {
    using namespace Halvern::Dsp;
    switch (oversample) {
    case 1: return lateAs<Oversample2X<float>>(x);
    case 2: return lateAs<Oversample4X<float>>(x);
    case 3: return lateAs<Oversample8X<float>>(x);
    default: return x;
    }
}

TEST(GarrowDrive, FullDriveLevelsAnInputOfOneToTheCompensation) {
    DriveRig rig;
    Dvk::DvkPlugin::DvkVoice* voice = rig.start(0, 1.0f, 1.0f);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(typeid(*voice), typeid(DriveVoice<Halvern::Dsp::OversampleNone<StereoFloat>>));
    const std::vector<float> out = DriveRig::render(*voice, {1.0f, -1.0f, 0.0f});
    EXPECT_NEAR(out[0], 0.404f, 5e-4f);
    EXPECT_EQ(out[1], -out[0]);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_NEAR(GarrowDriveEffect::compensation(1.05f) * GarrowDriveEffect::curveDividedForm(1.05f), 0.746f, 5e-4f);
    EXPECT_NEAR(GarrowDriveEffect::compensation(2.0f) * GarrowDriveEffect::curveDividedForm(2.0f), 0.600f, 5e-4f);
    EXPECT_NEAR(GarrowDriveEffect::compensation(5.0f) * GarrowDriveEffect::curveDividedForm(5.0f), 0.432f, 5e-4f);
}

TEST(GarrowDrive, EveryVoiceTypeKeepsTheThresholdAndDryWetZero) {
    for (int64_t oversample = 0; oversample < 4; ++oversample) {
        const std::vector<float> x = ramp();
        for (float drive : {0.0f, 0.005f}) {
            for (float dryWet : {1.0f, 0.5f}) {
                DriveRig rig;
                Dvk::DvkPlugin::DvkVoice* voice = rig.start(oversample, drive, dryWet);
                ASSERT_NE(voice, nullptr);
                // Separate outputs holding a marker: untouched means not written at all.
                std::vector<float> left = x, right = x, outL(x.size(), 7.0f), outR(x.size(), 7.0f);
                float* in[2] = {left.data(), right.data()};
                float* out[2] = {outL.data(), outR.data()};
                voice->render(in, out, 0, static_cast<int32_t>(x.size()));
                EXPECT_EQ(outL, std::vector<float>(x.size(), 7.0f)) << oversample << " " << drive << " " << dryWet;
            }
        }
        DriveRig rig;
        Dvk::DvkPlugin::DvkVoice* voice = rig.start(oversample, 0.006f, 1.0f);
        ASSERT_NE(voice, nullptr);
        EXPECT_NE(DriveRig::render(*voice, x), x) << oversample;
        DriveRig dry;
        Dvk::DvkPlugin::DvkVoice* dryVoice = dry.start(oversample, 0.9f, 0.0f);
        ASSERT_NE(dryVoice, nullptr);
        // Dry: the input, as late as the stage's output (unchanged without oversampling).
        EXPECT_EQ(DriveRig::render(*dryVoice, x), lateAsTheStage(oversample, x)) << oversample;
        std::vector<float> left = x, right = x;
        float* io[2] = {left.data(), right.data()};
        ScopedAllocationCounter counter;
        voice->render(io, io, 0, static_cast<int32_t>(x.size()));
        EXPECT_EQ(counter.count(), 0u) << oversample;
    }
}

// Each channel through the per-sample stage of `Stage` (float) and its dry delay, mixed as the
// voice mixes them.
template <typename Stage>
std::vector<float> perSampleDrive(const std::vector<float>& x, float b, float w) {
    const float c = GarrowDriveEffect::compensation(b);
    const auto curve = [c, b](float u) { return c * Halvern::Dsp::xpanderP(b * u); };
    Stage stage;
    Halvern::Dsp::OversampleDryDelay<float, Stage> late;
    stage.reset();
    late.reset();
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const float s = stage.process(curve, x[n]);
        const float d = late.process(x[n]);
        y[n] = d + (s - d) * w;
    }
    return y;
}

TEST(GarrowDrive, OversampledVoicesAreThePerSampleStagesOnEachChannel) {
    // Channels apart, then fed alike (the right one then takes the left one's values), in blocks
    // of 100 frames: bit for bit the per-sample stage of each channel.
    std::vector<float> left = ramp(), right = ramp();
    for (size_t n = 0; n < 120; ++n)
        right[n] = 0.7f * std::cos(0.03f * static_cast<float>(n));
    for (int64_t oversample = 1; oversample < 4; ++oversample) {
        SCOPED_TRACE(oversample);
        DriveRig rig;
        Dvk::DvkPlugin::DvkVoice* voice = rig.start(oversample, 0.4f, 0.8f);
        ASSERT_NE(voice, nullptr);
        std::vector<float> outL(left.size()), outR(left.size());
        for (size_t at = 0; at < left.size(); at += 100) {
            const auto n = static_cast<int32_t>(std::min<size_t>(100, left.size() - at));
            float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outL.data() + at, outR.data() + at};
            voice->render(in, out, 0, n);
        }
        const float b = GarrowDriveEffect::driveFactor(0.4f);
        using namespace Halvern::Dsp;
        const auto expected = [&](const std::vector<float>& x) {
            switch (oversample) {
            case 1: return perSampleDrive<Oversample2X<float>>(x, b, 0.8f);
            case 2: return perSampleDrive<Oversample4X<float>>(x, b, 0.8f);
            default: return perSampleDrive<Oversample8X<float>>(x, b, 0.8f);
            }
        };
        EXPECT_EQ(outL, expected(left));
        EXPECT_EQ(outR, expected(right));
    }
}

TEST(GarrowDrive, OversamplingDelaysAnImpulseByItsStagesLag) {
    const double delays[] = {0.0, 3.0, 4.5, 5.25};
    for (int64_t oversample = 0; oversample < 4; ++oversample) {
        DriveRig rig;
        Dvk::DvkPlugin::DvkVoice* voice = rig.start(oversample, 0.3f, 1.0f);
        ASSERT_NE(voice, nullptr);
        std::vector<float> x(64, 0.0f);
        x[0] = 1e-4f;
        const std::vector<float> out = DriveRig::render(*voice, x);
        double sum = 0.0, moment = 0.0;
        for (size_t n = 0; n < out.size(); ++n) {
            sum += out[n];
            moment += static_cast<double>(n) * out[n];
        }
        EXPECT_NEAR(moment / sum, delays[oversample], 1e-3) << oversample;

        // Half wet: the wet impulse and the dry one delayed as the stage delays it, each at half.
        DriveRig half;
        Dvk::DvkPlugin::DvkVoice* halfVoice = half.start(oversample, 0.3f, 0.5f);
        ASSERT_NE(halfVoice, nullptr);
        const std::vector<float> mixed = DriveRig::render(*halfVoice, x);
        const std::vector<float> late = lateAsTheStage(oversample, x);
        for (size_t n = 0; n < mixed.size(); ++n)
            ASSERT_NEAR(mixed[n], late[n] + (out[n] - late[n]) * 0.5f, 1e-11f) << oversample << " " << n;
    }
}

// The level of a tone of `cycles` per sample through a voice (from frame 64 on), against the
// input's (dB).
double toneLevelDb(Dvk::DvkPlugin::DvkVoice& voice, double cycles, float amplitude) {
    std::vector<float> tone(4096);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * cycles * static_cast<double>(n)));
    const std::vector<float> y = DriveRig::render(voice, tone);
    double in = 0.0, out = 0.0;
    for (size_t n = 64; n < y.size(); ++n) {
        in += double(tone[n]) * tone[n];
        out += double(y[n]) * y[n];
    }
    return 10.0 * std::log10(out / in);
}

TEST(GarrowDrive, HalfWetOversampledMixSoundsAsTheDirectOne) {
    // Half wet, a gentle drive: every oversampling factor keeps the level the direct voice gives a
    // slow tone and a tone where the stage's lag is half a cycle (1 / 6, 1 / 9 and 1 / 10.5 cycles
    // a sample: 8, 5.3 and 4.6 kHz at 48 kHz), where a late wet signal and an undelayed dry one
    // would all but cancel.
    const double notches[] = {0.0, 1.0 / 6.0, 1.0 / 9.0, 1.0 / 10.5};
    for (int64_t oversample = 1; oversample < 4; ++oversample)
        for (double cycles : {0.005, notches[oversample]}) {
            DriveRig direct;
            Dvk::DvkPlugin::DvkVoice* directVoice = direct.start(0, 0.3f, 0.5f);
            ASSERT_NE(directVoice, nullptr);
            const double reference = toneLevelDb(*directVoice, cycles, 0.05f);
            DriveRig rig;
            Dvk::DvkPlugin::DvkVoice* voice = rig.start(oversample, 0.3f, 0.5f);
            ASSERT_NE(voice, nullptr);
            EXPECT_NEAR(toneLevelDb(*voice, cycles, 0.05f), reference, 0.5) << oversample << " at " << cycles;
        }
}

TEST(GarrowDrive, OversampleOutsideItsFourValuesBuildsNoVoices) {
    for (int64_t oversample : {4, 100, -1}) {
        DriveRig rig;
        EXPECT_EQ(rig.start(oversample, 1.0f, 1.0f), nullptr) << oversample;
        std::vector<float> left = {0.5f, -0.9f}, right = {0.25f, 1.0f};
        float* io[2] = {left.data(), right.data()};
        rig.module->processVoices(io, io, 0, 2);
        EXPECT_EQ(left, (std::vector<float>{0.5f, -0.9f}));
        EXPECT_EQ(right, (std::vector<float>{0.25f, 1.0f}));
    }
    struct Case {
        const char* json;
        int64_t oversample;
    };
    DriveRig rig;
    auto& settings = rig.module->getDriveSettings();
    for (const Case& c : {Case{"{}", 0}, Case{R"({"oversample": 3})", 3}, Case{R"({"oversample": 2.0})", 2},
                          Case{R"({"oversample": "2"})", 0}, Case{"[]", 0}}) {
        picojson::value value;
        ASSERT_TRUE(picojson::parse(value, c.json).empty());
        EXPECT_TRUE(settings.setState(value));
        EXPECT_EQ(settings.oversample.load(), c.oversample) << c.json;
    }
    settings.oversample = 2;
    picojson::value written;
    settings.getState(written);
    EXPECT_EQ(written.serialize(), R"({"oversample":2})");
}

TEST(GarrowDrive, TheCurveDisplayFollowsTheRevision) {
    DriveRig rig;
    GarrowDriveEffect& module = *rig.module;
    const int32_t first = module.waveformVersion;
    module.setParameter(GarrowDriveEffect::kDrive, 0.0f);
    module.setParameter(GarrowDriveEffect::kDrive, 0.0f);
    module.setParameter(3, 0.2f);
    EXPECT_EQ(module.waveformVersion, first + 2);
    EXPECT_EQ(module.getNumWaveforms(), 1);

    // Drive 0: the identity ramp -1, -1 + 2/n, .., 1 - 2/n.
    auto ramp = module.getWaveformProvider(0, 8, 0);
    ASSERT_EQ(ramp->getLength(), 8u);
    EXPECT_EQ(ramp->getSample(0), -1.0f);
    EXPECT_EQ(ramp->getSample(4), 0.0f);
    EXPECT_EQ(ramp->getSample(7), 0.75f);
    EXPECT_EQ(ramp->getSample(8), 0.0f); // past the end

    module.setParameter(GarrowDriveEffect::kDrive, 1.0f);
    EXPECT_FALSE(ramp->setVersion(ramp->getVersion()));
    EXPECT_EQ(ramp->getSample(0), -1.0f);
    EXPECT_TRUE(ramp->setVersion(module.waveformVersion));
    EXPECT_NEAR(ramp->getSample(0), -0.404f, 5e-4f);

    EXPECT_EQ(module.getWaveformProvider(0, 0, 0)->getLength(), 0u);
    EXPECT_EQ(module.getWaveformProvider(0, 0, 0)->getSample(0), 0.0f);
    auto single = module.getWaveformProvider(0, 1, 0);
    ASSERT_EQ(single->getLength(), 1u);
    EXPECT_EQ(single->getSample(0),
              GarrowDriveEffect::compensation(10.0f) * GarrowDriveEffect::curveDividedForm(-10.0f));
    EXPECT_EQ(module.getWaveformProvider(0, -3, 0)->getLength(), 0u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
