#pragma once
// A test-only sine oscillator (registered nowhere: tests put it into a layer's rack directly)
// and a fixture that renders real blocks of an instrument holding layers of it.

#include <picojson.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/LayerVoiceManager.h"
#include "engine/model/DvkOsc.h"
#include "framework/core/IVoiceOwner.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/MidiEventsSource.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/instrument/InstrumentFixture.h"

namespace zorv::test {

const Dvk::DvkPluginInfo& sineOscInfo();

// Adds 0.5 sin into both outputs at the key-tracked note plus the channel's pitch bend (NaN
// instead while `emitNaN` is set).
class TestSineOsc : public Dvk::DvkOsc {
public:
    class Voice : public Dvk::DvkOsc::OscVoice {
    public:
        explicit Voice(TestSineOsc* owner) : OscVoice(owner) {}
        double phase = 0.0;
        double increment = 0.0;
        float trackedNote = -1.0f;
        void start() noexcept override {
            OscVoice::start();
            phase = 0.0;
        }
        void setTrackedNote(float note) noexcept override {
            trackedNote = note;
            const double semis = static_cast<double>(note) + getChannelControllerValue() - 69.0;
            const double hz = 440.0 * std::pow(2.0, semis / 12.0) * static_cast<double>(totalRatio);
            increment = hz / static_cast<double>(getOsc().getSampleRate());
        }
        bool render(float**, float** outputs, int32_t offset, int32_t frames) noexcept override {
            const bool nan = static_cast<TestSineOsc&>(getOsc()).emitNaN;
            for (int32_t i = 0; i < frames; ++i) {
                const auto v = nan ? NAN : static_cast<float>(0.5 * std::sin(6.283185307179586 * phase));
                outputs[0][offset + i] += v;
                outputs[1][offset + i] += v;
                phase += increment;
                phase -= std::floor(phase);
            }
            return true;
        }
    };

    using DvkOsc::DvkOsc;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return sineOscInfo(); }
    bool emitNaN = false;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, std::max(getNumVoices(), 1));
    }
};

struct LayerAudioFixture {
    // The instrument's output stage at unity ("Level" 1, centred), so that what a test reads is
    // what the layers render.
    explicit LayerAudioFixture(const std::string& description = "{}") : f(description) {
        f.instrument->setParameter(Dvk::DvkInstrument::kLevel, 1.0f);
        f.instrument->stop();
        f.instrument->start();
    }

    InstrumentFixture f;

    // Restarts the instrument with another project control block.
    void setControlBlock(int32_t frames) {
        f.instrument->stop();
        f.project.controlBlockSize = frames;
        f.instrument->start();
        // A stopped oscillator drops its voices; a restarted one gets them back here.
        f.instrument->getLayers().forEachChild([](Dvk::DvkLayer* layer) {
            layer->getOscs().forEachChild([](Dvk::DvkOsc* osc) { osc->rebuildVoices(false, false); });
        });
    }

    Dvk::DvkInstrument& instrument() { return *f.instrument; }

    // The instrument as after reading a patch of its own uid: a patch that was read saves its
    // effects and layers (a fresh instrument saves nothing).
    bool markPatchRead() {
        picojson::value loaded;
        if (!picojson::parse(loaded, R"({"uid":")" + f.instrument->getUid() + R"("})").empty())
            return false;
        f.instrument->setState(loaded);
        return true;
    }

    // A new layer with one sine oscillator; the instrument becomes primary.
    Dvk::DvkLayer* addSineLayer(const std::string& name) {
        Dvk::DvkLayer* layer = f.instrument->addLayer(name);
        auto* osc = new TestSineOsc(f.instrument, name + ".sine");
        layer->getOscs().addPlugin(osc, false);
        osc->setLayer(layer);
        osc->setProcessingLevelRaw(0);
        osc->start();
        osc->rebuildVoices(false, false);
        f.instrument->makePrimary(true);
        return layer;
    }

    static Dvk::LayerVoiceManager& manager(Dvk::DvkLayer& layer) {
        Halvern::ScopedVoiceReader reader(layer);
        return *static_cast<Dvk::LayerVoiceManager*>(reader.manager());
    }

    // Renders `frames` frames in blocks of `block`, with the events (frames counted from the
    // start of this call) placed in their blocks. Appends to left / right.
    void render(int32_t frames, std::vector<VstMidiEvent> events = {}, int32_t block = 256) {
        std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
        for (int32_t start = 0; start < frames; start += block) {
            const int32_t n = std::min(block, frames - start);
            std::vector<VstMidiEvent> inBlock;
            for (const VstMidiEvent& e : events)
                if (e.deltaFrames >= start && e.deltaFrames < start + n) {
                    inBlock.push_back(e);
                    inBlock.back().deltaFrames -= start;
                }
            std::vector<VstEvent*> pointers;
            for (VstMidiEvent& e : inBlock)
                pointers.push_back(reinterpret_cast<VstEvent*>(&e));
            Halvern::MidiEventsSource source(pointers.data(), static_cast<int64_t>(pointers.size()));
            // memset: std::fill's unoptimised copy in test code clears a float at a time.
            std::memset(l.data(), 0, l.size() * sizeof(float));
            std::memset(r.data(), 0, r.size() * sizeof(float));
            float* outputs[2] = {l.data(), r.data()};
            f.instrument->process(&source, nullptr, outputs, n);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
        }
    }

    static VstMidiEvent midi(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame = 0) {
        return Halvern::makeVstMidiEvent(status, data1, data2, 0, frame);
    }

    std::vector<float> left;
    std::vector<float> right;
};

} // namespace zorv::test
