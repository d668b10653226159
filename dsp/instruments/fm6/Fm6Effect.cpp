#include "dsp/instruments/fm6/Fm6Effect.h"

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fm6/Fm6EffectChoices.h"
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"
#include "dsp/instruments/fm6/Fm6Pause.h"
#include "dsp/instruments/fm6/Fm6Rows.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Vantor::Q6Z::FM6 {

// The effect owns (and deletes) its observer; the relay it owns forwards to the slot, which
// outlives every effect it holds.
class Fm6Effect::Relay final : public xrObserver {
public:
    Relay(Fm6Effect& slot_, int type_) noexcept : slot(slot_), type(type_) {}
    void notify(xrDSP* source, int event, int64_t index, const void*, int64_t, float) override {
        slot.rowChanged(type, source, event, index);
    }

private:
    Fm6Effect& slot;
    int type;
};

// One use of the effect: raises the in-use count before the pointer is read, lowers it after.
class Fm6Effect::Use {
public:
    explicit Use(const Fm6Effect& slot_) noexcept : slot(slot_) {
        slot.inUse.fetch_add(1);
        fx = slot.effect.load();
    }
    ~Use() { slot.inUse.fetch_sub(1); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    xrDSP* get() const noexcept { return fx; }

private:
    const Fm6Effect& slot;
    xrDSP* fx = nullptr;
};

Fm6Effect::~Fm6Effect() {
    destroy(effect.exchange(nullptr));
}

void Fm6Effect::attach(FM6* owner_, int slot_) noexcept {
    owner = owner_;
    slot = slot_;
}

void Fm6Effect::destroy(xrDSP* fx) noexcept {
    if (fx == nullptr)
        return;
    fx->setObserver(nullptr);
    delete fx;
}

int Fm6Effect::mirrorRow(int i) const noexcept {
    return Fm6Rows::kEffectMirror + Fm6Rows::kMirrorRowsPerSlot * static_cast<int>(slot) + i;
}

void Fm6Effect::waitUntilUnused() const noexcept {
    while (inUse.load() != 0)
        fm6Pause();
}

// ---- rows -------------------------------------------------------------------------------

void Fm6Effect::clearRow(int i) noexcept {
    mirrorRows.clear(i);
    owner->storeParameter(mirrorRow(i), 0.0f);
}

// The synth's table keeps its constant "--" rows; the effect's description is shown over them.
void Fm6Effect::publishRow(int type, xrDSP* fx, int i) noexcept {
    const int row = mirrorRow(i);
    const xrParameterEntry* source = fx->getParameterInfo(i);
    if (source == nullptr) {
        clearRow(i);
        return;
    }
    mirrorRows.show(type, i, *source, owner->parameterTable.rows[row]);
    owner->storeParameter(row, fx->getParameter(i));
}

void Fm6Effect::publishRows(int type, xrDSP* fx) noexcept {
    const int count = fx != nullptr ? static_cast<int>(std::min<int64_t>(fx->getCount(0), kMirrorRows)) : 0;
    parameterCount.store(count);
    for (int i = 0; i < kMirrorRows; ++i) {
        if (i < count)
            publishRow(type, fx, i);
        else
            clearRow(i);
    }
}

void Fm6Effect::storeModRow(float value, bool report) noexcept {
    modRowValue.store(value);
    const int row = Fm6Rows::kEffectMod + static_cast<int>(slot);
    if (report)
        owner->storeParameter(row, value);
    else
        owner->values[row] = value;
}

void Fm6Effect::notify(xrDSP* source, int event, int64_t index, const void*, int64_t, float) {
    rowChanged(currentType.load(), source, event, index);
}

void Fm6Effect::rowChanged(int type, xrDSP* source, int event, int64_t index) noexcept {
    if (event != xrObserver::RowChanged || owner == nullptr || owner->observer == nullptr || source == nullptr ||
        index < 0 || index >= parameterCount.load())
        return;
    publishRow(type, source, static_cast<int>(index));
    owner->notifyRowChanged(mirrorRow(static_cast<int>(index)));
}

// ---- swap -------------------------------------------------------------------------------

void Fm6Effect::swap() noexcept {
    const int type = requestedType.load();
    xrDSP* fresh = nullptr;
    try {
        mirrorRows.preparePage(type);
        fresh = Fm6EffectChoices::create(type, owner->parent, owner->stream);
        if (fresh != nullptr) {
            fresh->prepare(owner->stream);
            fresh->loadDefaults();
            if (storedValuesPending.load()) {
                const int64_t count = std::min<int64_t>(fresh->getCount(0), kMirrorRows);
                for (int i = 0; i < count; ++i)
                    fresh->setParameter(i, owner->values[mirrorRow(i)]);
            }
            fresh->setObserver(new Relay(*this, type));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the slot keeps its effect and the next idle tries again, rather than
        // the failure escaping idle (a host's timer) and ending the process.
        delete fresh;
        return;
    }
    storedValuesPending.store(false);
    // Users that load the new effect before the designated index is set skip the mod pass.
    modParameter.store(-1);
    xrDSP* previous = effect.exchange(fresh);
    if (!owner->loadingState.load())
        waitUntilUnused();
    currentType.store(type);
    const int designated = fresh != nullptr ? Fm6EffectChoices::designatedParameter(type) : -1;
    publishRows(type, fresh);
    if (fresh != nullptr && designated >= 0)
        storeModRow(fresh->getParameter(designated), false);
    modParameter.store(designated);
    if (owner->observer != nullptr)
        for (int i = 0; i < kMirrorRows; ++i)
            owner->notifyRowChanged(mirrorRow(i));
    destroy(previous);
}

// ---- parameters -------------------------------------------------------------------------

void Fm6Effect::setMirror(int i, float value) noexcept {
    if (swapPending())
        storedValuesPending.store(true);
    {
        const Use use(*this);
        if (use.get() != nullptr && i < parameterCount.load())
            use.get()->setParameter(i, value);
    }
    const int64_t designated = modParameter.load();
    const int modRow = Fm6Rows::kEffectMod + static_cast<int>(slot);
    if (designated >= 0 && i == designated && owner->values[modRow] != value)
        storeModRow(value, true);
}

void Fm6Effect::setMod(float value) noexcept {
    modRowValue.store(value);
    const int64_t designated = modParameter.load();
    if (designated >= 0)
        owner->storeParameter(mirrorRow(static_cast<int>(designated)), value);
}

void Fm6Effect::setEnabled(bool on) noexcept {
    const bool was = enabled.exchange(on);
    // Switched off: the audio thread stops using the effect at once, and stays off it (even when
    // switched on again) until idle has cleared its memory with a fresh prepare.
    if (was && !on)
        resetPending.store(true);
}

void Fm6Effect::finishPendingReset() noexcept {
    if (!resetPending.load())
        return;
    // The audio thread checks `resetPending` after raising the count, so once the count has
    // fallen to 0 no block is inside the effect until the flag is cleared.
    if (!owner->loadingState.load())
        waitUntilUnused();
    if (xrDSP* fx = effect.load())
        fx->prepare(owner->stream);
    resetPending.store(false);
}

void Fm6Effect::prepare(xrStreamInfo* stream) noexcept {
    if (xrDSP* fx = effect.load())
        fx->prepare(stream);
    resetPending.store(false);
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    bridgeFade = std::exp(-1.0f / (kBridgeSeconds * rate));
    bridge[0] = bridge[1] = 0.0f;
    lastOut[0] = lastOut[1] = 0.0f;
    playing = enabled.load() ? effect.load() : nullptr;
}

void Fm6Effect::update(int flags, double value) noexcept {
    const Use use(*this);
    if (use.get() != nullptr)
        use.get()->update(flags, value);
}

// ---- audio thread -----------------------------------------------------------------------

bool Fm6Effect::process(float* left, float* right, int frames, bool inputSilent) noexcept {
    if (frames <= 0)
        return false;
    const Use use(*this);
    // The effect that plays this block: none while the slot is off or waits to be cleared.
    xrDSP* fx = enabled.load() && !resetPending.load() ? use.get() : nullptr;
    bool sounded = false;
    if (fx != nullptr) {
        float* pair[2] = {left, right};
        uint64_t flags = inputSilent ? kInputSilent : 0;
        fx->process(pair, pair, frames, &flags, 0);
        sounded = (flags & kOutputSilent) == 0;
    }
    // A swap or a switch jumps from one output to another: the step is bridged by an offset
    // that starts at the difference and fades out, so the change does not click.
    if (fx != playing) {
        playing = fx;
        bridge[0] += lastOut[0] - left[0];
        bridge[1] += lastOut[1] - right[0];
    }
    if (bridge[0] != 0.0f || bridge[1] != 0.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] += bridge[0];
            right[i] += bridge[1];
            bridge[0] *= bridgeFade;
            bridge[1] *= bridgeFade;
        }
        if (std::fabs(bridge[0]) + std::fabs(bridge[1]) < 1e-7f)
            bridge[0] = bridge[1] = 0.0f;
        sounded = true;
    }
    lastOut[0] = left[frames - 1];
    lastOut[1] = right[frames - 1];
    return sounded;
}

void Fm6Effect::controlPass(float modValue) noexcept {
    const Use use(*this);
    const int64_t designated = modParameter.load();
    // As in process: a slot waiting for idle's clearing `prepare` is left alone meanwhile.
    if (use.get() == nullptr || designated < 0 || resetPending.load())
        return;
    const float v = std::clamp(modValue, 0.0f, 1.0f);
    if (use.get()->getParameter(designated) != v)
        use.get()->setParameter(designated, v);
}

} // namespace Vantor::Q6Z::FM6
