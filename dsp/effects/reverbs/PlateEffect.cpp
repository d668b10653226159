/*
 * Stores each parameter value and forwards it to the tank by its role, and brackets a block with
 * the silence and tail checks. prepareTank has to run before reapplyParameters, because the tank's
 * setters work from its sample rate and line size.
 */
#include "dsp/effects/reverbs/PlateEffect.h"

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

PlateEffect::PlateEffect(xrDSP_Parent* parent_, xrStreamInfo* stream_, const xrParameterEntry* table_,
                         const PlateRows::Role* roles_, int64_t count)
    : Q6Effect(parent_, stream_),
      roles(roles_) {
    setParameterTable(table_, count, count);
}

void PlateEffect::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= valueCount)
        return;
    xrDSP::setParameter(index, value);
    PlateRows::apply(tank, roles[index], values[index]);
}

void PlateEffect::prepareTank(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    tank.prepare(sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void PlateEffect::reapplyParameters() noexcept {
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    tank.settleRamps();
}

bool PlateEffect::beginBlock(uint64_t* status, int frames) noexcept {
    // An empty pre-delay line means the tank has not been prepared.
    if (frames <= 0 || tank.preDelayLineSize() == 0)
        return false;
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // A pending mix or modulation change still needs a block to take effect, so the block runs
        // and its silent flag is withdrawn.
        if (!tank.changePending())
            return false;
        *status &= ~kOutputSilent;
    }
    return true;
}

void PlateEffect::endBlock(float** outputs, int frames, int offset, const uint64_t* status) noexcept {
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
