// The sampler module inside a real layer of a real instrument: the pitch of a held note is
// measured from the instrument's rendered output. A 440 Hz sine recorded at 48 kHz is the one
// sample; each case maps it to a key range with a root key and plays a key, with the file rate,
// the processing rate, "Formant Shift" and "Midi Octave Shift" varied.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using Dvk::Sampler::Engine;

struct Case {
    const char* name;
    float processingRate;
    int32_t root;      // the sample's root key
    int32_t low, high; // the region's key range
    int32_t key;       // the played key
    float formant;     // "Formant Shift"
    float octave;      // "Midi Octave Shift"
    double expectedHz;
};

// The sine's pitch at the played key plus the octave shift, in equal temperament.
double hzAt(double key, int32_t root) { return 440.0 * std::pow(2.0, (key - root) / 12.0); }

const Case kCases[] = {
    {"OctaveUp", 48000.0f, 69, 0, 127, 81, 0.5f, 0.5f, 880.0},
    {"FileRateDiffers", 44100.0f, 69, 0, 127, 69, 0.5f, 0.5f, 440.0},
    // s = 12: key 60 selects key 72's region, which sounds at note 60.
    {"FormantShift", 48000.0f, 69, 72, 72, 60, 0.75f, 0.5f, hzAt(60, 69)},
    // Range 3: key 60 selects key 96's region and sounds three octaves up.
    {"MidiOctaveShift", 48000.0f, 93, 96, 96, 60, 0.5f, 1.0f, hzAt(96, 93)},
};

class SamplerLayerPitch : public ::testing::TestWithParam<Case> {};

TEST_P(SamplerLayerPitch, HeldNoteSoundsAtItsPitch) {
    const Case& c = GetParam();
    Dvk::SampleMetaDataRegistry::clearAll();
    {
        // The content outlives the instrument, whose regions point at it.
        TempFolder folder{"zorv-sampler-pitch"};
        samples::FakeContent content{"MAIN", folder.path()};
        LayerAudioFixture a;
        a.f.instance.sampleRate = c.processingRate;
        a.instrument().stop();
        a.instrument().start();
        Dvk::DvkLayer* layer = a.instrument().addLayer("L");
        auto* engine = dynamic_cast<Engine*>(layer->addOscillator("@Sampler", "S"));
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->getSampleRate(), c.processingRate);
        engine->setParameter(Engine::kFormantShift, c.formant);
        engine->setParameter(Engine::kMidiOctaveShift, c.octave);

        const Dvk::InMemorySampleData::Ptr data =
            msamp::makeSampleData(60000, 1, 48000, c.root, msamp::sineOf(440.0, 48000.0));
        auto multisample = std::make_unique<Dvk::Sampler::MultiSample>(engine->getProject());
        picojson::value state;
        const std::string json = "{\"r\": [{\"l\": " + std::to_string(c.low) + ", \"L\": " + std::to_string(c.high) +
                                 ", \"V\": 127}]}";
        ASSERT_TRUE(picojson::parse(state, json).empty());
        ASSERT_TRUE(multisample->setState(state));
        const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(0);
        region->expansion = &content;
        region->samplePath = "samples/sine.wav";
        region->metaData = const_cast<Dvk::SampleMetaData*>(data->getMetaData());
        region->setSampleData(data);
        engine->installMultisample(std::move(multisample));
        a.instrument().makePrimary(true);

        const auto rate = static_cast<int32_t>(c.processingRate);
        a.render(rate / 2, {LayerAudioFixture::midi(0x90, static_cast<uint8_t>(c.key), 100)});
        const PitchMeter::Result result = PitchMeter(c.processingRate).measure(a.left.data() + rate / 8, rate / 4);
        ASSERT_TRUE(result.valid);
        EXPECT_NEAR(PitchMeter::cents(result.hz, c.expectedHz), 0.0, 1.0) << result.hz;
    }
    Dvk::SampleMetaDataRegistry::clearAll();
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplerLayerPitch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zorv::test::sampler
