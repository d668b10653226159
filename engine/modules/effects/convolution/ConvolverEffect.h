#pragma once
// Dvk::Conv::ConvolverEffect ("@Convolver", "Convolver", "Reverb"): convolves its stereo input
// with one or two impulse responses from the data pack's "impulses/" library, with an output
// gain, optional envelope shaping, stretching and normalisation of the impulse, and six
// convolution engines chosen by the settings (ConvolverVoice.h). The wet signal is one latency
// block (the largest power of two not above "shortFFtSize") late.
//
// Parameters after the effect base's (all 0 .. 1):
//   5 "Format" ("Single"/"Dual"; Single empties slot 2), 6 "Gain" (2^(2v - 1) in dB),
//   7-9 "Unused", 10 "Curve1", 11 "Curve2", 12 "Reload Impulse" (exactly 1 reloads),
//   13 "Stretch" (bipolar; "{} %" of the stretch factor), 14 "Hold Time", 15 "Attack Time",
//   16 "Decay Time", 17 "Sustain Time" (v x the setting's maximum), 18 "Sustain",
//   19 "Release Time", 20 "VoicesReset", 21 "Impulse1", 22 "Impulse2" (library entry
//   rint(v (n - 1)), "---" for an empty library).
// Settings: ConvolverSettings.h. State: the base's, then "impulse1" and "impulse2" (the slots'
// paths, "" for an empty slot).
//
// The library (the ".dvks" files under "impulses/" of the data pack, not of the expansions) is
// listed once, when the module is created: a module keeps the list it was made with, so the
// values a preset saved for "Impulse1" and "Impulse2" keep naming the same files while it
// lives.
// Impulse paths from a state stay inside the data pack: one holding a ".." element, a
// backslash, a NUL or a leading "/" loads nothing (the text stays saved). "Impulse1" and
// "Impulse2" load through a throttled action 100 ms after the last change of a burst.
//
// Threading: construction, states, loads, reloads, the impulse changers and the displays run
// on the main thread. setParameter may also come from the audio thread (host automation):
// there "Format", "Reload Impulse", "Impulse1" and "Impulse2" only raise flags that the main
// timer's next pass serves, so nothing loads, allocates, joins or locks on the audio thread
// (the same for an edit's end off the main thread and for resetVoices).
// `envelopeDirty` and the request flags are atomics. The impulse slots are written and read on
// the main thread; voices never read them after their construction (changeImpulse hands them
// the data). The voice list is guarded by a mutex (main thread and voice construction).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/effects/convolution/ConvolverSettings.h"
#include "engine/modules/effects/convolution/ImpulseSettings.h"
#include "framework/core/MainTimer.h"
#include "framework/core/SampleDataProviderInterface.h"
#include "framework/core/ThrottledAction.h"

namespace Dvk {
class SampleFileContent;
}

namespace Dvk::Conv {

class VoiceWithChangeableImpulse;

class ConvolverEffect : public DvkEffect, public Halvern::ISampleDataProviderInterface {
public:
    class ImpulseChanger;

    enum Parameter : int32_t {
        kFormat = 5,
        kGain = 6,
        kCurve1 = 10,
        kCurve2 = 11,
        kReloadImpulse = 12,
        kStretch = 13,
        kHoldTime = 14,
        kAttackTime = 15,
        kDecayTime = 16,
        kSustainTime = 17,
        kSustain = 18,
        kReleaseTime = 19,
        kVoicesReset = 20,
        kImpulse1 = 21,
        kImpulse2 = 22,
        kNumParameters = 23
    };
    static constexpr uint32_t kChangeDelayMs = 100;
    static constexpr const char* kLibraryFolder = "impulses/";
    static constexpr const char* kNoImpulse = "---";

    static constexpr std::string_view kTypeId = "@Convolver";
    static const ParameterTable kParameterTable;

    ConvolverEffect(InstrumentServices* instrument, const std::string& uid);
    ~ConvolverEffect() override;
    ConvolverEffect(const ConvolverEffect&) = delete;
    ConvolverEffect& operator=(const ConvolverEffect&) = delete;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<ConvolverEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    int32_t getParameterValueCount(int32_t index) const override;
    void setParameter(int32_t index, float value) noexcept override;
    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;
    void start() override;
    void setSampleRate(float rate) override;
    // The voices clear their state; then the slot-1 changer runs at once (and the slot-2 one
    // while "Format" is "Dual"), loading what "Impulse1"/"Impulse2" choose, and the waveforms
    // count a change. Off the main thread the changers run at the main timer's next pass.
    void resetVoices() noexcept override;
    bool clearsOnTransportStart() const override { return convolverSettings->clearOnTransportStart; }
    bool clearsOnTransportStop() const override { return convolverSettings->clearOnTransportStop; }
    // The wet signal is one latency block late, and a block is convolved only once it is full:
    // after the input falls silent its last wet block can start up to two blocks later.
    int64_t getTailFrames() const noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool setProgramState(const picojson::value& value, bool fullState) override;

