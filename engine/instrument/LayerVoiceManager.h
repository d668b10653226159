#pragma once
// Dvk::LayerVoiceManager (also reached as Dvk::DvkLayer::LayerVoiceManager): hands a layer's
// preallocated layer voices to notes, keeps the number of sounding voices at the layer's
// polyphony by fading out the best candidate, and plays the layer's mono modes:
// - polyphonic (limit not 1): a note-on at or above the limit fades out one voice: first a
//   released voice not held by the pedal (same note first, then the oldest release), else any
//   voice not fading (same note first, then the oldest start); a stolen voice keeps sounding
//   until its fade ends.
// - true legato (limit 1, trueLegato): a key pressed while another is held retunes the
//   sounding voice; releasing it returns to the newest key still held (a stack of held keys).
// - plain mono (limit 1): every sounding voice fades out for a new note; with monoBehavior a
//   faded voice whose key is still held is parked and restored, fading in, when the newer key
//   is released.
//
// Capacities: the parked list holds the whole pool and the held-key stack kMaxHeldNotes
// entries, both reserved at construction; a key pressed while the stack is full is not stacked
// (the stack never grows on the audio thread).
//
// Child lists: every pooled voice's lists are reserved at construction for the layer's current
// oscillator, per-voice effect and per-voice modulator racks (main thread), so starting a voice
// does not allocate.
//
// Threading: every operation runs on the audio thread inside the layer's processing, under the
// layer's voice-manager reader count, except `requestPolyphonyLimit` / `requestMonoMode`: those
// may be called from any thread (the main thread applying settings, a parameter set by host
// automation). They only store the request; the audio thread applies it
// (`applyPendingChanges`) before it handles the next note event or renders the next span, so a
// change never runs while the audio thread walks the voices. The direct setters are for the
// audio thread, or for a manager that no audio thread can reach yet.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/instrument/LayerVoice.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

class DvkLayer;

class LayerVoiceManager : public Halvern::VoiceManager<LayerVoice> {
public:
    static constexpr int32_t kMaxHeldNotes = 256;

    // Builds `poolSize` voices of the layer; the limit and mono flags come from the layer's
    // settings.
    LayerVoiceManager(DvkLayer* layer, int32_t numChannels, int32_t poolSize);

    // ---- requests from any thread ------------------------------------------------------------
    // A limit of 1 also fades out every active voice not fading yet when it is applied.
    void requestPolyphonyLimit(int64_t limit) noexcept;
    void requestMonoMode(bool mono, bool legato) noexcept;
    // Applies the requests stored since the last call (audio thread).
    void applyPendingChanges() noexcept;

    // ---- audio thread --------------------------------------------------------------------------
    void setPolyphonyLimit(int64_t limit) noexcept;
    void setMonoMode(bool mono, bool legato) noexcept;

    int32_t getPolyphonyLimit() const noexcept override;
    void onPolyphonyExceeded(Halvern::IVoice* newVoice) noexcept override;
    Halvern::IVoice* noteOn(int32_t note, int32_t velocity, int32_t channel, Halvern::IVoice* container) noexcept override;
    void noteOff(int32_t note, int32_t velocity, int32_t channel) noexcept override;
    void allNotesOff(int32_t channel) noexcept override;
    void releaseSustainedNotes(int32_t channel) noexcept override;
    // deferred: every active voice not fading starts its steal fade; else all are freed now.
    void stopAllVoices(bool deferred) noexcept override;
    void suspend() noexcept override;
    void freeVoice(Halvern::IVoice* voice) noexcept override;
    // Parked voices count too: they keep their child voices.
    bool hasVoicesInUse() const noexcept override { return activeCount > 0 || parkedCount > 0; }
    bool process(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // The voices in the base's order, but up to kMaxGroup notes at a time render their effect
    // children together (see the .cpp); the same samples as one by one.
    bool processAccumulating(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;

    // ---- inspection ----------------------------------------------------------------------------
    int64_t getLimit() const noexcept { return polyphonyLimit; }
    bool isTrueLegato() const noexcept { return trueLegato; }
    bool getMonoBehavior() const noexcept { return monoBehavior; }
    LayerVoice* getMonoVoice() const noexcept { return monoVoice; }
    int32_t getNumParkedVoices() const noexcept { return parkedCount; }
    LayerVoice* getParkedVoice(int32_t index) const noexcept {
        return index >= 0 && index < parkedCount ? parked[index] : nullptr;
    }
    int32_t getNumHeldNotes() const noexcept { return heldCount; }
    // The capacity every voice's child list of the kind has (reserved at construction).
    int32_t getChildCapacity(MacroVoiceBase::List list) const noexcept {
        return childCapacity[static_cast<size_t>(list)];
    }

private:
    struct HeldNote {
        uint8_t note;
        uint8_t velocity;
    };

    bool isMono() const noexcept { return polyphonyLimit == 1; }
    void freeParkedVoices() noexcept;
    void freeParkedAt(int32_t index) noexcept;
    void fadeOutActiveVoices() noexcept;
    void pushHeld(int32_t note, int32_t velocity) noexcept;

    static constexpr int32_t kMaxGroup = DvkPlugin::DvkVoice::kMaxGroup;
    // The notes rendered ahead (first half done, waiting for their turn in the voice order):
    // voice and the slot of the group buffers holding its mix.
    struct Prepared {
        LayerVoice* voice;
        int32_t slot;
    };
    // Whether the voice at active index `at` can start a group: it renders in two halves and
    // has an effect child or a sole source that renders with other notes.
    bool startsGroup(int32_t at, int32_t frames, int32_t room) const noexcept;
    // Renders the first half of up to kMaxGroup voices from active index `at` on (those that can)
    // and runs their effect children, those of one group key together; fills `prepared`.
    int32_t prepareGroup(int32_t at, int32_t frames, Halvern::IBlockSizeBuffers& buffers,
                         Prepared* prepared) noexcept;

    int64_t poolSize;
    int64_t polyphonyLimit;
    LayerVoice* monoVoice = nullptr;
    bool monoBehavior = true;
    bool trueLegato = false;
    std::unique_ptr<LayerVoice*[]> parked;
    int32_t parkedCount = 0;
    std::array<HeldNote, kMaxHeldNotes> held{};
    int32_t heldCount = 0;
    std::array<int32_t, MacroVoiceBase::kNumLists> childCapacity{};
    // -1: no request. Mono requests: bit 0 monoBehavior, bit 1 trueLegato.
    std::atomic<int64_t> pendingLimit{-1};
    std::atomic<int32_t> pendingMono{-1};
    std::atomic<bool> pendingMonoFade{false};
    DvkLayer* ownerLayer;
};

} // namespace Dvk
