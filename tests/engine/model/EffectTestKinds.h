/*
 * Supplies a gain-and-offset effect whose results the tests can work out by hand, together with
 * the static records that describe it. Each voice keeps a pointer to its effect, reads the
 * settings there while rendering and adds to the effect's counters, so a test can change or check
 * them without finding the voice. startWithVoice() brings the effect to a playing state, and
 * activeVoice() then gives access to the voice.
 */
#pragma once
// Effect kinds for tests only (never registered in the product): a stereo effect whose voice
// writes out = in x gain + add on both channels, optionally with a bypass fade, and a latency
// effect whose block processing copies the input block scaled by 2.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/engine/ModuleTestDoubles.h"
#include "engine/model/DvkEffect.h"
#include "framework/core/VoiceManager.h"

namespace zorv::test {

// Only two flags choose a record, with kOutputNotPassedOn winning if both are set; other bits are
// ignored. The records are static, so effects can keep references to them.
inline const Dvk::DvkPluginInfo& testEffectInfo(uint64_t flags = Dvk::DvkPluginFlags::kVoiceLevel |
                                                                 Dvk::DvkPluginFlags::kSharedLevel) {
    static const Dvk::DvkPluginInfo plain{"@TestGain", "Test Gain", "Tests",
                                          Dvk::DvkPluginFlags::kVoiceLevel | Dvk::DvkPluginFlags::kSharedLevel, 0, 0.1f};
    static const Dvk::DvkPluginInfo silent{"@TestGainNP", "Test Gain (not passed on)", "Tests",
                                           plain.flags | Dvk::DvkPluginFlags::kOutputNotPassedOn, 0, 0.1f};
    static const Dvk::DvkPluginInfo whenBypassed{"@TestGainPB", "Test Gain (processes bypassed)", "Tests",
                                                 plain.flags | Dvk::DvkPluginFlags::kProcessesWhenBypassed, 0, 0.1f};
    if ((flags & Dvk::DvkPluginFlags::kOutputNotPassedOn) != 0)
        return silent;
    if ((flags & Dvk::DvkPluginFlags::kProcessesWhenBypassed) != 0)
        return whenBypassed;
    return plain;
}

class GainTestEffect : public Dvk::DvkEffect {
public:
    class Voice : public Dvk::DvkEffect::VoiceWithDryWetDezipper<Dvk::DvkPlugin::DvkVoice> {
    public:
        explicit Voice(GainTestEffect* owner) : VoiceWithDryWetDezipper(owner), effect(owner) {}
        GainTestEffect* effect;
        int32_t getNumChannels() const noexcept override { return 2; }
        // Writes only frames offset to offset + count - 1 and reads each input before overwriting
        // it, so in-place buffers work. With gain 3, add 0, offset 2 and count 4, a buffer of
        // eight ones becomes 1 1 3 3 3 3 1 1. The dry/wet value is not applied.
        bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = offset; i < offset + count; ++i)
                    outputs[c][i] = inputs[c][i] * effect->gain + effect->add;
            effect->renderCalls.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        // Leaves the buffers untouched and adds up frames, whereas renderCalls counts calls.
        void processBypassed(float**, float**, int32_t, int32_t count) noexcept override {
            effect->bypassedFrames.fetch_add(count, std::memory_order_relaxed);
        }
    };

    GainTestEffect(Dvk::InstrumentServices* instrument, const std::string& uid, float gain = 1.0f,
                   float add = 0.0f, bool fade = false, const Dvk::DvkPluginInfo& info = testEffectInfo())
        : DvkEffect(instrument, uid), gain(gain), add(add), fade(fade), info(info) {}

    float gain;
    float add;
    bool fade;
    // Held by reference, so a record passed in must outlive the effect.
    const Dvk::DvkPluginInfo& info;
    std::atomic<int64_t> renderCalls{0};
    std::atomic<int64_t> bypassedFrames{0};

    bool usesBypassFade() const noexcept override { return fade; }
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return info; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        // Any nonzero level gets a single shared voice; level 0 gets the full polyphony.
        const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
    }

    // Started, one shared voice, and that voice active.
    void startWithVoice() {
        start();
        // Must precede rebuildVoices(), because createVoiceManager() sizes the pool from the
        // level; the note comes last so that it starts a voice of the new pool.
        setProcessingLevelRaw(1);
        rebuildVoices(false, false);
        noteOn(0, 60, 100);
    }
    Voice* activeVoice() {
        auto* manager = getCurrentVoiceManager();
        return manager != nullptr && manager->getNumActiveVoices() > 0
                   ? static_cast<Voice*>(manager->getActiveVoice(0))
                   : nullptr;
    }
};

} // namespace zorv::test
