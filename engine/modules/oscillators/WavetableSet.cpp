#include "engine/modules/oscillators/WavetableSet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/HarmonicTools.h"

namespace Dvk::Osc {

namespace {

std::atomic<uint64_t> nextSerial{1};

// Threads that build the rows of one set, the calling one included: the machine's hardware
// threads, at most kMaxBuildThreads (a host loads other plug-ins and tracks at the same time),
// and no helper for fewer than kRowsPerBuildThread rows each, nor for less than
// kFramesPerBuildThread frames each (rows shorter than the modules' shortest, which only code
// and tests build: starting a thread costs more than building them).
constexpr size_t kMaxBuildThreads = 4;
constexpr size_t kRowsPerBuildThread = 8;
constexpr uint64_t kFramesPerBuildThread = kRowsPerBuildThread * WavetableSetOptions::kMinLength;

size_t buildThreads() noexcept {
    const size_t hardware = std::thread::hardware_concurrency();
    return std::clamp<size_t>(hardware, 1, kMaxBuildThreads);
}

} // namespace

int64_t WavetableSetOptions::rowsForIndex(int64_t index) noexcept {
    return kMinRows << std::clamp<int64_t>(index, 0, kMaxRowsIndex);
}

int64_t WavetableSetOptions::lengthForIndex(int64_t index) noexcept {
    return kMinLength << std::clamp<int64_t>(index, 0, kMaxLengthIndex);
}

int32_t WavetableSetOptions::tablesPerOctave() const noexcept {
    return kTablesPerOctaveChoices[std::clamp<int64_t>(tablesPerOctaveIndex, 0, 5)];
}

bool WavetableSetOptions::isValid() const noexcept {
    return numWavetables >= 1 && numWavetables <= kMaxRows && wavetableLength >= kMinBuildLength &&
           wavetableLength <= kMaxLength && SpectralTools::isPowerOfTwo(static_cast<uint64_t>(wavetableLength));
}

uint64_t WavetableSetOptions::totalFrames() const noexcept {
    return isValid() ? static_cast<uint64_t>(numWavetables) * static_cast<uint64_t>(wavetableLength) : 0;
}

WavetableSet::WavetableSet(Rows r, std::unique_ptr<WavetableStorage> block)
    : storage(std::move(block)),
      rows(std::move(r)),
      serial(nextSerial.fetch_add(1)) {}

WavetableSet::~WavetableSet() = default;

WavetableSet::Ptr WavetableSet::build(const float* samples, uint64_t count, const WavetableSetOptions& options) {
    const uint64_t needed = options.totalFrames();
    if (samples == nullptr || needed == 0 || count < needed)
        return {};

    const auto numRows = static_cast<size_t>(options.numWavetables);
    const auto length = static_cast<uint64_t>(options.wavetableLength);
    const uint64_t bins = binsForLength(length);
    const int32_t tablesPerOctave = options.tablesPerOctave();
    Halvern::Dsp::Fft::prepare(static_cast<uint32_t>(length));

    auto makeRow = [&] {
        auto definition = std::make_unique<WavetableDefinition>(length, bins, nullptr);
        definition->setAntiAliased(true, false);
        definition->setOptions(tablesPerOctave, options.fixedTableSize, options.removeRipples, true);
        definition->setTablesSizedToHarmonics(true);
        return definition;
    };
    // Every row plans the same tables (the plan depends on the options only): one block holds
    // them all, row after row.
    const uint64_t rowFloats = makeRow()->getPlannedTableFloats();
    auto storage = std::make_unique<WavetableStorage>(rowFloats * numRows);

    auto buildRow = [&](size_t i, std::vector<float>& cycle) {
        const float* row = samples + i * length;
        for (uint64_t j = 0; j < length; ++j)
            cycle[j] = std::isfinite(row[j]) ? row[j] : 0.0f;

        auto definition = makeRow();
        definition->setFromWaveform(cycle.data(), static_cast<uint32_t>(length));
        definition->buildMipMaps(storage->data() + i * rowFloats);
        return definition;
    };

    // Rows are independent: workers take them one by one. Each row is built by exactly the
    // same code whichever thread takes it, so the set does not depend on the number of threads.
    Rows rows(numRows);
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            std::vector<float> cycle(length);
            for (size_t i = next.fetch_add(1); i < numRows; i = next.fetch_add(1))
                rows[i] = buildRow(i, cycle);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next.store(numRows); // the others stop after their current row
        }
    };
    const size_t helperCount = std::min({numRows / kRowsPerBuildThread,
                                         static_cast<size_t>(numRows * length / kFramesPerBuildThread),
                                         buildThreads() - 1});
    std::vector<std::thread> threads;
    threads.reserve(helperCount);
    for (size_t t = 0; t < helperCount; ++t) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            // No more threads to be had (or no memory for one): the ones running, and this
            // one, do the rest. Nothing may leave here while a started thread is unjoined.
            break;
        }
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::make_shared<WavetableSet>(std::move(rows), std::move(storage));
}

uint64_t WavetableSet::binsForLength(uint64_t length) noexcept {
    return std::max<uint64_t>(1, std::min(kSpectralBins, length / 2));
}

uint64_t WavetableSet::getWavetableLength() const noexcept {
    return rows.empty() || !rows.front() ? 0 : rows.front()->getTableSize();
}

uint64_t WavetableSet::getTableMemory() const noexcept {
    uint64_t bytes = 0;
    for (const auto& row : rows) {
        if (!row)
            continue;
        for (size_t t = 0; t < row->getNumTables(); ++t)
            bytes += row->getTable(t)->size * sizeof(float);
    }
    return bytes;
}

} // namespace Dvk::Osc
