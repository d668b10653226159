#include "dsp/parts/midi/StepSequencerV2.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/midi/StepSequencerV2Table.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/util/Q6File.h"
#include "dsp/parts/util/Q6WriteFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Vantor::Q6Z {

namespace {

namespace Row = StepSequencerV2Table;

constexpr uint64_t kSeqFolderProperty = 1000;
constexpr uint64_t kSeqSaveProperty = 1001;
constexpr uint64_t kSeqResetGroupProperty = 1002;
constexpr uint64_t kSeqSubfolderProperty = 1003;
constexpr uint64_t kSeqDisplayedStepProperty = 1101;
constexpr int kSeqSubfolderLimit = 128; // the subfolder property takes fewer bytes than this
// Pattern lines name parameters from 23 on, up to the table's end (228). A line naming the
// preset row (201) is left out: it would select and load a pattern from inside the load, and a
// pattern naming itself (or two naming each other) would load for ever.
constexpr int kSeqFirstPatternRow = 23;
constexpr int kSeqLastPatternRow = 200; // the last row a saved pattern writes
constexpr int kSeqLastTableRow = 228;

// The four-character code of a text of four characters, first character in the high byte.
uint64_t seqCode(const char* code) noexcept {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(code[i]);
    return value;
}

// Copies a text of at most `size` bytes (it may lack its NUL) into `target`; refuses (false,
// target unchanged) an empty text or one that does not fit with its NUL.
bool copyBoundedText(char* target, int capacity, const void* data, int64_t size) noexcept {
    if (data == nullptr || size <= 0)
        return false;
    const auto* text = static_cast<const char*>(data);
    const auto limit = static_cast<std::size_t>(size);
    const std::size_t length = strnlen(text, limit);
    if (length == 0 || length >= static_cast<std::size_t>(capacity))
        return false;
    std::memcpy(target, text, length);
    target[length] = '\0';
    return true;
}

} // namespace

