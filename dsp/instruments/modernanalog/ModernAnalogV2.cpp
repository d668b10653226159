#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6Effect.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/instruments/modernanalog/ModernAnalogShapeFiles.h"
#include "dsp/instruments/modernanalog/ModernAnalogTypes.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/util/Q6WriteFolder.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

bool modernNear(float a, float b) noexcept { return std::fabs(a - b) < 0.1f; }

// The rate the engine runs at for a host rate: the high rates run at half or a quarter.
float modernEngineRate(float host) noexcept {
    if (modernNear(host, 88200.0f) || modernNear(host, 176400.0f))
        return 44100.0f;
    if (modernNear(host, 96000.0f))
        return 48000.0f;
    return host;
}

// Copies the text of `data` (at most `size` bytes, up to its first NUL) into `out`; false (out
// untouched) when it does not fit with its terminator.
bool modernCopyText(char* out, std::size_t capacity, const void* data, int64_t size) noexcept {
    const char* text = static_cast<const char*>(data);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
    if (length >= capacity)
        return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

} // namespace

ModernAnalogV2::ModernAnalogV2(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    const xrParameterEntry* prototype = modernAnalogPrototypeTable();
    std::copy(prototype, prototype + kRowCount, rows.begin());
    for (SyncLfo& l : lfos)
        l.reset();
    for (CurveModulator& r : randoms)
        r.reset();
    owningPatch = getOwningPatch(parent_);
    setParameterTable(rows.data(), kRowCount, kRowCount);
    attach(owningPatch);
    allocateVoiceStates();
    voiceConfigChanged = false;
    for (auto& buffer : resampleBuffer)
        buffer = std::make_unique<float[]>(kResampleBufferSize);
    prepare(stream_);
}

ModernAnalogV2::~ModernAnalogV2() = default;

