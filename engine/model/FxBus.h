#pragma once
// Dvk::EffectsBus: an effect chain in the instrument's global effect rack that collects what
// send effects add into its bus buffer during a slice, routes it serially through its effects
// (its "Mode" parameter has no effect) and adds the result to the instrument's output. Each
// slice the instrument calls `preRender` (clearing the bus buffer) before its global effects
// render; the bus voice processes and adds the buffer in the rack order of the bus.
//
// A send that renders after the bus in a slice (one further down the global rack) adds into
// the later buffer instead (`getSendTarget`): its frames follow those still owed from earlier
// slices, and `preRender` moves the owed frames to the front of the bus buffer of the next
// slice. So such a send is heard one slice late, whole, and never lost in a bus that has
// already rendered its slice; the owed frames never exceed one slice.
//
// The bus always runs one shared voice (a processing level of 0 becomes 1).
//
// Threading: built, started and filled (loadEffects) on the main thread; preRender and the
// voice run on the audio thread without allocating (the bus buffer is sized at start and when
// the block size changes, to the instrument's largest slice).

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/EffectChain.h"
#include "framework/core/IBlockSizeBuffers.h"

namespace Dvk {

class EffectsBus : public ParallelEffectChain {
public:
    class BusVoice;

    EffectsBus(InstrumentServices* instrument, const std::string& uid);
    ~EffectsBus() override;

    // Both size the bus buffer to hold the longest slice the instrument renders.
    void start() override;
    void setBlockSize(int32_t frames) override;
    static constexpr std::string_view kTypeId = "@FxBus";
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<EffectsBus>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // A level of 0 is replaced by 1. Hides the module base's operation.
    void setProcessingLevelRaw(uint8_t level) override;
    // Clears the bus buffer for the next `count` frames (send effects then add into it).
    void preRender(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // Applies {"uid": name, "fxs": effects, "mods": [], "instanceName": name} as the bus's state.
    bool loadEffects(const picojson::value& effects, const std::string& name);

    Halvern::IBlockSizeBuffers& getBusBuffer() noexcept { return busBuffer; }
    // Audio thread: where a send adds the current slice: the bus buffer from index 0 while the
    // bus has not rendered the slice, else the later buffer after the owed frames (`base`).
    // Answers the frames the send may add (at most `frames`); channels null for none.
    int32_t getSendTarget(int32_t frames, float*& left, float*& right) noexcept;
    // Frames of each channel known to be zero (0 once something may have been added).
    int32_t getZeroedLength(int32_t channel) const noexcept { return zeroedLength[channel & 1]; }
    void markNotZeroed() noexcept { zeroedLength[0] = zeroedLength[1] = 0; }
    // Audio thread: the bus voice has rendered the current slice.
    void markRendered() noexcept {
        markNotZeroed();
        renderedSlice = true;
    }

private:
    void sizeBusBuffer(int32_t frames);

    Halvern::IBlockSizeBuffers busBuffer{2, 0};
    Halvern::IBlockSizeBuffers laterBuffer{2, 0};
    int32_t zeroedLength[2] = {0, 0};
    // Audio thread: frames of the later buffer owed to the coming slices (zeros beyond them,
    // but for what sends add in the current slice), the current slice's length, whether the
    // bus rendered it, and whether the later buffer holds anything but zeros.
    int32_t owedFrames = 0;
    int32_t sliceFrames = 0;
    bool renderedSlice = false;
    bool laterUsed = false;
};

class EffectsBus::BusVoice : public ParallelEffectChain::Voice {
public:
    explicit BusVoice(EffectsBus* owner);
    void handleParameterChange(int32_t index, float value) noexcept override;
    // Runs the chain on the bus buffer in place, then adds it to the outputs from `offset`.
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

private:
    EffectsBus* bus;
};

} // namespace Dvk
