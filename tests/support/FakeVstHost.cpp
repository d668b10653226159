#include "tests/support/FakeVstHost.h"
#include "framework/core/Realtime.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace zorv::test {

namespace {
std::atomic<FakeVstHost*> activeHost{nullptr};
// Every host alive, oldest first. (Restoring the host that was active at construction left a
// destroyed host active when hosts went in another order than the reverse of their making, as
// a test's vector of rigs does: a later engine's callback then reached freed memory.)
std::mutex liveHostsMutex;
std::vector<FakeVstHost*> liveHosts;
}

FakeVstHost::FakeVstHost() {
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid;
    const std::lock_guard<std::mutex> lock(liveHostsMutex);
    liveHosts.push_back(this);
    activeHost.store(this);
}

FakeVstHost::~FakeVstHost() {
    const std::lock_guard<std::mutex> lock(liveHostsMutex);
    liveHosts.erase(std::remove(liveHosts.begin(), liveHosts.end(), this), liveHosts.end());
    activeHost.store(liveHosts.empty() ? nullptr : liveHosts.back());
}

audioMasterCallback FakeVstHost::callback() {
    return &FakeVstHost::dispatch;
}

VstIntPtr FakeVstHost::dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt) {
    FakeVstHost* host = activeHost.load();
    if (host == nullptr)
        return 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

VstIntPtr FakeVstHost::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt) {
    // The fake host records every request (allocating, under its mutex), also those made from
    // the engine's processing; the engine's own work stays checked.
    const Halvern::RealtimeCheckPause hostSide;
    // The process level is asked at the start of every block: answered without a record, so a
    // whole-engine render that counts its allocations counts none of the host's.
    if (opcode == audioMasterGetCurrentProcessLevel) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto fixed = fixedAnswers.find(opcode);
        return fixed != fixedAnswers.end() ? fixed->second : 0;
    }
    // The engine asks for the time info at every block: after an effect's first request is
    // recorded, its later ones are answered without a record, for the same reason.
    if (opcode == audioMasterGetTime) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!timeRequests.insert(effect).second) {
            const auto fixed = fixedAnswers.find(opcode);
            if (fixed != fixedAnswers.end())
                return fixed->second;
            return hasTimeInfo ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
        }
    }
    Call call{effect, opcode, index, value, ptr, opt, {}};
    if (opcode == audioMasterCanDo && ptr != nullptr)
        call.text = static_cast<const char*>(ptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back(call);
        if (opcode == audioMasterProcessEvents && ptr != nullptr) {
            const auto* list = static_cast<const VstEvents*>(ptr);
            for (VstInt32 i = 0; i < list->numEvents; ++i) {
                const VstEvent* event = vstEventSlots(const_cast<VstEvents*>(list))[i];
                if (event == nullptr)
                    continue;
                ReceivedEvent copy;
                copy.type = event->type;
                copy.deltaFrames = event->deltaFrames;
                copy.flags = event->flags;
                if (event->type == kVstMidiType) {
                    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                    copy.bytes.assign(midi->midiData, midi->midiData + 4);
                } else if (event->type == kVstSysExType) {
                    const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
                    if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0)
                        copy.bytes.assign(sysex->sysexDump, sysex->sysexDump + sysex->dumpBytes);
                }
                events.push_back(std::move(copy));
            }
        }
    }

    const auto fixed = fixedAnswers.find(opcode);
    if (fixed != fixedAnswers.end())
        return fixed->second;

    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        return hasTimeInfo ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
    case audioMasterSizeWindow:
        return 1;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetVendorString:
        copyString(vendorString, ptr);
        return 1;
    case audioMasterGetProductString:
        copyString(productString, ptr);
        return 1;
    case audioMasterGetVendorVersion:
        return vendorVersion;
    case audioMasterVendorSpecific:
        return onVendorSpecific ? onVendorSpecific(index, value, ptr, opt) : 0;
    case audioMasterCanDo: {
        const auto found = canDoAnswers.find(call.text);
        return found != canDoAnswers.end() ? found->second : 0;
    }
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    default:
        return 0;
    }
}

void FakeVstHost::copyString(const std::string& text, void* ptr) const {
    if (ptr == nullptr)
        return;
    const size_t n = text.size() < stringLimit ? text.size() : stringLimit;
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

std::vector<FakeVstHost::Call> FakeVstHost::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

std::vector<FakeVstHost::Call> FakeVstHost::callsOf(VstInt32 opcode) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> result;
    for (const Call& call : recorded)
        if (call.opcode == opcode)
            result.push_back(call);
    return result;
}

size_t FakeVstHost::count(VstInt32 opcode) const {
    return callsOf(opcode).size();
}

std::vector<FakeVstHost::ReceivedEvent> FakeVstHost::receivedEvents() const {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

void FakeVstHost::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
    timeRequests.clear();
    events.clear();
}

} // namespace zorv::test
