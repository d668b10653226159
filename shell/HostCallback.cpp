/*
 * Answers the requests a VST 2 effect makes of its host and keeps the VstTimeInfo an effect reads
 * for transport and tempo. A request goes to the DVKVSTPluginInstance whose address the effect
 * carries, or gets a fixed answer when there is none. fillTimeInfo loads a play head position into
 * the struct and advanceTimeInfo moves it on by a number of frames. Both work on what the struct
 * already holds, so the same one has to be passed from call to call.
 */
#include "shell/HostCallback.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>

#include "shell/DVKVSTPluginInstance.h"
#include "shell/HostText.h"

namespace zorv::juce_host {

// Counts the ScopedEffectCallNesting objects alive on the message thread; scopes on other threads
// leave it alone.
std::atomic<int32_t> effectCallNesting{0};
std::atomic<int32_t> currentShellId{0};

namespace {

// Looks the manager up without creating it, so asking has no side effect; with no manager the
// answer is false.
bool onMessageThread() {
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

constexpr const char* kHostCapabilities[] = {"supplyIdle",          "sendVstEvents", "sendVstMidiEvent",
                                             "sendVstTimeInfo",     "receiveVstEvents",
                                             "receiveVstMidiEvent", "supportShell",  "sizeWindow",
                                             "shellCategory"};

} // namespace

// The thread test is made once and kept in `raised`, so the destructor takes back exactly what was
// added here.
ScopedEffectCallNesting::ScopedEffectCallNesting() : raised(onMessageThread()) {
    if (raised)
        ++effectCallNesting;
}

ScopedEffectCallNesting::~ScopedEffectCallNesting() {
    if (raised)
        --effectCallNesting;
}

juce::String hostName() {
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return "Juce VST Host";
}

// The match is exact and case-sensitive; null or an unlisted text gives 0.
VstIntPtr hostCanDo(const char* text) {
    if (text == nullptr)
        return 0;
    for (const char* capability : kHostCapabilities)
        if (std::strcmp(text, capability) == 0)
            return 1;
    return 0;
}

VstIntPtr copyHostName(void* ptr) {
    if (ptr != nullptr)
        copyUtf8Bounded(static_cast<char*>(ptr), kVstMaxVendorStrLen, hostName().toStdString());
    return 1;
}

// `resvd2` holds the owning instance's address as an integer. While it is 0, or the effect pointer
// is null, no instance can be asked, so the constants below answer.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (effect != nullptr && effect->resvd2 != 0) {
        auto* instance = reinterpret_cast<DVKVSTPluginInstance*>(effect->resvd2);
        return instance->handleHostRequest(opcode, index, value, ptr, opt);
    }
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterCurrentId: return currentShellId.load();
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 512;
    case audioMasterGetAutomationState: return 1;
    case audioMasterGetVendorString:
    case audioMasterGetProductString: return copyHostName(ptr);
    case audioMasterGetVendorVersion: return 257;
    case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
    default: return 0;
    }
}

// Pull-down is the rate divided by 1.001, so 30 becomes 29.97. Drop-frame is told apart at base
// rate 30 only.
VstInt32 smpteFrameRateFor(const juce::AudioPlayHead::FrameRate& rate) noexcept {
    const bool pullDown = rate.isPullDown();
    switch (rate.getBaseRate()) {
    case 24: return pullDown ? kVstSmpte239fps : kVstSmpte24fps;
    case 25: return pullDown ? kVstSmpte249fps : kVstSmpte25fps;
    case 30:
        if (pullDown)
            return rate.isDrop() ? kVstSmpte2997dfps : kVstSmpte2997fps;
        return rate.isDrop() ? kVstSmpte30dfps : kVstSmpte30fps;
    case 60: return pullDown ? kVstSmpte599fps : kVstSmpte60fps;
    default: return 0;
    }
}

namespace {

void setFlag(VstTimeInfo& info, VstInt32 flag, bool on) noexcept {
    info.flags = on ? (info.flags | flag) : (info.flags & ~flag);
}

} // namespace

