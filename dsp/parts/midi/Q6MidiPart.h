#pragma once
// Vantor::Q6Z::Q6MidiPart: base of the processors that sit in a patch's part tree and act on MIDI
// before the parts below them. It renders its direct children through the patch and passes
// events to them: an unmuted child takes the event (under solo only a soloed one, or one of the
// patch category); a muted child MIDI part lets it through to the parts below it; a muted
// instrument or effect gets nothing.
//
// Threading: constructed and given its entry ('Q6pc') on the editing thread before the part
// array is published; process and processEvent run on the patch's audio thread and only read the
// published array.

#include "dsp/core/base/Q6Processor.h"

#include <atomic>

namespace Vantor::Q6Z {

class Q6Patch;
struct Q6PartListEntry;

class Q6MidiPart : public xrDSP {
public:
    Q6MidiPart(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Q6MidiPart() override;

    // 'Q6pc' stores the part's own entry in the patch's part list; true only for that id.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    // Renders each direct child entry through the patch (which handles the child's children).
    void process(float** inputs, float** outputs, int frames, uint64_t* flags,
                 int offset) noexcept ZORV_NONBLOCKING override;
    // False before the part knows its entry; true otherwise.
    bool processEvent(const void* event) override;

    Q6Patch* getPatch() const noexcept { return patch; }

protected:
    // The part's entry when it lies in the array the audio thread renders; else null.
    const Q6PartListEntry* installedEntry(int& end) const noexcept;

    Q6Patch* patch = nullptr;
    std::atomic<const Q6PartListEntry*> ownEntry{nullptr};
    const bool* soloFlag = nullptr; // the patch's "some part is soloed" byte
};

} // namespace Vantor::Q6Z
