#include "engine/modules/oscillators/WavetableDefinition.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/modules/oscillators/CycleSynthesizer.h"
#include "framework/core/SampleDisplayAdapter.h"
#include "engine/modules/oscillators/HarmonicTools.h"
#include "engine/modules/sampledata/WavReader.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Osc {

namespace {

// The largest table the synthesizer builds.
constexpr uint64_t kMaxTableSize = SpectralTools::CycleSynthesizer::kMaxTableSize;
static_assert(WavetableMipMaps::kNumNotes == WavetableDefinition::kNumNotes);
constexpr float kWavetableDefinitionPi = 3.14159265358979323846f;

// Bins a table keeps at least when its first note's fundamental lies below the band limit:
// DC and the fundamental.
constexpr uint64_t kMinAudibleBins = 2;

// Display source of one table.
class TableSource : public Halvern::SampleProvider {
public:
    explicit TableSource(const WavetableDefinition::Table& t) : table(t) {}
    uint64_t getLength() override { return table.size; }
    float getSample(uint64_t index) override {
        return index < table.size ? table.data[index] : 0.0f;
    }

private:
    const WavetableDefinition::Table& table;
};

// Display source of a definition's first table, looked up at each read so that a rebuilt
// definition shows its new table.
class DefinitionSource : public Halvern::SampleProvider {
public:
    explicit DefinitionSource(const WavetableDefinition& d) : definition(d) {}
    uint64_t getLength() override {
        const auto* table = definition.getTable(0);
        return table ? table->size : 0;
    }
    float getSample(uint64_t index) override {
        const auto* table = definition.getTable(0);
        return table && index < table->size ? table->data[index] : 0.0f;
    }

private:
    const WavetableDefinition& definition;
};

std::unique_ptr<Halvern::SampleProvider> makeAdapter(std::unique_ptr<Halvern::SampleProvider> inner,
                                                     uint64_t size, int32_t width) {
    const uint64_t points = width > 0 ? static_cast<uint64_t>(width) : 0;
    // Step = size / width in single precision; the adapter turns a width of 0, or a step of 0,
    // into 1.
    const float step = points > 0 ? static_cast<float>(size) / static_cast<float>(points) : 1.0f;
    return std::make_unique<Halvern::SampleDisplayAdapter>(std::move(inner), points, step);
}

// Reads the leading numbers of a JSON array into `out` (see setState).
void readBins(const picojson::value& object, const char* key, std::vector<float>& out) {
    const picojson::value* member = Halvern::jsonMember(object, key);
    if (!member || !member->is<picojson::array>())
        return;
    const auto& array = member->get<picojson::array>();
    const size_t n = std::min(out.size(), array.size());
    for (size_t i = 0; i < n; ++i) {
        double number = 0.0;
        if (!Halvern::jsonReadDouble(array[i], number))
            continue;
        const auto value = static_cast<float>(number);
        if (std::isfinite(value))
            out[i] = value;
    }
}

void writeBins(picojson::object& object, const char* key, const std::vector<float>& bins) {
    picojson::array array;
    array.reserve(bins.size());
    for (float value : bins)
        array.emplace_back(static_cast<double>(value));
    object[key] = picojson::value(std::move(array));
}

// The ripple taper of a table of n bins (n > 4): the factors of bins n / 2 .. n - 1,
// 0.54 + 0.46 cos((i - h) pi / (n - h - 1)) in single precision. Every definition of a set and
// every set built with the same options uses the same few n, so each is computed once for the
// process and kept (the entries are small and never change once made). Null for n above
// kMaxCachedTaperBins: such a taper is computed where it is used.
constexpr uint64_t kMaxCachedTaperBins = 4096;

float rippleFactor(uint64_t i, uint64_t h, float span) noexcept {
    return 0.54f + 0.46f * std::cos(static_cast<float>(i - h) * kWavetableDefinitionPi / span);
}

const float* cachedRippleTaper(uint64_t n) {
    if (n > kMaxCachedTaperBins)
        return nullptr;
    static std::mutex mutex;
    static std::map<uint64_t, std::vector<float>> tapers;
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<float>& taper = tapers[n];
    if (taper.empty()) {
        const uint64_t h = n / 2;
        const float span = static_cast<float>(n - h - 1);
        taper.resize(n - h);
        for (uint64_t i = h; i < n; ++i)
            taper[i - h] = rippleFactor(i, h, span);
    }
    return taper.data();
}

} // namespace

