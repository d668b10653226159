#pragma once
// Dvk::Mod::DvkLorenzLFO ("LorenzLfo", two outputs x, y) and Dvk::Mod::DvkRosslerLFO
// ("RosslerLfo", three outputs x, y, z - 0.5): modulators whose voices integrate a chaotic
// system once per control tick, on the family base DvkChaoticLfo.
//
// Parameters after the modulator base's: 7 "Unused", 8 "Min", 9 "Max", 10 "Speed", 11 "Speed x",
// 12 "Range". "Speed" and "Speed x" give a frequency f x k as the extended LFO's rate does; one
// second of audio advances the Lorenz system by f x k time units and the Rossler system by
// 2.91 f k. Output i is Min + (Max - Min) x clamp((0.1 Range c_i + 1) / 2, 0, 1).
//
// Explicit Euler integration leaves the attractor when its step is large: the Lorenz tick
// takes at least 32 sub-steps and more (up to 512) when a sub-step would exceed 0.005; the
// Rossler tick takes one step, or more (up to 512) when a step would exceed 0.02; and a state
// that is not finite or lies beyond 1000 restarts from the start point. So no rate sends NaN or
// runaway values to the targets.
//
// A modulated module takes a tick's value over the following control block (it glides there),
// so each tick gives the state at the end of that block, the time its targets reach it: a voice
// starts at its start point (the value its targets take at once) and its first tick, a control
// block after the start, integrates over two blocks. As a layer's own envelope the layer ticks
// the voice once as its note starts; that tick integrates one block.
//
// Settings ("pluginSettings"): "minFreq", "maxFreq" and the three constants ("sigma", "r", "b"
// for Lorenz; "a", "b", "c" for Rossler).
//
// Threading: module operations on the main thread; voices on the audio thread, where they read
// the settings' floats without a lock (at start and on a settings change).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkModulator.h"
#include "engine/model/ModuleRegistryTable.h"

namespace Dvk::Mod {

// The options of one chaotic LFO: its free rate range and its three constants.
class ChaoticLfoSettings : public DvkPlugin::Settings {
public:
    struct Constant {
        const char* key;
        float defaultValue;
    };
    using Constants = std::array<Constant, 3>;

    explicit ChaoticLfoSettings(const Constants& constants);

    void reset() override;
    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;

    float minFreq = 0.1f;
    float maxFreq = 20.0f;
    std::array<float, 3> values{};

private:
    Constants constants;
};

class DvkChaoticLfo : public DvkModulator {
public:
    class Voice;

    enum Parameter : int32_t { kUnused = 7, kMin, kMax, kSpeed, kSpeedX, kRange, kNumParameters };

    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

    ChaoticLfoSettings& getChaosSettings() noexcept { return *settings; }
    const ChaoticLfoSettings& getChaosSettings() const noexcept { return *settings; }

protected:
    DvkChaoticLfo(InstrumentServices* instrument, const std::string& uid, const ChaoticLfoSettings::Constants& constants);
    ~DvkChaoticLfo() override;

private:
    std::unique_ptr<ChaoticLfoSettings> settings;
};

class DvkChaoticLfo::Voice : public DvkModulator::ModulatorVoice {
public:
    // The start point of every voice start.
    Voice(DvkChaoticLfo* owner, std::array<float, 3> startPoint);

    // Modulator start, the module's constants, then the start point.
    void start() noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void onSettingsChanged() noexcept override;
    void resetVoice() noexcept override;
    void setTempo(float bpm) noexcept override;
    void setTempoSync(bool on) noexcept override;
    // As the layer's envelope: the layer's tick as the note starts is the note's first tick
    // (the layer follows the ticks: answers false).
    bool startAmplitude() noexcept override;
    void updateOutputs() noexcept override { computeOutput(); }
    float getOutput(int32_t output) noexcept override;

    // One control tick: an integration step to the end of the following block (two after the
    // start, see the header note).
    void computeOutput() noexcept;

    const std::array<float, 3>& getPoint() const noexcept { return point; }
    const std::array<float, 3>& getConstants() const noexcept { return constants; }
    float getStep() const noexcept { return h; }

protected:
    // The tick's time step h from the frequency f x k in hertz.
    virtual float stepOf(float cyclesPerSecond) const noexcept = 0;
    // Advances `point` by h.
    virtual void integrate() noexcept = 0;
    // The coordinate output `output` reports.
    virtual float coordinate(int32_t output) const noexcept = 0;

    float value(int32_t index) const noexcept;
    void updateStep() noexcept;
    // One integration step of h, with the guard described in the header note.
    void advance() noexcept;

    DvkChaoticLfo* chaos;
    std::array<float, 3> constants{};
    std::array<float, 3> point{};
    std::array<float, 3> startPoint;
    float h = 1.0f;
    // Set at the start: the next tick also integrates the block from the start to that tick.
    bool startBlockDue = false;
};

class DvkLorenzLFO : public DvkChaoticLfo {
public:
    class Voice;
    // "minFreq", "maxFreq", "sigma", "r", "b".
    using DvkLorenzLfoSettings = ChaoticLfoSettings;
    static constexpr std::string_view kTypeId = "LorenzLfo";
    DvkLorenzLFO(InstrumentServices* instrument, const std::string& uid);
    ~DvkLorenzLFO() override;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkLorenzLFO>(); }
    int32_t getNumModulationOutputs() const noexcept override { return 2; }
    std::string getDefaultOutputName(int32_t output) const override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
};

class DvkRosslerLFO : public DvkChaoticLfo {
public:
    class Voice;
    // "minFreq", "maxFreq", "a", "b", "c".
    using DvkRosslerLfoSettings = ChaoticLfoSettings;
    static constexpr std::string_view kTypeId = "RosslerLfo";
    DvkRosslerLFO(InstrumentServices* instrument, const std::string& uid);
    ~DvkRosslerLFO() override;
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkRosslerLFO>(); }
    int32_t getNumModulationOutputs() const noexcept override { return 3; }
    std::string getDefaultOutputName(int32_t output) const override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
};

class DvkLorenzLFO::Voice : public DvkChaoticLfo::Voice {
public:
    explicit Voice(DvkLorenzLFO* owner) : DvkChaoticLfo::Voice(owner, {0.5f, 0.5f, 0.5f}) {}

protected:
    float stepOf(float cyclesPerSecond) const noexcept override;
    void integrate() noexcept override;
    float coordinate(int32_t output) const noexcept override;
};

class DvkRosslerLFO::Voice : public DvkChaoticLfo::Voice {
public:
    explicit Voice(DvkRosslerLFO* owner) : DvkChaoticLfo::Voice(owner, {1.0f, 1.0f, 1.0f}) {}

protected:
    float stepOf(float cyclesPerSecond) const noexcept override;
    void integrate() noexcept override;
    float coordinate(int32_t output) const noexcept override;
};

} // namespace Dvk::Mod
