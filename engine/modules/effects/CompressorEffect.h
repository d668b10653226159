#pragma once
// Dvk::CompressorEffect ("@Compressor", "Compressor"): the engine's stereo-linked compressor.
// One gain, computed from both channels together (CompressorDetector.h), times the smoothed
// makeup gain, is applied to both channels and mixed with the input by "Dry/Wet" (unsmoothed):
// q + wet (q g h - q). Parameters, settings, outputs and the curve display: CompressorBase.h.
//
// Threading: see CompressorBase.h; voices render on the audio thread.

#include <memory>
#include <string>
#include <string_view>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/CompressorBase.h"

namespace Dvk {

class CompressorEffect : public CompressorBase {
public:
    class Voice;
    class DvkCompressorSettings : public CompressorSettings {};

    static constexpr std::string_view kTypeId = "@Compressor";

    CompressorEffect(InstrumentServices* instrument, const std::string& uid);
    ~CompressorEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<CompressorEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
};

class CompressorEffect::Voice : public CompressorBase::VoiceBase {
public:
    explicit Voice(CompressorEffect* owner) : VoiceBase(owner) {}
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
};

} // namespace Dvk
