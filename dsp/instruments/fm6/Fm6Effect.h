#pragma once
// Vantor::Q6Z::FM6::Fm6Effect: one of the FM synth's five effect slots (the inserts of buses 1 to
// 3 and the two global effects). It owns the chosen library effect, publishes the effect's rows
// as the slot's 36 mirror rows of the synth's table, and carries the slot's "Mod" row to the
// effect's designated parameter.
//
// Threading: the effect is created, swapped and deleted in the synth's `idle` (main thread),
// never on the audio thread nor inside setParameter. It is published through the atomic `effect`; every user
// (the audio thread's process and control pass, parameter changes from other threads) raises
// `inUse` before loading the pointer and lowers it afterwards, and a swap waits (spinning) for
// `inUse` to reach 0 before it deletes the previous effect. While the synth loads a state the
// audio thread touches no effect, so no wait is needed then. Switching a slot off stops the
// audio thread using it and defers the clearing `prepare` (which may allocate) to `idle`. The
// slot's records that setters, `idle` and the audio thread share (requested and current type,
// values waiting for the swap, the "Mod" row's value) are atomics; the mirror rows' descriptions
// are handed to display code through Fm6MirrorRows.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6Realtime.h"
#include "dsp/instruments/fm6/Fm6MirrorRows.h"

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z::FM6 {

class FM6;

class Fm6Effect final : public xrObserver {
public:
    static constexpr int kMirrorRows = 36;

    Fm6Effect() = default;
    ~Fm6Effect() override;
    Fm6Effect(const Fm6Effect&) = delete;
    Fm6Effect& operator=(const Fm6Effect&) = delete;

    void attach(FM6* owner, int slot) noexcept;

    // Event 3 from the effect: its row `index` changed description; the mirror row follows.
    void notify(xrDSP* source, int event, int64_t index, const void* data, int64_t dataSize, float value) override;
    // The same from an effect of type `type` (the relay each effect reports through).
    void rowChanged(int type, xrDSP* source, int event, int64_t index) noexcept;

    // ---- setting threads -----------------------------------------------------------------
    void setRequestedType(int option) noexcept { requestedType.store(option); }
    bool swapPending() const noexcept { return requestedType.load() != currentType.load(); }
    // Replaces the effect by one of `requestedType`. Main or constructing thread only.
    void swap() noexcept;
    // Off: the audio thread stops using the effect at once; `finishPendingReset` clears it.
    void setEnabled(bool on) noexcept;
    // The deferred clearing of a slot switched off (main thread).
    void finishPendingReset() noexcept;
    // Any thread: the effect's tail stops at once (the slot passes its input until then) and the
    // next idle clears the effect with a fresh prepare.
    void requestReset() noexcept { resetPending.store(true); }
    void setMirror(int i, float value) noexcept;
    void setMod(float value) noexcept;
    void prepare(xrStreamInfo* stream) noexcept;
    void update(int flags, double value) noexcept;

    int getCurrentType() const noexcept { return currentType.load(); }
    // The description mirror row `i` shows (null: the synth's own "--" row). Any thread.
    const xrParameterEntry* getMirrorRow(int i) const noexcept { return mirrorRows.shown(i); }
    // The slot's "Mod" row value, as the audio thread reads it.
    float getModRow() const noexcept { return modRowValue.load(); }
    int getParameterCount() const noexcept { return parameterCount.load(); }
    int getModParameter() const noexcept { return static_cast<int>(modParameter.load()); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // ---- audio thread --------------------------------------------------------------------
    // Processes the pair in place when the slot is on and holds an effect, bridging the step
    // when the effect playing changes; true when the effect reported sound (its output-silent
    // flag clear) or a bridge still fades.
    bool process(float* left, float* right, int frames, bool inputSilent) noexcept ZORV_NONBLOCKING;
    // Gives the designated parameter the "Mod" row's modulated value (0..1) when it differs.
    void controlPass(float modValue) noexcept ZORV_NONBLOCKING;

private:
    class Relay;
    class Use;

    void publishRows(int type, xrDSP* fx) noexcept;
    void publishRow(int type, xrDSP* fx, int i) noexcept;
    // Stores the synth's "Mod" row for this slot (reported to the synth's observer when
    // `report`) and the copy the audio thread reads.
    void storeModRow(float value, bool report) noexcept;
    void clearRow(int i) noexcept;
    int mirrorRow(int i) const noexcept;
    void waitUntilUnused() const noexcept;
    static void destroy(xrDSP* fx) noexcept;

    std::atomic<bool> enabled{true};
    std::atomic<bool> resetPending{false};
    std::atomic<xrDSP*> effect{nullptr};
    mutable std::atomic<int64_t> inUse{0};
    std::atomic<int64_t> modParameter{-1};
    // Mirror rows were set while a swap waited (a preset or state load sets the type row, then
    // the effect's values): the swap gives them to the new effect instead of its defaults.
    std::atomic<bool> storedValuesPending{false};
    std::atomic<int32_t> requestedType{0};
    std::atomic<int32_t> currentType{0};
    std::atomic<float> modRowValue{0.0f};
    Fm6MirrorRows mirrorRows;
    FM6* owner = nullptr;
    int64_t slot = 0;
    std::atomic<int32_t> parameterCount{0};
    // Audio thread only: the effect of the last block, its last output and the fading offset
    // that bridges a change of effect (time constant kBridgeSeconds).
    static constexpr float kBridgeSeconds = 0.005f;
    xrDSP* playing = nullptr;
    float lastOut[2] = {0.0f, 0.0f};
    float bridge[2] = {0.0f, 0.0f};
    float bridgeFade = 0.99546f;
};

} // namespace Vantor::Q6Z::FM6
