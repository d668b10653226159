#pragma once
// Halvern::ISampleDataProviderInterface: what the editor's waveform displays ask of a module
// (or of a wavetable definition) that offers waveforms to show, and the deformer operations
// of the deformable waveform view.
//
// Only what the oscillators' wavetable definitions need is here: the waveform queries and the
// deformer operations with their "no deformer" defaults. A provider that has deformers
// overrides the deformer operations; the editor drives them while the user drags on the
// waveform and notices published changes through `waveformVersion`.
//
// Threading: main thread only (editor and state loading); no locking.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/SampleProvider.h"

namespace Halvern {

class ISampleDataProviderInterface {
public:
    // A waveform as a function of the position in the cycle, 0..1: what a deformer reshapes.
    using WaveformFunction = std::function<float(float)>;

    virtual ~ISampleDataProviderInterface() = default;

    virtual int32_t getNumWaveforms() = 0;
    // A new display source of waveform `index`, `width` display points wide, showing `cycles`
    // cycles. Null when there is nothing to show.
    virtual std::unique_ptr<SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                int32_t cycles) = 0;
    virtual std::string getWaveformName(int32_t index) = 0;

    // Deformers, x in [0, 1] and y in [-1, 1]. The defaults describe a provider without any.
    virtual int32_t getNumDeformers() { return 0; }
    virtual std::string getDeformerName(int32_t /*kind*/) { return {}; }
    virtual void selectDeformer(int32_t /*kind*/) {}
    virtual int32_t getSelectedDeformer() { return 0; }
    virtual bool createDeformer() { return false; }
    virtual void releaseDeformer() {}
    virtual void applyDeformer() {}
    virtual bool beginDeformDrag(float /*x*/, float /*y*/) { return false; }
    virtual bool dragDeformer(float /*x*/, float /*y*/) { return false; }
    virtual bool endDeformDrag() { return false; }
    virtual bool isDeformPreviewActive() { return false; }
    virtual float evaluateDeformer(const WaveformFunction& /*function*/, float /*x*/) { return 0.0f; }

    // Providers that play a sample show where: the position of the first sounding voice,
    // normalised 0 .. 1. The defaults describe a provider without a play position.
    virtual bool hasPlayPosition() { return false; }
    virtual float getPlayPosition() { return 0.0f; }

    // Bumped by the owner each time it publishes a new waveform; displays compare it with the
    // value they last drew. Starts at 1.
    int32_t waveformVersion = 1;
};

} // namespace Halvern
