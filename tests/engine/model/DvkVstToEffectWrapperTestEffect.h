#pragma once
// A small VST 2.4 effect written against our ABI for the wrapper's tests, and a wrapper subclass
// that hosts it.
//
// TestVstEffect: `numParams` parameters (0 "Gain" default 0.5, 1 "Offset" default 0, the rest
// "P<i>" default 0.25); it writes out = in x 4 x Gain + Offset on both channels; its bank chunk
// is the magic "TFX1", the parameter count, the values and a free memo text; it records the
// MIDI event lists it receives and its open / resume state. Effects alive are counted.
//
// TestWrapper: a DvkVstToEffectWrapper whose createWrappedPlugin understands the description
// {"effect": "tester", "params": <integer>} (optionally "nullDescription": true, which makes an
// effect whose own description is null) and answers none for anything else, or throws for
// {"effect": "throw"}.

#include <fmt/format.h>
#include <picojson.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EffectTestKinds.h"
#include "engine/model/DvkVstToEffectWrapper.h"
#include "engine/model/DvkVstToEffectWrapperAEffect.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/vst/Vst24.h"
#include "framework/core/Realtime.h"

namespace zorv::test {

struct TestVstEffect {
    static constexpr uint32_t kChunkMagic = 0x31584654;  // "TFX1" read as little-endian bytes

    AEffect effect{};
    std::vector<float> values;
    std::string memo;
    std::vector<uint8_t> chunk;  // the last chunk handed out
    bool opened = false;
    bool resumed = false;
    int32_t rejectedChunks = 0;
    // One entry per processEvents call: its events' bytes and frames.
    struct Received {
        std::array<uint8_t, 4> bytes;
        int32_t deltaFrames;
    };
    std::vector<std::vector<Received>> eventLists;
    // Last setParameter call (index, value).
    int32_t lastSetIndex = -1;
    float lastSetValue = -1.0f;

    static int& alive() {
        static int count = 0;
        return count;
    }

    explicit TestVstEffect(int32_t numParams, int32_t numInputs = 2, int32_t numOutputs = 2) {
        effect.magic = kEffectMagic;
        effect.dispatcher = &TestVstEffect::dispatcher;
        effect.setParameter = &TestVstEffect::setParameterProc;
        effect.getParameter = &TestVstEffect::getParameterProc;
        effect.processReplacing = &TestVstEffect::processReplacingProc;
        effect.numParams = numParams;
        effect.numInputs = numInputs;
        effect.numOutputs = numOutputs;
        effect.flags = effFlagsCanReplacing | effFlagsProgramChunks;
        effect.ioRatio = 1.0f;
        effect.object = this;
        values.assign(static_cast<size_t>(numParams), 0.25f);
        if (numParams > 0)
            values[0] = 0.5f;
        if (numParams > 1)
            values[1] = 0.0f;
        ++alive();
    }
    ~TestVstEffect() { --alive(); }

    static TestVstEffect& of(AEffect* e) { return *static_cast<TestVstEffect*>(e->object); }

    static std::string name(int32_t index) {
        return index == 0 ? "Gain" : index == 1 ? "Offset" : fmt::format("P{}", index);
    }

    static VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) {
        TestVstEffect& self = of(e);
        switch (opcode) {
        case effOpen: self.opened = true; return 0;
        case effClose: delete &self; return 1;
        case effMainsChanged: self.resumed = value != 0; return 0;
        case effGetParamName: vst_strlcpy(static_cast<char*>(ptr), name(index).c_str(), kVstMaxParamStrLen); return 0;
        case effGetParamLabel: vst_strlcpy(static_cast<char*>(ptr), index == 0 ? "x" : "", kVstMaxParamStrLen); return 0;
        case effGetParamDisplay:
            vst_strlcpy(static_cast<char*>(ptr), fmt::format("{:.2f}", self.values[static_cast<size_t>(index)] * 4.0f).c_str(),
                        kVstMaxParamStrLen);
            return 0;
        case effGetChunk: {
            self.chunk.assign(8, 0);
            const uint32_t magic = kChunkMagic;
            const uint32_t count = static_cast<uint32_t>(self.values.size());
            std::memcpy(self.chunk.data(), &magic, 4);
            std::memcpy(self.chunk.data() + 4, &count, 4);
            const auto* raw = reinterpret_cast<const uint8_t*>(self.values.data());
            self.chunk.insert(self.chunk.end(), raw, raw + 4 * self.values.size());
            self.chunk.insert(self.chunk.end(), self.memo.begin(), self.memo.end());
            *static_cast<void**>(ptr) = self.chunk.data();
            return static_cast<VstIntPtr>(self.chunk.size());
        }
        case effSetChunk: {
            const auto* data = static_cast<const uint8_t*>(ptr);
            const size_t size = static_cast<size_t>(value);
            uint32_t magic = 0, count = 0;
            if (size >= 8) {
                std::memcpy(&magic, data, 4);
                std::memcpy(&count, data + 4, 4);
            }
            if (size < 8 || magic != kChunkMagic || count != self.values.size() || size < 8 + 4 * size_t{count}) {
                ++self.rejectedChunks;  // damaged: the state stays as it is
                return 0;
            }
            std::memcpy(self.values.data(), data + 8, 4 * size_t{count});
            self.memo.assign(reinterpret_cast<const char*>(data) + 8 + 4 * count, size - 8 - 4 * count);
            return 1;
        }
        case effProcessEvents: {
            // The double records what it receives on the audio path (allocating); the code
            // under test around it stays checked.
            const Halvern::RealtimeCheckPause recording;
            const auto* list = static_cast<const VstEvents*>(ptr);
            std::vector<Received> received;
            for (int32_t i = 0; i < list->numEvents; ++i) {
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(list->events[i]);
                received.push_back({{static_cast<uint8_t>(midi->midiData[0]), static_cast<uint8_t>(midi->midiData[1]),
                                     static_cast<uint8_t>(midi->midiData[2]), static_cast<uint8_t>(midi->midiData[3])},
                                    midi->deltaFrames});
            }
            self.eventLists.push_back(std::move(received));
            return 1;
        }
        default: return 0;
        }
    }