bool ModernAnalogV2::prepare(xrStreamInfo* stream_) {
    releaseAllVoices();
    noteStack.clear();
    matrixChangeCount = 0;
    seqLegato = false;
    seqControl[0] = seqControl[1] = seqNote = seqVelocity = seqGate = 0;
    for (auto& buffer : resampleBuffer)
        std::fill(buffer.get(), buffer.get() + 6, 0.0f);
    resamplePhase = 0.0;
    resampleRead = 0;
    resampleCarried = 1;
    sharedCountdown = 1;
    seqCountdown = 32;
    for (int c = 0; c < kControllerCount; ++c)
        controllerTarget[c] = controllerValue[c] = c == kExpression ? 1.0f : 0.0f;
    controllersMoving = false;
    pitchBendSemitones = pitchBendFactor = 0.0f;
    portamentoValue = 0.0f;
    sustainValue = 0.0f;
    sustainPedal.reset();
    polyPressure.fill(0.5f);
    if (stream_ == nullptr)
        return true;
    // Slices of at most this length keep the per-block arrays and the resampler buffers (five
    // history samples and the internal samples of a slice) from being overrun.
    blockLength = std::clamp(stream_->blockSize, 1, kResampleBufferSize - 8);
    const std::size_t block = static_cast<std::size_t>(blockLength);
    for (std::vector<float>& out : randomOutput) {
        if (out.capacity() != block)
            std::vector<float>(block).swap(out);
        out.assign(block, 0.0f);
    }
    hostRate = stream_->sampleRate;
    engineRate = modernEngineRate(hostRate);
    resampled = engineRate != hostRate;
    xrDSP::prepare(stream_);
    inverseRate = 1.0f / engineRate;
    logC4OverRate = std::log(261.62558f / engineRate);
    logC5OverRate = std::log(523.25116f / engineRate);
    log40PiOverRate = std::log(125.66371f / engineRate);
    controlScale = 1.0f / static_cast<float>(kControlPeriod);
    displayInterval = static_cast<int>(engineRate) / 960;
    controlCountdown = 1;
    logTwenty = 2.9957323f;
    smoothingStep = 32.0f * inverseRate;
    if (stream_->blockSize > 0 && 32.0f * static_cast<float>(stream_->blockSize) * inverseRate > 1.0f)
        smoothingStep = 1.0f / static_cast<float>(stream_->blockSize);
    seqSmoothCoef[0] = sequencerCoefficient(seqSmoothHz[0]);
    seqSmoothCoef[1] = sequencerCoefficient(seqSmoothHz[1]);
    const float controlRate = engineRate / static_cast<float>(kControlPeriod);
    for (EnvelopeParams& e : envelopes) {
        e.setSampleRate(controlRate);
        e.setParameter(19, 0.0f);
    }
    bulkUpdate = true;
    for (int i = 0; i < kRowCount; ++i)
        setParameter(i, values[i]);
    bulkUpdate = false;
    // The voices were all dropped above, so re-applying the layout rows has nothing to release.
    // Left set, the flag would make the first block release the voices of notes that arrive
    // between prepare and that block (the constructor prepares too), and forget their keys.
    voiceConfigChanged = false;
    for (int i = 0; i < 3; ++i)
        globalLfo[i].startVoice(lfos[i], true, true, controlRate, 120.0f, 0.0);
    for (int m = 0; m < 2; ++m) {
        globalMod[m].start(&modSettings[m], true, true, controlRate, 120.0f, 0.0);
        globalRandom[m].startVoice(randoms[m], 1, true, controlRate, 120.0f, 0.0f);
    }
    tempo = static_cast<float>(stream_->tempo);
    beatsPerSample = static_cast<float>(stream_->beatsPerSample);
    clickPending = clickHigh = false;
    clickLevel = 0.1f;
    clickTarget = clickAmplitude = clickPhase = 0.0f;
    clickPhaseStep = 1000.0f * inverseRate;
    clickCount = 0;
    clickLength = static_cast<int>(0.05f * engineRate);
    driveCoefficient = 3000.0f * inverseRate;
    highPassSmoothing = onePoleCoefficient(10.0f * inverseRate);
    currentVoice = displayVoice = nullptr;
    displayActive.store(false, std::memory_order_release);
    // The display answers start from nothing: no value of a voice from before the stream
    // restarted is shown until the next display voice writes its own.
    for (std::atomic<float>& answer : display)
        answer.store(0.0f, std::memory_order_relaxed);
    modStepDisplay[0].store(0, std::memory_order_relaxed);
    modStepDisplay[1].store(0, std::memory_order_relaxed);
    lastPitch[0] = lastPitch[1] = lastPitch[2] = 0.0f;
    for (int o = 0; o < 2; ++o) {
        ScopeTrace& trace = scope[o];
        trace.position = 0.0f;
        trace.last = -1;
        // No cycle from before is offered any more, and the set being written starts from
        // zero. The other two sets (and the answer copy) may be in the hands of a query on the
        // editor's thread: clearing them here could race with it, so they are left as they are.
        trace.shared.fetch_and(3, std::memory_order_acq_rel);
        std::fill_n(scopeSets[trace.writeSet] + 400 * o, 400, 0.0f);
    }
    return true;
}

float ModernAnalogV2::sequencerCoefficient(float hz) const noexcept {
    const float h = std::min(0.49f, 32.0f * hz * inverseRate);
    return ((h * h - h) * 17.7f + 6.2831855f) * h;
}

void ModernAnalogV2::update(int flags, double) {
    if (stream == nullptr)
        return;
    if ((flags & 0x20) != 0)
        for (EnvelopeParams& e : envelopes)
            e.setSyncScale(static_cast<float>(2.0 * stream->samplesPerBeat) / engineRate);
    tempo = static_cast<float>(stream->tempo);
    beatsPerSample = static_cast<float>(stream->beatsPerSample);
}

void ModernAnalogV2::idle() {
    if (matrixReapplyPending.exchange(false)) {
        for (int r = 318; r <= 337; ++r)
            setParameter(r, values[r]);
        for (int r = 441; r <= 460; ++r)
            setParameter(r, values[r]);
    }
    // The idle work is this instrument's own: it does not pass idle on to the observer.
    runPendingFileWork();
}

