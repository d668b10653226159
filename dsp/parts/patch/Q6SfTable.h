#pragma once
// Vantor::Q6Z::Q6SfTable: the record of the "SF" values of a patch's parts: int32 1 (the byte
// order mark), int32 part count, then 15 floats per part (the part's values of the 15 SF
// parameters, or -1 for a part that takes no part). The SF values of the patch move every
// recorded part's parameter relative to what was recorded.
//
// Threading: assigned and built by the editing thread while the patch does not take parameters
// (loading a state, inserting a part); read by the thread that sets the patch's parameters.

#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

class Q6SfTable {
public:
    static constexpr int kValuesPerPart = 15;
    static constexpr int kHeaderBytes = 8;
    static constexpr int kPartBytes = kValuesPerPart * 4;
    // The part parameter each SF value moves, in record order.
    static constexpr int32_t kPartParameters[kValuesPerPart] = {46, 47, 48, 52, 56, 60, 64, 67,
                                                                69, 82, 86, 90, 93, 95, 100};

    // A copy of stored data (empty below 2 bytes); when the first word is not 1 the copy was
    // written in the other byte order and every 32-bit word of it is swapped.
    void assign(const void* data, int64_t size);
    // A fresh table for `parts` parts, every value -1.
    void reset(int parts);
    void setRecorded(int part, int j, float value) noexcept;

    // The first word is 1 (after the byte-order conversion) and the header is complete.
    bool isValid() const noexcept;
    // The records that can be read: below the table's own part count, below `patchParts` and
    // within the data the table holds (8 + 60 per part). Stored tables are not trusted to be
    // as long as their count says.
    int readableParts(int patchParts) const noexcept;
    // Recorded value j of `part` (the caller keeps part below readableParts).
    float recorded(int part, int j) const noexcept;

    const void* data() const noexcept { return bytes.get(); }
    int64_t size() const noexcept { return byteCount; }

private:
    int32_t word(int index) const noexcept;

    std::unique_ptr<uint8_t[]> bytes;
    int64_t byteCount = 0;
};

} // namespace Vantor::Q6Z
