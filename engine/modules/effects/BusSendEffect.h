#pragma once
// Dvk::BusSendEffect ("@BusSend", "Bus Send"): leaves its signal unchanged and adds a copy
// scaled by "Amount" (parameter 5, default 0; the gain is Amount x 10^(gainScale / 20),
// smoothed per voice) into the input of one of the instrument's effect buses.
//
// Settings ("pluginSettings"): "gainScale" (6 dB: the gain at Amount 1), "dezipper" (0 ms; a
// negative or non-finite time reads as 0). State: "bus" (the target bus's uid, "" without one)
// is written; reading takes "busNumber" n (an integer: uid "Bus<n + 1>") or else "bus" (a
// string; any other value means no target), looked up in the instrument's uid registry. A
// module of another kind, or none, leaves the send without target: it then only passes its
// input through. The target follows renames and is dropped when the bus is removed. A bus that
// the same instrument load creates after the send (the global rack's sends are read before its
// buses) is looked up again once the whole state is read; one created later still is found at
// the next load.
//
// The send adds into the bus's input buffer at the sample's position within the rendered
// slice (index 0 is the slice's first sample: the bus reads its buffer from 0), whatever
// offset the send's own buffers have.
//
// Threading: voices read the target through a reader scope on the audio thread; the main
// thread exchanges it (state reading, removal) and waits for those readers before the old bus
// can go, so a bus is never disposed while a send voice adds into it. Settings are relaxed
// atomics written on the main thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRegistryTable.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk {

class EffectsBus;

class BusSendEffect : public DvkEffect {
public:
    class Voice;
    class BusSendSettings;

    enum Parameter : int32_t { kAmount = 5, kNumParameters = 6 };

    static constexpr std::string_view kTypeId = "@BusSend";
    static const ParameterTable kParameterTable;

    BusSendEffect(InstrumentServices* instrument, const std::string& uid);
    ~BusSendEffect() override;

    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<BusSendEffect>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    // The generic percentage text for every index, the effect base's included.
    std::string getParameterDisplay(int32_t index, float value) const override;

    // Subscribes to renames and removals (followed / dropped target); stop drops them.
    void start() override;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    // Looks up a target that was not registered yet when the state was read.
    void onInstrumentStateRead() override;

    // Main thread: the target (none clears it); returns once no voice can still use the old one.
    void setTargetBus(EffectsBus* bus);
    EffectsBus* getTargetBus() const noexcept { return targetBus.load(std::memory_order_acquire); }
    const std::string& getTargetUid() const noexcept { return targetUid; }
    float getGainScaleLinear() const noexcept;
    float getDezipperTime() const noexcept;

    // Audio thread: the reader scope around a voice's use of the target.
    const Halvern::ReaderHandOver& getTargetReaders() const noexcept { return targetReaders; }

private:
    void onModuleUidChanged(const std::string& from, const std::string& to);
    void onModuleRemoved(const std::string& uid);
    bool resolveTarget(const std::string& uid);

    std::unique_ptr<BusSendSettings> sendSettings;
    std::atomic<EffectsBus*> targetBus{nullptr};
    Halvern::ReaderHandOver targetReaders;
    std::string targetUid;
    // The uid the state named when no bus was registered under it yet.
    std::string unresolvedUid;
};

class BusSendEffect::BusSendSettings : public DvkPlugin::Settings {
public:
    std::atomic<float> gainScale{6.0f};             // dB at Amount 1
    std::atomic<float> gainScaleLinear{1.9952623f}; // derived, never stored
    std::atomic<float> dezipper{0.0f};              // ms

    using Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override;
};

} // namespace Dvk
