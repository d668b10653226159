#pragma once
// Dvk::DvkQ6Effect<T>: an engine effect module over one library effect T (a
// Vantor::Q6Z::xrDSP). Parameters 0-4 are the effect kind's; parameter 5 + i is row i of T's
// table, unlisted rows included. The module owns T and one stream description: engine rate,
// control block size, 2 in / 2 out and host tempo, given at creation; a tempo change reaches T
// as update (0x20) at the next control tick; the settings can clear T on transport start or
// stop; T's idle runs from the engine's reload-data tick (records with flag 0x800).
//
// Rendering: the stream's song position advances with every rendered frame, and at each call T
// sees the position of buffer index 0 of that call. While the host plays and reports a position,
// buffer index 0 of each host block is at the host's position: the first render of a host block
// takes it over (a module first rendered later in the block counts from there). A position left
// at 0, as a wrapper that never advances it would leave it, stops the sweep of every effect that
// locks an LFO to it (the phase is pulled back to the same place each block), so it advances.
// A render longer than the stream's block
// size is split so that T never gets more frames per call than its buffers hold. Values
// reaching T are clamped to 0..1 (NaN reads 0).
//
// Threading:
// - Main thread: construction, destruction, parameter texts (T's static table and types),
//   settings, reloadData (T's idle, which T must tolerate beside process).
// - Audio thread: the voice (render, parameter changes), refresh, transport clears.
// - Re-preparing T after a voice start, a suspend, a restored state or a transport clear is
//   handed to the audio thread (an atomic request consumed at the next render), so a restore
//   on the main thread never overlaps process. setSampleRate runs under the processing
//   mutex and prepares T directly.
// - A stored processing level 0 (one voice per note, all feeding the one T) reads as 1.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6StreamInfo.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/libraryeffects/Q6EffectSettings.h"
#include "framework/core/HostSongPosition.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

// The module type id of the member over library class T: specialised once per member with
// `static constexpr const char* kTypeId = "@Q6<class name>";`.
template <class T>
struct Q6ModuleId;

// How long (frames) T's output may stay silent after its input did and still sound again
// (DvkEffect::getTailFrames): the library effect's own tail by default; specialised beside a
// class's type id where the class knows better (the echo delays: their current echo time).
template <class T>
struct Q6TailFrames {
    static int64_t of(const T& dsp) noexcept {
        if constexpr (std::is_base_of_v<Vantor::Q6Z::Q6Effect, T>)
            return std::max<int64_t>(dsp.getTailLength(), 0);
        else
            return 0;
    }
};

// Whether T is constructed with a third argument, which the engine gives as true (the percent
// taps of the multi-tap delay, the squared levels of the tape delay, the extended feedback of
// the vintage flanger): specialised to std::true_type beside the class's type id.
template <class T>
struct Q6TakesConstructorFlag : std::false_type {};

class DvkQ6EffectBase : public Vantor::Q6Z::xrDSP_Parent, public DvkEffect {
public:
    class Voice;
    static constexpr int32_t kFirstLibraryParameter = kFirstEffectParameter; // 5
    static constexpr int kTempoChanged = 0x20;

    DvkQ6EffectBase(InstrumentServices* instrument, const std::string& uid);
    ~DvkQ6EffectBase() override;

    void start() override;
    void setSampleRate(float rate) override;
    void refresh() noexcept override;
    bool clearsOnTransportStart() const override;
    bool clearsOnTransportStop() const override;
    void reloadData() override;
    void setProcessingLevelRaw(uint8_t level) override;

    int32_t getNumParameters() const override;
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    int32_t getParameterNumSteps(int32_t index) const override;
    // 0 continuous, 1 stepped (two steps and more), 2 switch (on/off type or one step).
    int32_t getParameterType(int32_t index) const override;
    std::pair<float, float> getParameterRange(int32_t index) const override;
    bool isParameterBipolar(int32_t index) const override;
    float parseParameterText(int32_t index, const std::string& text) const override;
    float normalizeDisplayValue(int32_t index, float value) const override;
    std::string getParameterDisplay(int32_t index, float value) const override;

    DvkQ6Settings& getQ6Settings() noexcept { return settingsObject; }
    Vantor::Q6Z::xrStreamInfo& getStream() noexcept { return stream; }

    // ---- audio thread (through the voice) ---------------------------------------------------
    void renderLibrary(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept;
    void setLibraryParameter(int32_t index, float value) noexcept;
    // T is prepared again before the next render.
    void requestPrepare() noexcept { preparePending.store(true, std::memory_order_release); }
    bool isPreparePending() const noexcept { return preparePending.load(std::memory_order_acquire); }

protected:
    virtual Vantor::Q6Z::xrDSP& library() noexcept = 0;
    virtual const Vantor::Q6Z::xrDSP& library() const noexcept = 0;
    // Fills the stream from the module's context and prepares T (construction, after T exists).
    void prepareAtCreation();
    std::unique_ptr<Halvern::IVoiceManager> makeVoiceManager();

private:
    // T's row of engine parameter `index`, or none outside 5 .. 5 + valueCount − 1.
    const Vantor::Q6Z::xrParameterEntry* rowOf(int32_t index) const noexcept;

    Vantor::Q6Z::xrStreamInfo stream;
    DvkQ6Settings settingsObject;
    std::atomic<bool> preparePending{false};
    // Song position (beats) of the next frame to render.
    double position = 0.0;
    // The instance's host position, when it offers one.
    const Halvern::IHostSongPositionSource* hostPosition = nullptr;
    // The host block in which the position was last taken from the host.
    uint64_t hostBlockSeen = ~uint64_t{0};
};

class DvkQ6EffectBase::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkQ6EffectBase* owner) : DvkVoice(owner), module(owner) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void updateVoice() noexcept override;

private:
    DvkQ6EffectBase* module;
};

template <class T>
class DvkQ6Effect final : public DvkQ6EffectBase {
public:
    static constexpr const char* kTypeId = Q6ModuleId<T>::kTypeId;

    DvkQ6Effect(InstrumentServices* instrument, const std::string& uid)
        : DvkQ6Effect(instrument, uid, typename Q6TakesConstructorFlag<T>::type{}) {}
    ~DvkQ6Effect() override {
        if (isStarted())
            stop();
        replaceVoiceManager(nullptr); // no render reaches dsp while it is destroyed
    }

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<DvkQ6Effect<T>>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override { return makeVoiceManager(); }
    T& getLibraryEffect() noexcept { return dsp; }
    int64_t getTailFrames() const noexcept override { return Q6TailFrames<T>::of(dsp); }

protected:
    Vantor::Q6Z::xrDSP& library() noexcept override { return dsp; }
    const Vantor::Q6Z::xrDSP& library() const noexcept override { return dsp; }

private:
    DvkQ6Effect(InstrumentServices* instrument, const std::string& uid, std::false_type)
        : DvkQ6EffectBase(instrument, uid), dsp(this, nullptr) {
        prepareAtCreation();
    }
    DvkQ6Effect(InstrumentServices* instrument, const std::string& uid, std::true_type)
        : DvkQ6EffectBase(instrument, uid), dsp(this, nullptr, true) {
        prepareAtCreation();
    }

    T dsp;
};

} // namespace Dvk