void WavetableObserver::onWavetableChanged(WavetableDefinition* definition) {
    if (definition)
        definition->buildMipMaps();
}

WavetableDefinition::WavetableDefinition(uint64_t size, uint64_t bins, WavetableObserver* obs)
    : tableSize(size), numBins(bins), observer(obs) {
    if (!SpectralTools::isPowerOfTwo(tableSize) || tableSize > kMaxTableSize)
        throw std::invalid_argument("WavetableDefinition: the table size must be a power of two");
    if (numBins == 0 || numBins > tableSize)
        throw std::invalid_argument("WavetableDefinition: bins must be 1 .. table size");
    levels.assign(numBins, SpectralTools::kSilentLevel);
    phases.assign(numBins, kDefaultPhase);
}

WavetableDefinition::~WavetableDefinition() = default;

void WavetableDefinition::setOptions(int32_t perOctave, bool fixedSize, bool ripples, bool dc) {
    tablesPerOctave = std::clamp<int32_t>(perOctave, 1, 12);
    fixedTableSize = fixedSize;
    removeRipples = ripples;
    removeDC = dc;
}

void WavetableDefinition::setAntiAliased(bool on, bool rebuild) {
    singleTable = !on;
    if (rebuild)
        buildMipMaps();
}

SpectralTools::BandLimitedPlan WavetableDefinition::planTables(std::array<float, kNumNotes>& frequencies) const {
    const Halvern::TuningScale& scale = Halvern::TuningScale::getDefault();
    for (int note = 0; note < SpectralTools::kNumNotes; ++note)
        frequencies[static_cast<size_t>(note)] = scale.getFrequency(static_cast<float>(note));

    SpectralTools::BandLimitOptions options;
    options.tableSize = tableSize;
    options.numBins = numBins;
    options.tablesPerOctave = tablesPerOctave;
    options.fixedTableSize = fixedTableSize;
    options.singleTable = singleTable;
    SpectralTools::BandLimitedPlan plan = SpectralTools::planBandLimitedTables(frequencies, options);
    if (sizedToHarmonics && !singleTable) {
        for (SpectralTools::BandLimitedTable& planned : plan.tables) {
            // The bins the table is built from (see synthesizeMipMaps: at least DC and the
            // fundamental), so the shortened table still holds every one of them.
            const uint64_t bins = std::max(planned.bins, std::min(kMinAudibleBins, numBins));
            while (planned.size / 2 >= std::max(kMinSizedTable, kSamplesPerTopHarmonic * bins))
                planned.size /= 2;
        }
    }
    return plan;
}

uint64_t WavetableDefinition::getPlannedTableFloats() const {
    std::array<float, kNumNotes> frequencies{};
    uint64_t floats = 0;
    for (const SpectralTools::BandLimitedTable& planned : planTables(frequencies).tables)
        floats += planned.size;
    return floats;
}

void WavetableDefinition::buildMipMaps() {
    buildMipMaps(nullptr);
}

void WavetableDefinition::buildMipMaps(float* storage) {
    if (storage != nullptr) {
        built = synthesizeMipMaps(storage);
        return;
    }
    // Equal spectra with equal options give equal tables: take a kept build when there is one.
    built = WavetableMipMapCache::getInstance().obtain(cacheKey(), [this] { return synthesizeMipMaps(nullptr); });
}

WavetableMipMapCache::Key WavetableDefinition::cacheKey() const {
    WavetableMipMapCache::Key key;
    key.tableSize = tableSize;
    key.numBins = numBins;
    key.tablesPerOctave = tablesPerOctave;
    key.fixedTableSize = fixedTableSize;
    key.removeRipples = removeRipples;
    key.removeDC = removeDC;
    key.singleTable = singleTable;
    key.sizedToHarmonics = sizedToHarmonics;
    key.levels = levels;
    key.phases = phases;
    return key;
}

