#pragma once
// A source of display samples: what waveform and curve displays read.
//
// Concrete sources answer their length and the sample at an integer index; the base chooses
// the sample that one point of a display shows (`getPeakSample`), following the source's peak
// mode. Wrapping sources (channel providers, display adapters) override `setPeakMode` to pass
// the mode on to what they wrap.
//
// Threading: sources are created, computed and read on the main thread; no locking.

#include <cstdint>
#include <functional>
#include <utility>

namespace Halvern {

class SampleProvider {
public:
    // Which peak a display point shows.
    enum PeakMode : int32_t { PositivePeak = 0, NegativePeak = 1, MagnitudePeak = 2 };

    virtual ~SampleProvider();

    // Number of samples the source holds.
    virtual uint64_t getLength() = 0;
    // The sample at an integer index (sources answer 0 outside their samples).
    virtual float getSample(uint64_t index) = 0;
    // Linear interpolation between the samples around `position`:
    // a + (position - i) * (b - a) with i = trunc(position). Negative positions read index 0.
    virtual float getInterpolatedSample(float position);

    // Reduces the `width` samples that begin at `index` to the one a display point shows.
    // Width 1 or more: the sample of strictly greatest measure among trunc(width) samples
    // (samples past the end count as 0.0; the first of equal peaks wins; 0.0 when no sample
    // has a positive measure). Width below 1: getSample(index) or
    // getInterpolatedSample(index + width), whichever has the greater measure (the latter on
    // a tie). The measure of v is by peak mode: 0 max(v, 0), 1 max(-v, 0), 2 |v|, other 0.
    virtual float getPeakSample(uint64_t index, float width);

    virtual void setPeakMode(int32_t mode);
    int32_t getPeakMode() const { return peakMode; }

    // Which halves a display draws: 0 the positive half only, 1 the negative half only, 2
    // both (the display sets the peak mode to 0 and then to 1 before each).
    virtual int32_t getPolarity() { return 2; }
    // Versions: a display passes its owner's content version on every refresh; a version that
    // differs from the stored one is stored and makes the source recompute (`update`), and the
    // call answers true. The same version answers false and changes nothing.
    virtual bool setVersion(int32_t next);
    int32_t getVersion() const { return version; }
    // Recomputes the content; the base calls the change callback when one is set.
    virtual void update();
    void setChangeCallback(std::function<void(SampleProvider&)> callback) { changeCallback = std::move(callback); }
    // A display brackets every pass over the samples with these; sources with generator state
    // reset it in `beginRead`, so every pass draws the same curve.
    virtual void beginRead() {}
    virtual void endRead() {}

    // Writable sources take values (the channel and index mean what the source says); the
    // base ignores them.
    virtual void setSample(int32_t /*channel*/, int64_t /*index*/, float /*value*/) {}
    // Ring sources move their start on by one and answer the raw index now shown last; the
    // base answers 0.
    virtual int32_t shiftSamples() { return 0; }

    // Interleaved sources answer their channel count; readers of one channel choose it here.
    virtual int32_t getNumChannels() { return 1; }
    virtual void setChannel(int32_t /*channel*/) {}
    virtual int32_t getChannel() { return 0; }

protected:
    // Absolute peaks until a display asks for one half.
    int32_t peakMode = MagnitudePeak;
    int32_t version = 0;

private:
    std::function<void(SampleProvider&)> changeCallback;
};

} // namespace Halvern
