#include "engine/modules/modulators/LfoCurveProvider.h"

#include <algorithm>

#include "engine/modules/modulators/LfoExt.h"

namespace Dvk::Mod {

LfoCurveProvider::LfoCurveProvider(DvkLFOExt& owner, int32_t width_, int32_t cycles)
    : module(owner), width(std::max(width_, 0)),
      ratio(width_ > 0 ? static_cast<float>(cycles) / static_cast<float>(width_) : 0.0f) {
    lfo.increment = 0.0f;
    lfo.phase = 0.0f;
    lfo.rateFactor = 1.0f;
    lfo.shape = 1;
    lfo.lastPhase = -1.0f;
    if (module.waveformVersion != 0)
        setVersion(module.waveformVersion);
}

uint64_t LfoCurveProvider::getLength() { return static_cast<uint64_t>(width); }

void LfoCurveProvider::update() {
    const DvkLfoSettingsX& s = module.getLfoSettings();
    const int32_t shape = s.selectShape(module.getParameter(DvkLFOExt::kShape));
    lfo.shape = shape;
    lfo.rateFactor = DvkLFOExt::rateFactorOf(shape);
    const bool randomShape = shape == Halvern::Dsp::ExtendedLfo<float>::Rnd1 || shape == Halvern::Dsp::ExtendedLfo<float>::Rnd2;
    const float cycles = randomShape ? static_cast<float>(std::clamp<int64_t>(s.randomCycles, 1, 4096)) : 1.0f;
    ratio = width > 0 ? cycles / static_cast<float>(width) : 0.0f;
    DvkLFOExt::applyShapeControl(lfo, std::clamp(module.getParameter(DvkLFOExt::kShapeControl), 0.0f, 1.0f));
    lfo.increment = 2.0f * std::min(ratio, 0.5f);
    SampleProvider::update();
}

float LfoCurveProvider::getSample(uint64_t /*index*/) {
    const float v = lfo.next(random);
    const float min = module.getParameter(DvkLFOExt::kMin);
    const float max = module.getParameter(DvkLFOExt::kMax);
    return 2.0f * (min + (max - min) * v) - 1.0f;
}

void LfoCurveProvider::beginRead() {
    // A pass starts from the same kernel state every time: the phase and the random values
    // of a new provider, then the reseeded generator's wrap draws. (Keeping the phase and the
    // previous pass's last value would make the first segment of the random shapes differ
    // from pass to pass.)
    random.seed(Halvern::Dsp::LcgRandom::kDefaultSeed);
    lfo.phase = 0.0f;
    lfo.random[0] = 0.123f;
    lfo.random[1] = 0.234f;
    lfo.advanceRandom(random);
}

} // namespace Dvk::Mod
