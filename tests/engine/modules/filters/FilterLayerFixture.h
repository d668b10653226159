#pragma once
// Renders a filter module in a layer of a started instrument: the layer's sound is a test
// source oscillator that plays a given signal (the same on both channels, or one per channel)
// from the start of its note, and the filter sits in the layer's effect rack. Helpers measure
// the rendered sound (the gain of a response at a frequency).

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/instrument/DvkLayer.h"
#include "engine/modules/filters/DvkFilter.h"
#include "engine/modules/filters/FilterResponseProvider.h"
#include "tests/engine/instrument/LayerAudioFixture.h"

namespace zorv::test {

const Dvk::DvkPluginInfo& signalOscInfo();

// Adds its module's signal (left, right) into the outputs, sample by sample from its start.
class TestSignalOsc : public Dvk::DvkOsc {
public:
    class Voice : public Dvk::DvkOsc::OscVoice {
    public:
        explicit Voice(TestSignalOsc* owner) : OscVoice(owner), source(owner) {}
        void start() noexcept override {
            OscVoice::start();
            position = 0;
        }
        void setTrackedNote(float) noexcept override {}
        bool render(float**, float** outputs, int32_t offset, int32_t frames) noexcept override {
            for (int32_t i = 0; i < frames; ++i, ++position) {
                const bool inside = position < source->left.size();
                outputs[0][offset + i] += inside ? source->left[position] : 0.0f;
                outputs[1][offset + i] += inside ? source->right[position] : 0.0f;
            }
            return true;
        }
        TestSignalOsc* source;
        size_t position = 0;
    };

    using DvkOsc::DvkOsc;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return signalOscInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }

    std::vector<float> left;
    std::vector<float> right;
};

class FilterLayerFixture {
public:
    explicit FilterLayerFixture(const std::string& typeId, float sampleRate = 44100.0f, int32_t maxBlock = 512) {
        InstrumentFixture& f = audio.f;
        f.instrument->stop();
        f.instance.sampleRate = sampleRate;
        f.instrument->setSampleRate(sampleRate);
        f.instrument->setBlockSize(maxBlock);
        f.instrument->start();
        layer = f.instrument->addLayer("L");
        source = new TestSignalOsc(f.instrument, "L.source");
        layer->getOscs().addPlugin(source, false);
        source->setLayer(layer);
        source->setProcessingLevelRaw(0);
        source->start();
        source->rebuildVoices(false, false);
        f.instrument->makePrimary(true);
        filter = dynamic_cast<Dvk::Filter::DvkFilter*>(layer->addEffect(typeId, "F"));
        // The layer's own gain (its centre pan), measured with the filter bypassed.
        if (filter != nullptr) {
            filter->setParameter(0, 0.0f);
            layerGain = run({1.0f, 0.0f})[0];
            filter->setParameter(0, 1.0f);
        }
    }

    // Plays a note and renders the signal (on both channels, or left and right) in blocks;
    // answers the left output (the right one stays in `audio.right`).
    std::vector<float> run(const std::vector<float>& left, const std::vector<float>& right = {}, int32_t block = 256) {
        // Parameter changes reach the voices at the next control tick, and smoothed values
        // settle while the filter renders: a silent note first, then the filter state cleared.
        source->left.clear();
        source->right.clear();
        audio.render(2048, {LayerAudioFixture::midi(0x90, 60, 100), LayerAudioFixture::midi(0x80, 60, 0, 1900)}, block);
        if (filter != nullptr)
            filter->resetVoices();
        source->left = left;
        source->right = right.empty() ? left : right;
        source->right.resize(source->left.size(), 0.0f);
        audio.left.clear();
        audio.right.clear();
        audio.render(static_cast<int32_t>(left.size()), {LayerAudioFixture::midi(0x90, 60, 100)}, block);
        audio.render(64, {LayerAudioFixture::midi(0x80, 60, 0)}, block);
        audio.left.resize(left.size());
        audio.right.resize(left.size());
        return audio.left;
    }

    // The filter's impulse response through a voice: an impulse of `level`, the output divided
    // by it and by the layer's gain.
    std::vector<float> impulseResponse(size_t length, float level = 0.01f) {
        std::vector<float> impulse(length, 0.0f);
        impulse[0] = level;
        std::vector<float> out = run(impulse);
        for (float& v : out)
            v /= level * layerGain;
        return out;
    }

    LayerAudioFixture audio;
    Dvk::DvkLayer* layer = nullptr;
    TestSignalOsc* source = nullptr;
    Dvk::Filter::DvkFilter* filter = nullptr;
    float layerGain = 1.0f;
};

// The filter's display (a new provider) against the spectrum of the impulse response measured
// through its voice: within `toleranceDb` wherever the measurement is above -60 dB.
inline void expectDisplayMatchesVoice(FilterLayerFixture& host, float toleranceDb = 1.0f, float impulse = 0.01f) {
    auto provider = host.filter->getWaveformProvider(0, 0, 0);
    ASSERT_NE(provider, nullptr);
    ASSERT_EQ(provider->getLength(), 256u);
    std::vector<float> measured;
    Dvk::Filter::FilterResponseProvider::computeLevels(host.impulseResponse(2048, impulse), host.filter->getSampleRate(),
                                                       measured);
    int compared = 0;
    for (uint64_t i = 0; i < 256; ++i) {
        if (measured[i] > -60.0f) {
            ++compared;
            EXPECT_NEAR(provider->getSample(i), measured[i], toleranceDb) << "point " << i;
        }
    }
    EXPECT_GT(compared, 30);
}

// |H(f)| in dB of an impulse response at `hertz`.
inline double gainDb(const std::vector<float>& response, double hertz, double rate) {
    std::complex<double> sum = 0.0;
    const double w = -2.0 * 3.141592653589793 * hertz / rate;
    for (size_t n = 0; n < response.size(); ++n)
        sum += static_cast<double>(response[n]) * std::polar(1.0, w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// A sine of `hertz` and `amplitude`.
inline std::vector<float> sine(double hertz, double rate, size_t length, double amplitude = 0.1) {
    std::vector<float> out(length);
    for (size_t n = 0; n < length; ++n)
        out[n] = static_cast<float>(amplitude * std::sin(2.0 * 3.141592653589793 * hertz * static_cast<double>(n) / rate));
    return out;
}

// The RMS level in dB of the samples from `from` on.
inline double rmsDb(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return 10.0 * std::log10(sum / static_cast<double>(x.size() - from));
}

} // namespace zorv::test