void ModernAnalogV2::requestPreset(int m, float v) noexcept {
    // The preset list follows the bank ("Bank A" names its shapes, other banks letter them); the
    // row answers it, and the option chosen names the file idle reads.
    const xrParameterEntry* row = getParameterInfo(m == 0 ? ModernAnalogRows::kMod1 : ModernAnalogRows::kMod2);
    const int index = row->type->normalisedToIndex(v);
    presetRequest[m].store((index + 1) | (bankA[m] ? 0x100 : 0));
}

void ModernAnalogV2::runPendingFileWork() {
    for (int m = 0; m < 2; ++m) {
        const int32_t preset = presetRequest[m].exchange(0);
        if (preset > 0) {
            int count = 0;
            const xrParameterType* list = modSettings[m].getParameterType(0, (preset & 0x100) != 0);
            const char* const* options = list != nullptr ? list->getOptions(count) : nullptr;
            const int index = (preset & 0xff) - 1;
            // Every option names a file, "Custom" too when a value above 0 rounds to it.
            if (options != nullptr && index >= 0 && index < count)
                loadShapeFile(m, options[index]);
        }
        const int32_t user = userShapeRequest[m].exchange(0);
        if (user > 0)
            prepareShapeFile(m, user - 1);
    }
}

content& ModernAnalogV2::shapeCache() {
    return patchCacheOrOwn(owningPatch != nullptr ? owningPatch->getContentCache() : nullptr, ownCache);
}

// A bank is one plain folder name inside the LFO folder, or none: without a bank the shapes are
// those of the LFO folder itself.
static bool modernBankAllowed(const char* bank) noexcept {
    return bank[0] == '\0' || ModernAnalogShapeFiles::isPlainName(bank);
}

static std::string modernBankFolder(const char* bank) {
    return bank[0] == '\0' ? std::string() : std::string(bank) + "/";
}

bool ModernAnalogV2::loadShapeFile(int modulator, const char* name) {
    if (modulator < 0 || modulator > 1 || contentFolder[0] == '\0' || !ModernAnalogShapeFiles::isPlainName(name) ||
        !modernBankAllowed(bankName[modulator]))
        return false;
    const std::string path =
        std::string(contentFolder) + "/LFO/" + modernBankFolder(bankName[modulator]) + name + ".lfo";
    ModernAnalogShapeFiles::Values shape;
    if (!ModernAnalogShapeFiles::read(shapeCache(), path.c_str(), shape))
        return false;
    const int base = modulator == 0 ? ModernAnalogRows::kMod1 + ModLfoSettings::kNumSteps
                                    : ModernAnalogRows::kMod2 + ModLfoSettings::kNumSteps;
    const bool saved = bulkUpdate;
    bulkUpdate = true;
    for (int n = 0; n < ModernAnalogShapeFiles::kParameterCount; ++n)
        if (shape.present[n])
            setParameter(base + n, shape.value[n]);
    bulkUpdate = saved;
    return true;
}

// A user shape goes to "LFO/<bank>/User <letter>.lfo" in the folder named for writing, never
// below the content folder a document names; without that folder nothing is written (and why is
// said).
bool ModernAnalogV2::prepareShapeFile(int modulator, int user) {
    if (modulator < 0 || modulator > 1 || user < 0 || user > 7 || !modernBankAllowed(bankName[modulator]))
        return false;
    const std::string relative =
        "LFO/" + modernBankFolder(bankName[modulator]) + "User " + static_cast<char>('A' + user) + ".lfo";
    std::string path;
    std::string why;
    if (!Q6WriteFolder::pathFor(relative.c_str(), path, why)) {
        debugPrintf(0, "ModernAnalogV2: the shape %s", why.c_str());
        return false;
    }
    const int base = (modulator == 0 ? ModernAnalogRows::kMod1 : ModernAnalogRows::kMod2) + ModLfoSettings::kNumSteps;
    float shape[ModernAnalogShapeFiles::kParameterCount];
    for (int n = 0; n < ModernAnalogShapeFiles::kParameterCount; ++n)
        shape[n] = values[base + n];
    return ModernAnalogShapeFiles::write(path.c_str(), shape);
}