StepSequencerV2::StepSequencerV2(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6MidiPart(parent_, stream_) {
    noteOnTemplate.status = 0x10;
    // Unity note gain, as the patch gives a key and velocity inside its zones, instead of 0: the
    // classic synths scale their voices by it and drop a note below 0.001, so a gain of 0 would
    // make every sequenced note silent.
    noteOnTemplate.gain = 1.0f;
    noteOffTemplate.status = 0x80;
    noteOffTemplate.gain = 0.0f;
    allNotesOffTemplate.status = 0xB0;
    allNotesOffTemplate.data1 = 123;
    allNotesOffTemplate.gain = 0.0f;
    // The tempo as the stream has it now; prepare and update take it again.
    if (stream != nullptr) {
        samplesPerBeat = static_cast<float>(stream->samplesPerBeat);
        beatsPerSample = static_cast<float>(stream->beatsPerSample);
    }
    setParameterTable(Row::rows(), Row::kRowCount, Row::kRowCount);
    // Registering the table stores the defaults; the state follows them without side effects
    // (instead of keeping a starting state of its own until prepare applies the values: a part
    // inserted into a running patch plays before its next prepare, at the values it shows).
    loading = true;
    for (int i = 0; i < Row::kRowCount; ++i)
        if (i != Row::kPreset)
            applyParameter(i, values[i]);
    loading = false;
}

StepSequencerV2::~StepSequencerV2() = default;

bool StepSequencerV2::onProcessingThread() const noexcept {
    return processingThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void StepSequencerV2::setParameter(int64_t index, float x) noexcept {
    if (!hasParameter(index) || !std::isfinite(x))
        return;
    const int i = static_cast<int>(index);
    applyParameter(i, x);
    // A pattern edit outside a preset load switches the preset to "Custom" before the value
    // is stored.
    if (i >= Row::kPoly && i <= Row::kNoteGate + kSteps - 1 && !loading)
        setParameter(Row::kPreset, 0.0f);
    storeParameter(index, x);
}

void StepSequencerV2::applyParameter(int i, float x) noexcept {
    const xrParameterType* type = table[i].type;
    const bool on = x > 0.5f;
    switch (i) {
    case Row::kOn: sequencerOn = on; break;
    case Row::kNotesOn:
        if (on != notesOn) {
            notesOn = on;
            forwardAllNotesOff();
        }
        break;
    case Row::kCtrl1On: control1On = on; break;
    case Row::kCtrl2On: control2On = on; break;
    case Row::kLoop: loop = on; break;
    case Row::kScaleCorr: scaleCorrection = on; break;
    case Row::kPlay: play = on; break;
    case Row::kRecord: record = on; break;
    case Row::kAutoJoin: autoJoin = on; break;
    case Row::kClick: click = on; break;
    case Row::kFactory: saveToFactory = on; break;
    case Row::kGrid: {
        const int g = type->normalisedToIndex(x);
        gridIsNoteOn = g == Row::kGridNoteOn;
        gridBeats = g > 14 ? 1.0f : Row::gridBeats(g);
        break;
    }
    case Row::kGate: gate = 0.99f * x + 0.01f; break;
    case Row::kSwing: swing = x; break;
    case Row::kClickVol: clickVolume = x; break;
    case Row::kSyncMode:
        syncMode = type->normalisedToIndex(x);
        syncBeats = Row::syncBeats(syncMode);
        break;
    case Row::kVeloMode: velocityMode = type->normalisedToIndex(x); break;
    case Row::kScale: scale = std::clamp(type->normalisedToIndex(x), 0, 11); break;
    case Row::kRoot: root = std::clamp(type->normalisedToIndex(x), 0, 11); break;
    case Row::kModWheel: modWheelMode = type->normalisedToIndex(x); break;
    case Row::kRestartKey: restartKey = 12 * type->normalisedToIndex(x) - 12; break;
    case Row::kEraseKey: eraseKey = 12 * type->normalisedToIndex(x) - 12; break;
    case Row::kCtrl1Smooth:
    case Row::kCtrl2Smooth: {
        const int which = i - Row::kCtrl1Smooth;
        smoothing[which] = Row::smoothingType().normalisedToPlain(1.0f - x);
        sendFloat(which == 0 ? "SC1s" : "SC2s", smoothing[which]);
        break;
    }
    case Row::kPoly: {
        const int mode = std::clamp(type->normalisedToIndex(x), 0, 2);
        if (mode != polyMode)
            resetPending = true;
        polyMode = mode;
        break;
    }
    case Row::kNumSteps: stepCount = std::clamp(type->normalisedToIndex(x), 1, kSteps); break;
    case Row::kPreset:
        if (x > 0.0f) {
            patternLoaded = true;
            // A selection made while processing (automation) is loaded by the next idle: the
            // audio thread opens no files.
            if (onProcessingThread()) {
                presetLoadPending.store(true, std::memory_order_release);
            } else {
                char name[16];
                type->valueText(name, sizeof name, x);
                loadPattern(name);
            }
        }
        break;
    default:
        if (i >= Row::kStepOn && i < Row::kPreset)
            applyStepParameter(i, x);
        break;
    }
}

void StepSequencerV2::applyStepParameter(int i, float x) noexcept {
    const int s = (i - Row::kStepOn) % kSteps;
    const int field = (i - Row::kStepOn) / kSteps; // 0 on, 1 note 1, 2..4 notes 2..4, 5 velocity, ...
    Step& step = steps[s];
    const xrParameterType* type = table[i].type;
    switch (field) {
    case 0: step.on = x > 0.5f ? 1 : 0; break;
    case 1: step.note[0] = type->normalisedToIndex(x); break;
    case 2:
    case 3:
    case 4: step.note[field - 1] = type->normalisedToIndex(x) - 25; break;
    case 5: step.velocity = static_cast<int>(127.9f * x); break;
    case 6: step.join = x > 0.5f ? 1 : 0; break;
    case 7: step.control1 = x; break;
    case 8: step.control2 = x; break;
    case 9: step.noteMode = std::clamp(type->normalisedToIndex(x), 0, 2); break;
    case 10: step.gateOffset = 2.0f * x - 1.0f; break;
    default: break;
    }
}

bool StepSequencerV2::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id == seqCode("prpr") || id == seqCode("uprp")) {
        loading = id == seqCode("prpr");
        return true;
    }
    switch (id) {
    case kSeqFolderProperty:
        // Texts that do not fit the folder buffer are refused whole (a cut path would name
        // another folder).
        copyBoundedText(folder, kTextCapacity, data, size);
        break;
    case kSeqSaveProperty:
        if (data != nullptr && size == 4) {
            int32_t slot = 0;
            std::memcpy(&slot, data, 4);
            if (slot >= 0 && slot < 8)
                savePattern(slot);
        }
        break;
    case kSeqResetGroupProperty:
        if (data != nullptr && size == 8) {
            int64_t group = 0;
            std::memcpy(&group, data, 8);
            resetGroup(group);
        }
        break;
    case kSeqSubfolderProperty:
        if (size > 0 && size < kSeqSubfolderLimit)
            copyBoundedText(subfolder, kTextCapacity, data, size);
        setParameter(Row::kPreset, values[Row::kPreset]);
        break;
    default: break;
    }
    return Q6MidiPart::setProperty(id, data, size);
}

