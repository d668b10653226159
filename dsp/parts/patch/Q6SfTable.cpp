/*
 * Keeps the recorded values as one flat block of bytes in the stored layout, so data() and size()
 * describe it without conversion. assign or reset fills the block first; setRecorded, recorded and
 * word then copy four bytes by offset and check no bounds, which makes readableParts the limit for
 * loops over parts.
 */
#include "dsp/parts/patch/Q6SfTable.h"

#include <cstring>

namespace Vantor::Q6Z {

void Q6SfTable::assign(const void* data, int64_t size) {
    bytes.reset();
    byteCount = 0;
    if (data == nullptr || size < 2)
        return;
    byteCount = size;
    bytes = std::make_unique<uint8_t[]>(static_cast<std::size_t>(size));
    std::memcpy(bytes.get(), data, static_cast<std::size_t>(size));
    // A 1 stored in the other byte order reads here as 16777216. Any other first word is swapped
    // too, but cannot become 1 and so still fails isValid.
    if (size >= 4 && word(0) != 1) {
        for (int64_t i = 0; i + 4 <= size; i += 4) {
            uint8_t* w = bytes.get() + i;
            const uint8_t a = w[0], b = w[1];
            w[0] = w[3];
            w[1] = w[2];
            w[2] = b;
            w[3] = a;
        }
    }
}

void Q6SfTable::reset(int parts) {
    const int count = parts > 0 ? parts : 0;
    byteCount = kHeaderBytes + static_cast<int64_t>(kPartBytes) * count;
    bytes = std::make_unique<uint8_t[]>(static_cast<std::size_t>(byteCount));
    const int32_t header[2] = {1, count};
    std::memcpy(bytes.get(), header, sizeof header);
    for (int p = 0; p < count; ++p)
        for (int j = 0; j < kValuesPerPart; ++j)
            setRecorded(p, j, -1.0f);
}

void Q6SfTable::setRecorded(int part, int j, float value) noexcept {
    std::memcpy(bytes.get() + kHeaderBytes + static_cast<int64_t>(part) * kPartBytes + j * 4, &value, 4);
}

int32_t Q6SfTable::word(int index) const noexcept {
    int32_t w = 0;
    std::memcpy(&w, bytes.get() + index * 4, 4);
    return w;
}

bool Q6SfTable::isValid() const noexcept {
    return bytes != nullptr && byteCount >= kHeaderBytes && word(0) == 1;
}

int Q6SfTable::readableParts(int patchParts) const noexcept {
    if (!isValid())
        return 0;
    // Only whole records count: 200 bytes hold (200 - 8) / 60 = 3 parts, even if the header claims
    // more.
    const int64_t held = (byteCount - kHeaderBytes) / kPartBytes;
    int64_t n = word(1);
    if (n > held)
        n = held;
    if (n > patchParts)
        n = patchParts;
    return n > 0 ? static_cast<int>(n) : 0;
}

float Q6SfTable::recorded(int part, int j) const noexcept {
    float value = 0.0f;
    std::memcpy(&value, bytes.get() + kHeaderBytes + static_cast<int64_t>(part) * kPartBytes + j * 4, 4);
    return value;
}

} // namespace Vantor::Q6Z