    static void setParameterProc(AEffect* e, VstInt32 index, float value) {
        TestVstEffect& self = of(e);
        self.values[static_cast<size_t>(index)] = value;
        self.lastSetIndex = index;
        self.lastSetValue = value;
    }
    static float getParameterProc(AEffect* e, VstInt32 index) { return of(e).values[static_cast<size_t>(index)]; }

    static void processReplacingProc(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
        TestVstEffect& self = of(e);
        const float gain = self.values.empty() ? 1.0f : 4.0f * self.values[0];
        const float offset = self.values.size() > 1 ? self.values[1] : 0.0f;
        for (int32_t c = 0; c < self.effect.numOutputs; ++c)
            for (int32_t k = 0; k < frames; ++k)
                outputs[c][k] = inputs[c][k] * gain + offset;
    }
};

inline picojson::value testerDescription(int64_t params) {
    picojson::object d;
    d["effect"] = picojson::value("tester");
    d["params"] = picojson::value(params);
    return picojson::value(d);
}

class TestWrapper : public Dvk::DvkVstToEffectWrapper {
public:
    using DvkVstToEffectWrapper::DvkVstToEffectWrapper;
    using DvkVstToEffectWrapper::setWrappedPlugin;
    using DvkVstToEffectWrapper::syncParametersFromWrappedPlugin;

    int32_t creations = 0;
    // Whether the module counted as loading a state at each creation.
    std::vector<bool> loadingAtCreation;

    const Dvk::DvkPluginInfo& getPluginInfo() const override { return testEffectInfo(); }

    std::unique_ptr<Dvk::IWrappedPlugin> createWrappedPlugin(const picojson::value& description) override {
        ++creations;
        loadingAtCreation.push_back(isLoadingState());
        std::string kind;
        int64_t params = 0;
        if (!Halvern::jsonGetString(description, "effect", kind))
            return nullptr;
        if (kind == "throw")
            throw std::runtime_error("cannot make it");
        if (kind != "tester" || !Halvern::jsonGetInteger(description, "params", params) || params < 0 || params > 1000)
            return nullptr;
        bool nullDescription = false;
        Halvern::jsonGetBool(description, "nullDescription", nullDescription);
        auto* effect = new TestVstEffect(static_cast<int32_t>(params));
        std::string error;
        return Dvk::WrappedAEffect::create(&effect->effect, nullDescription ? picojson::value() : description,
                                           getSampleRate(), 512, error);
    }

    // Hosts a new tester effect with `params` parameters, copying its values into the module.
    TestVstEffect& host(int32_t params) {
        auto plugin = createWrappedPlugin(testerDescription(params));
        setWrappedPlugin(std::move(plugin), true);
        return hosted();
    }
    TestVstEffect& hosted() {
        return TestVstEffect::of(static_cast<Dvk::WrappedAEffect*>(getWrappedPlugin())->getEffect());
    }

    // Started, one shared voice, and that voice active (after hosting, so the voice holds
    // every parameter).
    void startWithVoice() {
        start();
        setProcessingLevelRaw(1);
        rebuildVoices(false, false);
        noteOn(0, 60, 100);
    }
    int32_t activeVoices() {
        auto* manager = getCurrentVoiceManager();
        return manager != nullptr ? manager->getNumActiveVoices() : 0;
    }
};

// An instrument with scratch buffers of `blockSize` frames.
class ScratchInstrument : public FakeInstrument {
public:
    explicit ScratchInstrument(int32_t blockSize = 64) : scratch(2, blockSize) {}
    Halvern::IBlockSizeBuffers scratch;
    Halvern::IBlockSizeBuffers* getScratchBuffers() noexcept override { return &scratch; }
};

} // namespace zorv::test
