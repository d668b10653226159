#pragma once
// Every effect type of the library's module factory, made by name as a patch makes it, on a
// stream of its own (rate, block, channel count, tempo): the rig of the library-wide effect
// sweeps (parameters heard, tails, surround outputs, rates at their ends).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/SurroundChannelSet.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/dsp/LibraryTestParent.h"

namespace zorv::test {

struct ReleaseFactoryModule {
    void operator()(Vantor::Q6Z::xrDSP* dsp) const { dsp->release(); }
};

// Every effect type of the module factory (notes-played effects and effects), by name.
struct FactoryEffect {
    const char* name;
    int category;
};

inline std::vector<FactoryEffect> factoryEffects() {
    std::vector<FactoryEffect> effects;
    for (const FactoryTypeRow& row : factoryTypes())
        if (row.category >= 3 && Vantor::Q6Z::ModuleFactory::getCategory(row.name) >= 3)
            effects.push_back({row.name, row.category});
    return effects;
}

// The surround effects: rendered on a 7.1 stream, every channel present.
inline bool isSurroundType(const char* name) {
    for (const char* surround : {"ChannelRouter", "SurroundPan", "StereoSurroundPan", "SurroundDownmix",
                                 "SurroundParametricEQ", "SurroundTester", "SurroundReverb", "MultiTapSurround"})
        if (std::strcmp(name, surround) == 0)
            return true;
    return false;
}
inline constexpr uint64_t kEverySurroundChannel = Vantor::Q6Z::kRearPairPresent | Vantor::Q6Z::kCentrePresent |
                                                  Vantor::Q6Z::kLfePresent | Vantor::Q6Z::kExtraPairPresent;

// An effect made by the factory as a patch makes it (a test patch with buses and a voice pool
// large enough for the notes-played effects), rendered in calls of `block` frames, `channels`
// in and out. Output buffers start each call at 7.0, so a channel left unwritten shows.
struct FactoryEffectUnderTest {
    // One test patch serves every effect of a sweep in turn (each is gone before the next).
    static LibraryTestParent& sharedParent() {
        static LibraryTestParent parent{LibraryTestParent::Patch::WithVoices, 4096};
        return parent;
    }
    Vantor::Q6Z::xrStreamInfo stream;
    std::unique_ptr<Vantor::Q6Z::xrDSP, ReleaseFactoryModule> dsp;
    double position = 0.0;
    std::vector<std::vector<float>> block;
    std::vector<float*> inputs, outputs;

    FactoryEffectUnderTest(const FactoryEffect& e, float rate, int block, int channels = 2, double tempo = 120.0) {
        stream.setSampleRate(rate);
        stream.blockSize = block;
        stream.setTempo(tempo);
        stream.numInputs = stream.numOutputs = channels;
        // (The metronome's playback requests: the room reserved for them is kept.)
        sharedParent().playRequests.clear();
        Vantor::Q6Z::Q6PartSlot slot;
        slot.init();
        Vantor::Q6Z::ModuleFactory::create(slot, e.name, &sharedParent(), &stream);
        dsp.reset(slot.module);
    }
    int64_t rowOf(const char* id) const {
        for (int64_t i = 0; i < dsp->getCount(1); ++i) {
            const Vantor::Q6Z::xrParameterEntry* row = dsp->getParameterInfo(i);
            if (row != nullptr && row->id != nullptr && std::strcmp(row->id, id) == 0)
                return i;
        }
        return -1;
    }
    void noteOn(uint8_t note) {
        const uint8_t record[Vantor::Q6Z::MidiEventRecord::kCommonSize] = {0x10, note, 100};
        dsp->processEvent(record);
    }
    // Renders `in` (its channels, `frames` from `from`; past its end silence) into `out`.
    void render(const std::vector<std::vector<float>>& in, size_t from, int frames,
                std::vector<std::vector<float>>& out, uint64_t flags = 0) {
        const auto n = static_cast<size_t>(frames);
        block.resize(in.size());
        inputs.resize(in.size());
        outputs.resize(out.size());
        for (size_t c = 0; c < in.size(); ++c) {
            block[c].assign(n, 0.0f);
            const size_t available = from < in[c].size() ? std::min(n, in[c].size() - from) : 0;
            std::copy_n(in[c].begin() + static_cast<std::ptrdiff_t>(std::min(from, in[c].size())), available,
                        block[c].begin());
            inputs[c] = block[c].data();
        }
        for (size_t c = 0; c < out.size(); ++c) {
            out[c].assign(n, 7.0f);
            outputs[c] = out[c].data();
        }
        uint64_t status = flags;
        stream.songPosition = position;
        dsp->process(inputs.data(), outputs.data(), frames, &status, 0);
        position += static_cast<double>(frames) * stream.beatsPerSample;
    }
};

} // namespace zorv::test
