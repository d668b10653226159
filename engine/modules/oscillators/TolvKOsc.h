#pragma once
// Dvk::Osc::TolvKOsc ("@TolvKOsc", "Tolv-K Osc"): a bank of four oscillator lanes computed
// together (MiniClone::OscillatorBank), each with its own shape, level, transposition, fine
// tuning, pulse width and phase offset; the voice sums the lanes into a mono signal and adds it,
// panned, into both outputs. No settings object of its own.
//
// Threading: module calls on the main thread; the voices run on the audio thread, noexcept,
// without locks or allocation; the waveform display renders with its own bank on the main thread.
//
// Implementation files: TolvKOsc.cpp (module, display), TolvKVoice.cpp (voice).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dsp/instruments/miniclone/monosynth/MiniCloneOscillatorBank.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Dvk::Osc {

class TolvKOsc : public DvkOsc, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;

    static constexpr int32_t kLanes = 4;
    enum Parameter : int32_t {
        kShape1 = 11,
        kLevel1 = 15,
        kTranspose1 = 19,
        kFine1 = 23,
        kPw1 = 27,
        kPhase1 = 31,
        kNumParameters = 35
    };

    static constexpr std::string_view kTypeId = "@TolvKOsc";
    static const DvkPluginInfo& info() { return registeredInfo<TolvKOsc>(); }
    static const ParameterTable kParameterTable;

    // Shape index of a normalised value: int(5 x + 0.5), kept inside the six shapes.
    static int32_t shapeIndex(float value) noexcept;
    // Stored pulse width of a normalised value: 0.9 x + 0.05.
    static float pulseWidth(float value) noexcept { return 0.9f * value + 0.05f; }

    TolvKOsc(InstrumentServices* instrument, const std::string& uid);

    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    const DvkPluginInfo& getPluginInfo() const override { return info(); }

    // Waveform display: lane `which` (0..3; others draw silence) over `cycles` cycles.
    int32_t getNumWaveforms() override { return kLanes; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t which, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t /*index*/) override { return getPresetName(); }
};

} // namespace Dvk::Osc