std::shared_ptr<WavetableMipMaps> WavetableDefinition::synthesizeMipMaps(float* storage) const {
    std::array<float, kNumNotes> frequencies{};
    const SpectralTools::BandLimitedPlan plan = planTables(frequencies);

    uint64_t largest = 0;
    for (const SpectralTools::BandLimitedTable& planned : plan.tables)
        largest = std::max(largest, planned.size);
    SpectralTools::CycleSynthesizer synthesizer(phases.data(), numBins, largest);

    auto made = std::make_shared<WavetableMipMaps>();
    made->tables.reserve(plan.tables.size());
    made->tableBins.reserve(plan.tables.size());
    for (const SpectralTools::BandLimitedTable& planned : plan.tables) {
        uint64_t bins = planned.bins;
        // Keep the fundamental of a note that can still play it (see the file comment).
        const float firstFrequency = frequencies[static_cast<size_t>(planned.firstNote)];
        if (!singleTable && firstFrequency < SpectralTools::kBandLimitHz)
            bins = std::max(bins, std::min(kMinAudibleBins, numBins));
        // Storage handed in holds zeros or an earlier build's samples; synthesize writes every
        // sample of the table either way.
        auto table =
            storage != nullptr ? std::make_unique<Table>(planned.size, storage) : std::make_unique<Table>(planned.size);
        if (storage != nullptr)
            storage += planned.size;
        buildTable(synthesizer, *table, bins);
        made->tables.push_back(std::move(table));
        made->tableBins.push_back(bins);
    }
    made->noteTable = plan.noteTable;
    return made;
}

void WavetableDefinition::buildTable(SpectralTools::CycleSynthesizer& synthesizer, Table& table,
                                     uint64_t bins) const {
    const uint64_t n = std::min(bins, numBins);
    std::vector<float> scratchLevels(levels.begin(), levels.begin() + static_cast<ptrdiff_t>(n));

    if (removeRipples && n > 4) {
        // The falling half of a Hamming window over the upper half of the bins: 1.0 at h,
        // 0.08 at n - 1.
        const uint64_t h = n / 2;
        if (const float* taper = cachedRippleTaper(n)) {
            for (uint64_t i = h; i < n; ++i)
                scratchLevels[i] *= taper[i - h];
        } else {
            const float span = static_cast<float>(n - h - 1);
            for (uint64_t i = h; i < n; ++i)
                scratchLevels[i] *= rippleFactor(i, h, span);
        }
    }
    if (removeDC && n > 0)
        scratchLevels[0] = 0.0f;

    synthesizer.synthesize(table.samples(), table.size, scratchLevels.data(), n);
}

bool WavetableDefinition::setFromWaveform(const float* samples, uint32_t count) {
    if (!samples)
        return false;
    return SpectralTools::analyseCycle(samples, count, levels.data(), phases.data(), numBins);
}

bool WavetableDefinition::setFromWavetable(const Table& table) {
    if (table.size > UINT32_MAX)
        return false;
    return setFromWaveform(table.samples(), static_cast<uint32_t>(table.size));
}

void WavetableDefinition::importSample(const std::string& path) {
    clearSpectrum();

    WavReader reader(path);
    if (!reader.isOpen())
        return;
    const uint32_t declaredFrames = reader.getNumFrames();
    const int channels = reader.getNumChannels();
    if (declaredFrames == 0 || channels <= 0)
        return;

    std::vector<float> interleaved(static_cast<size_t>(declaredFrames) * static_cast<size_t>(channels));
    const uint32_t frames = reader.readFrames(interleaved.data(), declaredFrames);
    if (frames == 0)
        return;

    // The first channel: a stereo file contributes its left channel, and so does any wider
    // file (its first channel is the front left in every common layout).
    std::vector<float> mono(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const float v = interleaved[static_cast<size_t>(i) * static_cast<size_t>(channels)];
        mono[i] = std::isfinite(v) ? v : 0.0f;
    }

    // Linear resampling of the whole file into one cycle. The position is accumulated in single
    // precision; the index is kept inside the file against rounding at the end.
    std::vector<float> cycle(tableSize);
    const float step = static_cast<float>(frames) / static_cast<float>(tableSize);
    float position = 0.0f;
    for (uint64_t i = 0; i < tableSize; ++i) {
        const float whole = std::floor(position);
        const uint32_t index = std::min<uint32_t>(static_cast<uint32_t>(whole), frames - 1);
        const float current = mono[index];
        const float next = index + 1 < frames ? mono[index + 1] : current;
        cycle[i] = current + (position - whole) * (next - current);
        position += step;
    }
    setFromWaveform(cycle.data(), static_cast<uint32_t>(tableSize));
}