const void* StepSequencerV2::getProperty(uint64_t id, int64_t& size) {
    if (id == kSeqDisplayedStepProperty) {
        displayedAnswer = gridIsNoteOn || playState == 1 ? displayedStep : -1;
        size = 4;
        return &displayedAnswer;
    }
    return Q6MidiPart::getProperty(id, size);
}

void StepSequencerV2::resetGroup(int64_t group) noexcept {
    static constexpr int kRanges[9][2] = {{24, 200},  {25, 40},   {41, 104},  {121, 136}, {169, 184},
                                          {185, 200}, {105, 120}, {137, 152}, {153, 168}};
    const int g = group >= 1 && group <= 8 ? static_cast<int>(group) : 0;
    for (int i = kRanges[g][0]; i <= kRanges[g][1]; ++i)
        setParameter(i, table[i].defaultValue);
    for (int i = Row::kStepOn; i < Row::kStepOn + kSteps; ++i)
        setParameter(i, 0.0f);
}

// Both the load and the save name the file as folder, one separator, "Step Sequencer/",
// subfolder, name and ".stsq"; the separator is left out when the folder already ends in one.
bool StepSequencerV2::patternPath(char* buffer, int size, const char* name) const noexcept {
    const std::size_t length = std::strlen(folder);
    const char* separator = length > 0 && folder[length - 1] == '/' ? "" : "/";
    const int written = std::snprintf(buffer, static_cast<std::size_t>(size), "%s%sStep Sequencer/%s/%s.stsq", folder,
                                      separator, subfolder, name);
    return written > 0 && written < size;
}

content& StepSequencerV2::patternCache() {
    return patchCacheOrOwn(patch != nullptr ? patch->getContentCache() : nullptr, ownCache);
}

void StepSequencerV2::loadPattern(const char* name) noexcept {
    // Without a folder there are no pattern files (no path is tried).
    if (folder[0] == '\0')
        return;
    const bool wasLoading = loading;
    loading = true;
    char path[2 * kTextCapacity + 64];
    Q6ContentItem* item = nullptr;
    try {
        // Not shared: the lines are applied and the item freed at once. A missing file is told
        // to the cache's listener with its path.
        item = patternPath(path, sizeof path, name) ? patternCache().load(path, false, false) : nullptr;
    } catch (const std::bad_alloc&) {
        item = nullptr;
    }
    if (item != nullptr && item->data != nullptr) {
        // Lines are split at line feeds; a line longer than the buffer keeps its beginning.
        char line[256];
        std::size_t used = 0;
        bool overlong = false;
        auto finishLine = [&]() noexcept {
            line[used] = '\0';
            int index = -1;
            float value = -1.0f;
            if (std::sscanf(line, "Param %d: %f", &index, &value) >= 1 && index >= 0 && value > -1.0f &&
                index <= kSeqLastTableRow - kSeqFirstPatternRow && index + kSeqFirstPatternRow != Row::kPreset)
                setParameter(index + kSeqFirstPatternRow, value);
            used = 0;
            overlong = false;
        };
        for (int k = 0; k < item->size; ++k) {
            if (item->data[k] == '\n')
                finishLine();
            else if (used + 1 < sizeof line && !overlong)
                line[used++] = item->data[k];
            else
                overlong = true;
        }
        if (used > 0)
            finishLine();
    }
    if (item != nullptr)
        item->release();
    loading = wasLoading;
}

