/*
 * Turns a slot's option index into a new library effect and into the parameter its "Mod" row
 * drives. Fm6Effect::swap calls create, prepares and publishes the result, then looks up
 * designatedParameter with the same index. The switch and the table match by position alone, so
 * reordering or adding options means changing both, along with kOptionCount.
 */
#include "dsp/instruments/fm6/Fm6EffectChoices.h"

#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/dynamics/Expander.h"
#include "dsp/core/dynamics/Maximizer.h"
#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/MultiTapDelay.h"
#include "dsp/effects/delays/TapeDelay.h"
#include "dsp/effects/eq_tone_distortion/AmpSimulator.h"
#include "dsp/effects/eq_tone_distortion/Decimator.h"
#include "dsp/effects/eq_tone_distortion/Distortion.h"
#include "dsp/effects/eq_tone_distortion/Enhancer.h"
#include "dsp/effects/eq_tone_distortion/FuzzWah.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/eq_tone_distortion/TubeDrive.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/Ensemble.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/effects/modulation/VintagePhaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/effects/reverbs/NonLinearReverb.h"
#include "dsp/effects/reverbs/SpringReverb.h"
#include "dsp/effects/reverbs/StereoReverbSimplified.h"
#include "dsp/effects/utility/HighpassFilter.h"
#include "dsp/effects/vocal/TalkBox.h"

namespace Vantor::Q6Z::FM6::Fm6EffectChoices {

namespace {

// Entry i belongs to case i of create: option 5, a Delay, has 8 here, so "Mod" drives its
// parameter 8. Since 0 is a real parameter, "none" is -1 and callers test for >= 0. A list that is
// too short still compiles and is padded with zeros, which would select parameter 0.
constexpr int kDesignated[kOptionCount] = {-1, 1, 1, 1, 0, 8, 12, 7, 0, 8, 3, 2, 1, 3,
                                           1,  0, 0, 9, 0, 2, 15, 3, 0, 1, 2, 3, 5, 8};

} // namespace

// The caller owns the result; Fm6Effect deletes it after a later swap or in its destructor.
xrDSP* create(int option, xrDSP_Parent* parent, xrStreamInfo* stream) {
    switch (option) {
    case 1: return new Chorus(parent, stream);
    case 2: return new MultiChorus(parent, stream);
    case 3: return new Ensemble(parent, stream);
    case 4: return new VintageTremolo(parent, stream);
    case 5: return new Delay(parent, stream);
    case 6: return new TapeDelay(parent, stream, false);
    case 7: return new MultiTapDelay(parent, stream, true);
    case 8: return new HighpassFilter(parent, stream);
    case 9: return new ParametricEQ(parent, stream);
    case 10: return new ThreeBandEQ(parent, stream);
    case 11: return new Phaser(parent, stream);
    case 12: return new VintagePhaser(parent, stream);
    case 13: return new Flanger(parent, stream);
    case 14: return new VintageFlanger(parent, stream, false);
    case 15: return new AmpSimulator(parent, stream);
    case 16: return new TalkBox(parent, stream);
    case 17: return new FuzzWah(parent, stream);
    case 18: return new TubeDrive(parent, stream);
    case 19: return new Distortion(parent, stream);
    case 20: return new Decimator(parent, stream);
    case 21: return new Compressor(parent, stream);
    case 22: return new Maximizer(parent, stream);
    case 23: return new Expander(parent, stream);
    case 24: return new Enhancer(parent, stream);
    case 25: return new StereoReverbSimplified(parent, stream);
    case 26: return new SpringReverb(parent, stream);
    case 27: return new NonLinearReverb(parent, stream);
    // Option 0 lands here too; swap treats null as an empty slot and clears its mirror rows.
    default: return nullptr;
    }
}

// The range check guards the table read: 28 gives -1, 27 gives 8.
int designatedParameter(int option) noexcept {
    return option >= 0 && option < kOptionCount ? kDesignated[option] : -1;
}

} // namespace Vantor::Q6Z::FM6::Fm6EffectChoices
