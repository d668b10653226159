#pragma once
// Vantor::Q6Z::InterleavedStereoDelay: the shell of the stereo delays that keep both channels in
// one interleaved line (cell 2k holds frame k's left sample, 2k + 1 its right one). It owns the
// line, the write position, the left/right read offsets (target, current and the previous pair
// a crossfade leaves), the change counters, the crossfade and input fade-in positions, the sync
// flag and the clear request, and the parts of a block every such delay starts and ends with.
// It also answers for the time row, which depends on the sync flag (the free row while unsynced:
// a constant row of this instance's state, not a rewritten type slot of the table all instances
// share, which would answer one instance's state for another), and takes the clear property. The delays decide the offsets, their loops and their levels.
//
// Threading: prepareLine runs while the effect is not processing; beginBlock, inputFadeStep,
// endBlock and setProperty run on the audio thread; getParameterInfo may run on the main thread
// meanwhile: it reads `synced`, an atomic the audio thread writes.

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class InterleavedStereoDelay : public Q6Effect {
public:
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    int32_t leftOffset() const noexcept { return currentLeft; }
    int32_t rightOffset() const noexcept { return currentRight; }

protected:
    // timeIndex: the row that follows the sync flag; freeTimeRow: its row while unsynced;
    // clearProperty: the property that silences the line at the next block; clearFirst: whether
    // the first block silences it too.
    InterleavedStereoDelay(xrDSP_Parent* parent, xrStreamInfo* stream, int64_t timeIndex,
                           const xrParameterEntry& freeTimeRow, uint64_t clearProperty, bool clearFirst) noexcept;

    // Restarts writing at cell 0 and sizes the line for maxSeconds at the current rate, silent
    // (a line of the same size is only silenced). Returns the frames the line holds, 0 while no
    // rate is known.
    double prepareLine(float maxSeconds);
    // The cell offsetCells behind the write position (one further on for a right read).
    int32_t cellOf(int32_t offsetCells, bool nextCell) const noexcept;
    // The start of process: passes the input while there is no line, carries out a clear
    // request, and sets the silent flag once the tail has run out. `moving` says whether a
    // change of offsets waits or a crossfade runs; `entry` is the status as it came. Returns
    // false when process has nothing left to do this block.
    bool beginBlock(float** inputs, float** outputs, int frames, uint64_t* status, int offset, uint64_t& entry,
                    bool& moving) noexcept;
    // This block's step of the input fade-in (0 once the fade has arrived).
    float inputFadeStep() noexcept;
    // The end of process: clears the silent flag and keeps the tail going while the output sounds.
    void endBlock(uint64_t entry, float** outputs, int frames, uint64_t* status, int offset) noexcept;

    std::vector<float> line;
    std::atomic<bool> synced{true};
    int32_t writeIndex = 0;
    int32_t targetLeft = 0, targetRight = -1;
    uint32_t appliedChangeCount = 0;
    int32_t currentLeft = 0, currentRight = -1;
    uint32_t changeCount = 0;
    int32_t previousLeft = 0, previousRight = -1;
    float crossfade = 0.0f;
    float inputFade = 0.0f;
    bool clearRequest;

private:
    const int64_t timeIndex;
    const xrParameterEntry& freeTimeRow;
    const uint64_t clearProperty;
};

} // namespace Vantor::Q6Z