bool ModernAnalogV2::setProperty(uint64_t id, const void* data, int64_t size) {
    const auto is = [id](const char (&code)[5]) { return id == static_cast<uint64_t>(fourCharCode(code)); };
    if (is("pSeq")) {
        sequencer = static_cast<StepSequencerV2*>(const_cast<void*>(data));
        return false;
    }
    if (is("prpr") || is("uprp")) {
        bulkUpdate = is("prpr");
        return true;
    }
    if (is("klVc")) {
        if (getVoices() != nullptr && getVoiceManager() != nullptr) {
            Q6Voice* victim = getVoiceManager()->findVoiceToSteal(getVoices(), false);
            if (victim != nullptr) {
                float pair[2] = {0.0f, 0.0f};
                stopVoiceWithTail(victim, pair);
                feedTail(10 + tailRingIndex, pair[0], pair[1]);
                tailRingIndex = (tailRingIndex + 1) % 4;
            }
        }
        return false;
    }
    if (data == nullptr)
        return false;
    float f = 0.0f;
    switch (id) {
    case 579:
        // A folder that does not fit the 1024-byte field is refused, not cut.
        if (size > 0 && static_cast<const char*>(data)[0] != '\0')
            modernCopyText(contentFolder, sizeof contentFolder, data, size);
        return false;
    case 580:
    case 581:
        if (size == 4) {
            int32_t user = 0;
            std::memcpy(&user, data, 4);
            if (user >= 0 && user <= 7)
                userShapeRequest[id - 580].store(user + 1);
        }
        return false;
    case 582:
    case 583: {
        const int m = static_cast<int>(id - 582);
        if (size < 0 || size > kBankNameSize - 1)
            return false;
        char text[kBankNameSize] = {};
        if (!modernCopyText(text, sizeof text, data, size))
            return false;
        // A name that would leave the LFO folder is refused; the bank stays as it was.
        if (text[0] != '\0' && !ModernAnalogShapeFiles::isPlainName(text))
            return false;
        std::memcpy(bankName[m], text, sizeof text);
        bankA[m] = std::strcmp(text, "Bank A") == 0;
        const int row = m == 0 ? ModernAnalogRows::kMod1 : ModernAnalogRows::kMod2;
        setParameter(row, values[row]);
        return false;
    }
    default:
        break;
    }
    if (is("Clck") && size == 8) {
        float pair[2];
        std::memcpy(pair, data, 8);
        clickPending = true;
        clickHigh = pair[0] > 0.5f;
        clickLevel = 0.25f * pair[1] * pair[1];
    } else if ((is("SC1s") || is("SC2s")) && size == 4) {
        const int c = is("SC1s") ? 0 : 1;
        std::memcpy(&f, data, 4);
        seqSmoothHz[c] = f;
        seqSmoothCoef[c] = sequencerCoefficient(f);
    } else if (size == 4 && (is("SqC1") || is("SqC2") || is("SqNt") || is("SqVl") || is("SqGt"))) {
        int32_t* target = is("SqC1") ? &seqControl[0]
                          : is("SqC2") ? &seqControl[1]
                          : is("SqNt") ? &seqNote
                          : is("SqVl") ? &seqVelocity
                                       : &seqGate;
        std::memcpy(target, data, 4);
    } else if (is("SqLg") && size == 1) {
        seqLegato = *static_cast<const uint8_t*>(data) != 0;
    }
    return false;
}

const void* ModernAnalogV2::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("acct"))) {
        answerInt = 1;
        size = 4;
        return &answerInt;
    }
    if (id == static_cast<uint64_t>(fourCharCode("crVc"))) {
        answerInt = getNumVoices();
        size = 4;
        return &answerInt;
    }
    if (id >= 1102 && id <= 1174)
        return displayProperty(id, size);
    size = 0;
    return nullptr;
}