// A value the play head lacks keeps its old number and loses its valid flag. Without any position
// only `nanoSeconds` changes.
void fillTimeInfo(VstTimeInfo& info, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                  uint32_t microseconds) noexcept {
    if (position.hasValue()) {
        const auto& p = *position;
        if (const auto samples = p.getTimeInSamples())
            info.samplePos = static_cast<double>(*samples);

        const auto signature = p.getTimeSignature();
        if (signature) {
            info.timeSigNumerator = signature->numerator;
            info.timeSigDenominator = signature->denominator;
        }
        setFlag(info, kVstTimeSigValid, signature.hasValue());

        const auto ppq = p.getPpqPosition();
        if (ppq)
            info.ppqPos = *ppq;
        setFlag(info, kVstPpqPosValid, ppq.hasValue());

        const auto barStart = p.getPpqPositionOfLastBarStart();
        if (barStart)
            info.barStartPos = *barStart;
        setFlag(info, kVstBarsValid, barStart.hasValue());

        setFlag(info, kVstNanosValid, p.getHostTimeNs().hasValue());

        const auto bpm = p.getBpm();
        if (bpm)
            info.tempo = *bpm;
        setFlag(info, kVstTempoValid, bpm.hasValue());

        const auto frameRate = p.getFrameRate();
        info.smpteFrameRate = frameRate ? smpteFrameRateFor(*frameRate) : 0;
        setFlag(info, kVstSmpteValid, frameRate.hasValue());
        double framesPerSecond = 0.0;
        if (frameRate) {
            framesPerSecond = frameRate->getBaseRate();
            if (frameRate->isPullDown())
                framesPerSecond /= 1.001;
        }
        const double seconds = p.getTimeInSeconds().orFallback(0.0);
        // The offset counts eightieths of a frame, rounded by the added 0.5: 25 fps at 2 s gives
        // 25 * 2 * 80 = 4000. A missing time counts as 0 s.
        info.smpteOffset = static_cast<VstInt32>(framesPerSecond * seconds * 80.0 + 0.5);

        const auto loop = p.getLoopPoints();
        if (loop) {
            info.cycleStartPos = loop->ppqStart;
            info.cycleEndPos = loop->ppqEnd;
        }
        setFlag(info, kVstCyclePosValid, loop.hasValue());

        const VstInt32 transportBits = kVstTransportPlaying | kVstTransportRecording;
        const VstInt32 newBits = (p.getIsPlaying() ? kVstTransportPlaying : 0) |
                                 (p.getIsRecording() ? kVstTransportRecording : 0);
        // The flags still hold the previous transport state, so they must not be cleared before
        // this comparison. Going from stopped to playing sets kVstTransportChanged; the next fill
        // with the same state clears it.
        if ((info.flags & transportBits) != newBits) {
            info.flags = (info.flags & ~transportBits) | newBits | kVstTransportChanged;
        } else {
            info.flags &= ~kVstTransportChanged;
        }
        setFlag(info, kVstTransportCycleActive, p.getIsLooping());
    }
    info.nanoSeconds = static_cast<double>(microseconds) * 1000.0;
}

void advanceTimeInfo(VstTimeInfo& info, int frames, double sampleRate) noexcept {
    info.samplePos += static_cast<double>(frames);
    const VstInt32 musical = kVstPpqPosValid | kVstTempoValid;
    // The musical position moves only when both it and the tempo are valid: 480 frames at 48000 Hz
    // and 120 bpm add 0.01 * 120 / 60 = 0.02 quarter notes.
    if ((info.flags & musical) == musical && sampleRate > 0.0)
        info.ppqPos += static_cast<double>(frames) / sampleRate * info.tempo / 60.0;
    info.flags &= ~kVstTransportChanged;
}

uint32_t microsecondCounter() noexcept {
    const double perTick = 1.0e6 / static_cast<double>(juce::Time::getHighResolutionTicksPerSecond());
    // Going through 64 bits makes the counter wrap at 2^32 microseconds, about 71.6 minutes;
    // converting an oversized double straight to 32 bits would be undefined.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(juce::Time::getHighResolutionTicks()) * perTick));
}

} // namespace zorv::juce_host
