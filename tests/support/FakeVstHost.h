#pragma once
// A fake VST 2.4 host for tests of effects: hands out a host callback, records every request the
// effect sends through it and answers the common ones from configurable values (sample rate,
// block size, time information, capabilities, host strings, vendor requests).
//
// Only one fake host is active at a time: constructing one makes it the host that the callback
// reaches (when it goes, the newest host still alive takes over, whatever order the hosts go
// in), so an effect may call back during its own construction, before any AEffect address is
// known to the test.
//
// Requests the engine makes at every block are not all recorded, so that a render that counts
// its allocations counts none of the host's: the process level never, the time info only an
// effect's first request.
//
// Threading: the answers are configured on the test thread before the effect runs; requests may
// then come from any thread (an audio thread of the test included): the records are guarded by a
// mutex and copied out by the accessors.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/core/vst/Vst24.h"

namespace zorv::test {

class FakeVstHost {
public:
    struct Call {
        AEffect* effect = nullptr;
        VstInt32 opcode = 0;
        VstInt32 index = 0;
        VstIntPtr value = 0;
        void* ptr = nullptr;
        float opt = 0.0f;
        std::string text;  // the capability text of audioMasterCanDo, else empty
    };

    // One event received through audioMasterProcessEvents, copied.
    struct ReceivedEvent {
        VstInt32 type = 0;
        VstInt32 deltaFrames = 0;
        VstInt32 flags = 0;
        std::vector<uint8_t> bytes;  // the 4 MIDI bytes, or the system-exclusive dump
    };

    FakeVstHost();
    ~FakeVstHost();
    FakeVstHost(const FakeVstHost&) = delete;
    FakeVstHost& operator=(const FakeVstHost&) = delete;

    // The callback to hand to an effect; it reaches the active fake host (0 when there is none).
    static audioMasterCallback callback();

    // ---- Answers (configure before the effect runs) -----------------------------------------
    double sampleRate = 44100.0;  // audioMasterGetSampleRate answers it truncated to an integer
    VstInt32 blockSize = 512;     // audioMasterGetBlockSize
    bool hasTimeInfo = true;      // audioMasterGetTime answers &timeInfo, else 0
    VstTimeInfo timeInfo{};       // tempo 120, 4/4, the sample rate; tempo/time-signature/ppq valid
    std::map<std::string, VstIntPtr> canDoAnswers;  // audioMasterCanDo; other texts answer 0
    std::string vendorString = "Zorv Test Host";
    std::string productString = "Zorv Test Host";
    // Bytes written for the two strings before the NUL; a value above 63 imitates a host that
    // ignores the interface's limit.
    size_t stringLimit = kVstMaxVendorStrLen - 1;
    VstInt32 vendorVersion = 257;
    // audioMasterVendorSpecific; without a handler the request answers 0.
    std::function<VstIntPtr(VstInt32 index, VstIntPtr value, void* ptr, float opt)> onVendorSpecific;
    // Fixed answers by opcode; they win over everything above (the request is still recorded and,
    // for audioMasterProcessEvents, its events copied).
    std::map<VstInt32, VstIntPtr> fixedAnswers;

    // ---- Records (every request but audioMasterGetCurrentProcessLevel, asked every block) ----
    std::vector<Call> calls() const;
    std::vector<Call> callsOf(VstInt32 opcode) const;
    size_t count(VstInt32 opcode) const;
    std::vector<ReceivedEvent> receivedEvents() const;
    void clear();

private:
    static VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);
    VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);
    void copyString(const std::string& text, void* ptr) const;

    mutable std::mutex mutex;
    std::vector<Call> recorded;
    // The effects whose time-info request is recorded (their later ones are not).
    std::set<AEffect*> timeRequests;
    std::vector<ReceivedEvent> events;
};

} // namespace zorv::test
