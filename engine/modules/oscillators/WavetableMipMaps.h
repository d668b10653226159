#pragma once
// Dvk::Osc::WavetableMipMaps: what one build of a wavetable definition makes: its band-limited
// tables (richest first), the bins each was built from and the map from MIDI note to table.
// Immutable once made, so one build can serve every definition of the same spectrum and
// options (see WavetableMipMapCache).
//
// Threading: made on the main (loading) thread; after that only read, by the main thread and
// by audio threads through a published definition. Freed where its last holder drops it (the
// main thread: a definition is deleted there, and the cache is touched only there).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/kernels/Wavetable.h"

namespace Dvk::Osc {

struct WavetableMipMaps {
    using Table = Halvern::Dsp::Wavetable<float>;
    static constexpr int kNumNotes = 128;

    std::vector<std::unique_ptr<Table>> tables;  // richest (lowest notes) first
    std::vector<uint64_t> tableBins;             // bins each table was built from
    std::array<uint64_t, kNumNotes> noteTable{}; // table index of each MIDI note

    // Bytes of samples the tables hold.
    uint64_t getSampleBytes() const noexcept {
        uint64_t bytes = 0;
        for (const auto& table : tables)
            bytes += table->size * sizeof(float);
        return bytes;
    }
};

} // namespace Dvk::Osc