void ModernAnalogV2::stopVoiceWithTail(Q6Voice* voice, float* pair) noexcept {
    if (voice == nullptr)
        return;
    if (pair != nullptr) {
        pair[0] = voice->getLastOutputLeft();
        pair[1] = voice->getLastOutputRight();
    }
    // A voice of another user (or one already handed back) is left alone once its outputs were
    // read; only a voice of this list is marked free, unlinked and handed back.
    if (!holds(voice))
        return;
    voice->state = 0;
    Q6VoiceUser::stopVoice(voice, nullptr);
}

void ModernAnalogV2::stopVoice(Q6Voice* voice, float* declick) noexcept { stopVoiceWithTail(voice, declick); }

bool ModernAnalogV2::isDependentParameter(int64_t index) const noexcept {
    return (index >= 8 && index <= 14) || index == 19 || (index >= 26 && index <= 31) || index == 90 ||
           index == 140 || (index >= 141 && index <= 228) || index == 231 || index == 239 || index == 246 ||
           index == 251 || index == 507 || index == 522;
}

const xrParameterEntry* ModernAnalogV2::getParameterInfo(int64_t index) const noexcept {
    namespace R = ModernAnalogRows;
    if (index < 0 || index >= kRowCount)
        return nullptr;
    const ModernAnalogTypes& t = modernAnalogTypes();
    const xrParameterType* type = nullptr;
    const int i = static_cast<int>(index);
    if (i == R::kInitPhase1 || i == R::kInitPhase2) {
        type = settings.oscHasPhase[i == R::kInitPhase1 ? 0 : 1] ? static_cast<const xrParameterType*>(&t.phase)
                                                                   : &t.reserved;
    } else if (i == R::kFilter2DistMode) {
        type = settings.filter2Mode > 9 ? &t.distortionCharacter : &t.distortionMode;
    } else if (i == R::kSpikeEnvTime) {
        type = settings.spikeMode != 0 ? &t.spikePeriods : &t.spikeTime;
    } else if (i >= R::kMod1 && i < R::kMod2 + R::kModBlockSize) {
        const int m = i < R::kMod2 ? 0 : 1;
        const int j = i - (m == 0 ? R::kMod1 : R::kMod2);
        type = modSettings[m].getParameterType(j, j == 0 && bankA[m]);
    } else if ((i >= R::kRand1 && i <= R::kRand1 + 6) || (i >= R::kRand2 && i <= R::kRand2 + 6)) {
        const int g = i < R::kRand2 ? 0 : 1;
        type = randoms[g].getParameterType(i - (g == 0 ? R::kRand1 : R::kRand2));
    } else if (i == R::kLfo1 + 1 || i == R::kLfo2 + 1 || i == R::kVibRate) {
        type = lfos[i == R::kVibRate ? 2 : (i == R::kLfo1 + 1 ? 0 : 1)].getParameterType(SyncLfo::kRate);
    } else if (i == R::kGlideTime) {
        type = settings.glideMode == 2 ? static_cast<const xrParameterType*>(&t.percent)
               : settings.glideByRate  ? static_cast<const xrParameterType*>(&t.glideRate)
                                       : &t.glideTime;
    } else if (i == R::kGlideShape || i == R::kGlideMax || i == R::kGlideTimeMode) {
        const xrParameterType* own = i == R::kGlideShape ? static_cast<const xrParameterType*>(&t.glideShape)
                                     : i == R::kGlideMax ? &t.glideMax
                                                         : &t.glideTimeMode;
        type = settings.glideMode == 2 ? &t.reserved : own;
    }
    if (type != nullptr)
        rows[static_cast<std::size_t>(i)].type = type;
    return &rows[static_cast<std::size_t>(i)];
}

const char* ModernAnalogV2::oscillatorParameterName(int oscillator, int parameter) const noexcept {
    if (oscillator < 0 || oscillator > 1)
        return nullptr;
    return modernAnalogModelParameterName(settings.oscModel[oscillator], parameter);
}

} // namespace Vantor::Q6Z::ModernAnalog