    // ---- impulses (main thread) ------------------------------------------------------------
    // The ".dvks" files under "impulses/" of the data pack, relative to it, sorted.
    void reloadSystemImpulses();
    const std::vector<std::string>& getImpulseNames() const noexcept { return impulseNames; }
    // The entry at rint(v (n - 1)), "---" for an empty library.
    std::string impulseNameFor(float value) const;
    // Loads the impulse at `path` (none for "") into slot 1 or 2 and hands it to every voice.
    void setImpulse(int32_t slot, const std::string& path);
    // Hands an impulse processed elsewhere (from frames in memory) to slot 1 or 2 and every
    // voice, as a load would.
    void publishImpulse(int32_t slot, std::unique_ptr<ImpulseSettings> impulse);
    // Loads both slots again from their paths (new parameters, settings or rate).
    void reloadImpulses();
    // The changer's action: loads the entry the slot's impulse parameter selects.
    void loadSelectedImpulse(int32_t slot);
    const ImpulseSettings* getImpulse(int32_t slot) const noexcept;
    // True while a throttled load of the slot waits.
    bool isChangePending(int32_t slot) const noexcept;
    // False for a path that could leave the data pack ("..", "\", NUL, a leading "/").
    static bool isPackPath(const std::string& path) noexcept;
    // The recipe of the current parameters, settings and rate.
    ImpulseRecipe makeRecipe() const;

    // ---- voices -----------------------------------------------------------------------------
    ConvolverSettings& getConvolverSettings() noexcept { return *convolverSettings; }
    const ConvolverSettings& getConvolverSettings() const noexcept { return *convolverSettings; }
    void registerVoice(VoiceWithChangeableImpulse* voice);
    void unregisterVoice(VoiceWithChangeableImpulse* voice) noexcept;
    bool isEnvelopeDirty() const noexcept { return envelopeDirty.load(); }

    // ---- displays (main thread) -------------------------------------------------------------
    int32_t getNumWaveforms() override { return 5; }
    std::string getWaveformName(int32_t index) override;
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t points, int32_t unused) override;

private:
    class EnvelopeProvider;
    class ProcessedImpulseProvider;

    const SampleFileContent* packContent() const;
    Halvern::MainTimer* mainTimer() const noexcept;
    void createChangers();
    void publish(int32_t slot, std::unique_ptr<ImpulseSettings> impulse);
    std::unique_ptr<ImpulseSettings> loadImpulse(const std::string& path);
    // The main-thread reactions to the four parameters that load.
    void onFormatChanged(float value);
    void onImpulseParameterChanged(int32_t slot);
    // Main-timer call: serves what setParameter and resetVoices asked for from another thread.
    bool serveRequests(void*& userData);
    // Runs the changers as resetVoices does (main thread).
    void runChangers() noexcept;

    std::unique_ptr<ConvolverSettings> convolverSettings;
    std::unique_ptr<ImpulseSettings> impulses[2];
    std::unique_ptr<ImpulseChanger> changers[2];
    std::vector<std::string> impulseNames;
    std::atomic<bool> envelopeDirty{false};
    std::atomic<bool> formatSingleRequested{false};
    std::atomic<bool> reloadRequested{false};
    std::atomic<bool> impulseRequested[2] = {};
    std::atomic<bool> changersRequested{false};
    Halvern::MainTimer::CallID requestPoll;
    std::mutex voicesMutex;
    std::vector<VoiceWithChangeableImpulse*> voices;
};

// Loads the impulse a slot's parameter selects, on the main timer, once after a burst.
class ConvolverEffect::ImpulseChanger : public Halvern::ThrottledAction {
public:
    ImpulseChanger(Halvern::MainTimer* timer, ConvolverEffect& effect, int32_t slot)
        : ThrottledAction(timer), effect(effect), slot(slot) {}
    void runNow() { run(); }

protected:
    void run() override { effect.loadSelectedImpulse(slot); }

private:
    ConvolverEffect& effect;
    int32_t slot;
};

} // namespace Dvk::Conv