void WavetableDefinition::notifyChanged() {
    if (observer)
        observer->onWavetableChanged(this);
    else
        buildMipMaps();
}

void WavetableDefinition::getState(picojson::value& object) const {
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object());
    auto& members = object.get<picojson::object>();
    writeBins(members, "levels", levels);
    writeBins(members, "phases", phases);
}

void WavetableDefinition::setState(const picojson::value& value, bool rebuild) {
    readBins(value, "levels", levels);
    readBins(value, "phases", phases);
    if (rebuild)
        buildMipMaps();
}

void WavetableDefinition::assign(const WavetableDefinition& other) {
    if (&other != this) {
        tablesPerOctave = other.tablesPerOctave;
        fixedTableSize = other.fixedTableSize;
        removeRipples = other.removeRipples;
        removeDC = other.removeDC;
        clearSpectrum();
        const uint64_t common = std::min(numBins, other.numBins);
        std::copy_n(other.levels.begin(), common, levels.begin());
        std::copy_n(other.phases.begin(), common, phases.begin());
        singleTable = other.singleTable;
        sizedToHarmonics = other.sizedToHarmonics;
        observer = other.observer;
    }
    buildMipMaps();
}

void WavetableDefinition::setLevel(uint64_t bin, float level) {
    if (bin < numBins)
        levels[bin] = level;
}

void WavetableDefinition::setPhase(uint64_t bin, float phase) {
    if (bin < numBins)
        phases[bin] = phase;
}

void WavetableDefinition::clearSpectrum() {
    std::fill(levels.begin(), levels.end(), SpectralTools::kSilentLevel);
    std::fill(phases.begin(), phases.end(), kDefaultPhase);
}

void WavetableDefinition::clearTables() {
    built.reset();
}

const WavetableDefinition::Table* WavetableDefinition::getTableForNote(int note) const noexcept {
    if (note < 0 || note >= kNumNotes)
        return nullptr;
    return built ? getTable(static_cast<size_t>(built->noteTable[static_cast<size_t>(note)])) : nullptr;
}

size_t WavetableDefinition::getTableIndexForNote(int note, float harmonicLimit) const noexcept {
    if (note < 0 || note >= kNumNotes || !built)
        return SIZE_MAX;
    size_t index = static_cast<size_t>(built->noteTable[static_cast<size_t>(note)]);
    // Bins 0 .. bins - 1: the highest harmonic is bins - 1.
    while (index + 1 < built->tables.size() && static_cast<float>(built->tableBins[index]) - 1.0f > harmonicLimit)
        ++index;
    return index;
}

uint64_t WavetableDefinition::getHighestSoundingHarmonic(size_t index) const noexcept {
    uint64_t bins = std::min<uint64_t>(getTableBins(index), levels.size());
    while (bins > 1 && levels[bins - 1] == 0.0f)
        --bins;
    return bins > 0 ? bins - 1 : 0;
}

void WavetableDefinition::applySpectralProcessor(SpectralProcessor processor, uint64_t first,
                                                 uint64_t end) {
    if (processor)
        processor(getSpectrum(), first, end);
}

void WavetableDefinition::applyWaveformProcessor(WaveformProcessor processor, const Table& table,
                                                 float x, float y) {
    if (processor)
        processor(table.samples(), table.size, x, y);
}

std::unique_ptr<Halvern::SampleProvider> WavetableDefinition::getWaveformProvider(int32_t /*index*/,
                                                                                  int32_t width,
                                                                                  int32_t cycles) {
    return getWaveformIndirectProvider(*this, width, cycles);
}

std::unique_ptr<Halvern::SampleProvider>
WavetableDefinition::getWaveformIndirectProvider(const WavetableDefinition& definition,
                                                 int32_t width, int32_t /*cycles*/) {
    const Table* first = definition.getTable(0);
    return makeAdapter(std::make_unique<DefinitionSource>(definition), first ? first->size : 0, width);
}

std::unique_ptr<Halvern::SampleProvider>
WavetableDefinition::getWavetableWaveformProvider(const Table& table, int32_t width,
                                                  int32_t /*cycles*/) {
    return makeAdapter(std::make_unique<TableSource>(table), table.size, width);
}

} // namespace Dvk::Osc