// Writes the pattern rows 23..200, one "Param %d: %f" line each counted from 23, to
// "Step Sequencer/<subfolder>/<name>.stsq" in the folder named for writing, then selects the
// slot, which loads it again from the pattern folder. The preset row itself is not written:
// loading it would select (and load) again. A sub-folder that is no plain name, or no folder named
// for writing, writes nothing and says why.
void StepSequencerV2::savePattern(int slot) noexcept {
    char name[16];
    if (saveToFactory)
        std::snprintf(name, sizeof name, "%c", 'A' + slot);
    else
        std::snprintf(name, sizeof name, "User %c", 'A' + slot);
    try {
        std::string relative = "Step Sequencer/";
        if (subfolder[0] != '\0')
            relative += std::string(subfolder) + "/";
        relative += std::string(name) + ".stsq";
        std::string full;
        std::string why;
        if (subfolder[0] != '\0' && !Q6WriteFolder::isPlainName(subfolder))
            why = relative + " leaves the folder for writing; it is not written";
        std::unique_ptr<Q6File> file(why.empty() && Q6WriteFolder::pathFor(relative.c_str(), full, why)
                                         ? Q6File::open(full.c_str(), true)
                                         : nullptr);
        if (!why.empty())
            debugPrintf(0, "StepSequencerV2: the pattern %s", why.c_str());
        else if (file == nullptr)
            debugPrintf(0, "StepSequencerV2: the pattern %s cannot be written", full.c_str());
        char line[64];
        for (int i = kSeqFirstPatternRow; file != nullptr && i <= kSeqLastPatternRow; ++i) {
            const int n = std::snprintf(line, sizeof line, "Param %d: %f\n", i - kSeqFirstPatternRow,
                                        static_cast<double>(values[i]));
            if (n <= 0 || !file->write(line, n))
                break;
        }
    } catch (const std::bad_alloc&) {}
    setParameter(Row::kPreset, static_cast<float>(saveToFactory ? slot + 1 : slot + 9) * 0.0625f);
}

void StepSequencerV2::idle() {
    if (presetLoadPending.exchange(false, std::memory_order_acq_rel) && values[Row::kPreset] > 0.0f) {
        char name[16];
        table[Row::kPreset].type->valueText(name, sizeof name, values[Row::kPreset]);
        loadPattern(name);
    }
    if (connectPending.load(std::memory_order_acquire) || target == nullptr)
        connectTarget();
    Q6MidiPart::idle();
}

void StepSequencerV2::connectTarget() noexcept {
    connectPending.store(false, std::memory_order_release);
    patch = getOwningPatch(parent);
    if (patch == nullptr)
        return;
    xrDSP* candidate = patch->getPart(1);
    if (candidate == nullptr || candidate == this)
        return;
    int64_t size = 0;
    if (candidate->getProperty(seqCode("acct"), size) == nullptr)
        return;
    target = candidate;
    sendFloat("SC1s", smoothing[0]);
    sendFloat("SC2s", smoothing[1]);
}

void StepSequencerV2::sendTarget(const char* code, const void* data, int64_t size) noexcept {
    if (target == nullptr)
        return;
    if (size == 4)
        std::memcpy(&targetPayload[0], data, 4);
    else if (size == 8)
        std::memcpy(targetPayload, data, 8);
    else
        std::memcpy(&legatoPayload, data, 1);
    target->setProperty(seqCode(code), size == 1 ? static_cast<const void*>(&legatoPayload) : targetPayload, size);
}

} // namespace Vantor::Q6Z
