#pragma once
// Dvk::SidechainGainEffect ("@SidechainGain", "Sidechain Gain"): the receiving side of the
// sidechain pair. It multiplies its stereo signal, frame k of each render by entry k of a
// "@SidechainCompressor"'s gain buffer, with "Dry/Wet" (w, unsmoothed) as the depth:
// q ((b - 1) w + 1). Entries the buffer lacks read as 1. Without a linked source the signal
// passes unchanged. Only the effect base's five parameters.
//
// The source is named by uid: "sidechainUid" in the state. Reading a state unlinks and keeps
// the uid; the link forms in the resolution pass after a state was read
// (syncModulatedValues(true)), so the source may live anywhere in the instrument and be created
// in any order: a uid naming a sidechain compressor links it, one naming another kind unlinks,
// an unknown uid changes nothing. The source's removal unlinks and forgets the uid. Only a
// linked source's uid is saved (else ""). A "sidechainUid" that is not a string reads as ""
// (a choice of this implementation). `setSource` links like the resolution pass without
// touching the stored uid; scripts cannot reach it.
//
// Threading: the link is written on the main thread (state, resolution, removal, setSource)
// and read by the voices on the audio thread as an atomic pointer inside the link's reader
// count; unlinking waits until no voice can still hold the previous source, so the instrument
// may dispose of a removed source right after its removal event. The removal subscription
// lives as long as the module (not only while started), so a stopped module never keeps a
// link to a source that has gone.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkPluginVoice.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/Event.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk {

class SidechainCompressorEffect;

class SidechainGainEffect : public DvkEffect {
public:
    class Voice;

    static constexpr std::string_view kTypeId = "@SidechainGain";

    SidechainGainEffect(InstrumentServices* instrument, const std::string& uid);
    ~SidechainGainEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<SidechainGainEffect>(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // The base's start; subscribes to module removal when the constructor could not.
    void start() override;
    using DvkPlugin::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void syncModulatedValues(bool keepVoices) override;

    // Links the module registered under `uid` as the resolution pass does; an unknown uid
    // changes nothing. Main thread.
    void setSource(const std::string& uid);

    SidechainCompressorEffect* getSource() const noexcept { return source.load(std::memory_order_acquire); }
    const std::string& getSourceUid() const noexcept { return sourceUid; }

private:
    void watchRemovals();
    // Main thread: publishes `next` and waits until no voice holds the previous source.
    void link(SidechainCompressorEffect* next) noexcept;
    // Applies a registry look-up of `uid`: true when a module is registered under it.
    bool linkRegistered(const std::string& uid);

    std::atomic<SidechainCompressorEffect*> source{nullptr};
    std::string sourceUid;
    mutable Halvern::ReaderHandOver linkReaders;
    Halvern::ScopedCallbacksHolder removalWatch;
};

class SidechainGainEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(SidechainGainEffect* owner) : DvkVoice(owner), effect(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }
    void handleParameterChange(int32_t /*index*/, float /*value*/) noexcept override {}
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;

private:
    SidechainGainEffect* effect;
};

} // namespace Dvk
