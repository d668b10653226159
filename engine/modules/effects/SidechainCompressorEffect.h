#pragma once
// Dvk::SidechainCompressorEffect ("@SidechainCompressor", "Sidechain Compressor"): the key side
// of the sidechain pair. It runs the compressor's detector and gain computer on the signal of
// its own chain, passes that audio on unchanged ("Dry/Wet" unused) and writes the gain of
// every frame of a render (compressor gain times makeup gain) into its gain buffer, one control
// block long, counting from the buffer's start whatever the render's offset. Any number of
// "@SidechainGain" modules anywhere in the instrument read it (SidechainGainEffect.h).
// Parameters, settings, outputs and curve: CompressorBase.h ("Knee Width" shows its unit here).
//
// The buffer exists from `start` on, filled with 1.0, and keeps the entries a shorter render
// does not reach. A render longer than the buffer (only without control-block splitting)
// writes the entries the buffer has and drops the rest (a choice of this implementation).
//
// Threading: voices write the buffer on the audio thread; gain voices read it on the audio
// thread through `readGains`, inside the buffer's reader count. `start` (main thread) refills
// the buffer in place when its length is unchanged, and otherwise publishes a new one and frees
// the old only once no reader can hold it: a reader never sees freed memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/CompressorBase.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk {

class SidechainCompressorEffect : public CompressorBase {
public:
    class Voice;
    class DvkSidechainCompressorSettings : public CompressorSettings {};

    static constexpr std::string_view kTypeId = "@SidechainCompressor";

    SidechainCompressorEffect(InstrumentServices* instrument, const std::string& uid);
    ~SidechainCompressorEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<SidechainCompressorEffect>(); }
    static const ParameterTable kSidechainParameterTable;
    const ParameterTable& getParameterTable() const override { return kSidechainParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // The base's start, then the gain buffer: one control block of 1.0.
    void start() override;

    // Calls f(gains, count) with the buffer (null and 0 before the first start) while no new
    // buffer can replace it. Any thread; allocates nothing.
    template <typename F>
    void readGains(F&& f) const noexcept {
        Halvern::ReaderHandOver::Scope scope(bufferReaders);
        const GainBuffer* buffer = published.load(std::memory_order_acquire);
        if (buffer == nullptr)
            f(static_cast<float*>(nullptr), int32_t{0});
        else
            f(buffer->gains.get(), buffer->size);
    }

private:
    struct GainBuffer {
        std::unique_ptr<float[]> gains;
        int32_t size = 0;
    };

    std::unique_ptr<GainBuffer> owned;
    std::atomic<GainBuffer*> published{nullptr};
    mutable Halvern::ReaderHandOver bufferReaders;
};

class SidechainCompressorEffect::Voice : public CompressorBase::VoiceBase {
public:
    explicit Voice(SidechainCompressorEffect* owner) : VoiceBase(owner), sidechain(owner) {}
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;

private:
    SidechainCompressorEffect* sidechain;
};

} // namespace Dvk
