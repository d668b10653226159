#pragma once
// Vantor::Q6Z::Q6Patch: the library's multi-part patch. One processor that holds an ordered tree
// of parts (instruments, MIDI parts, effects and containers, each created by type name), a
// patch-wide voice registry on top of the shared voice pool, the 129-value parameter set, its
// own slot (whose rows hold the base values of its visible parameters), two LFO blocks, key and
// velocity zones, the held-note list and the send and output mixer that writes into the host's
// stream manager. Parts find it through their owner's property 'Q6pp' (getOwningPatch).
//
// Threading: three threads meet here. The editing thread (insert, replace, remove, names and
// every getter of the part list) builds a complete new part array from its own pointer to the
// newest array it published, and publishes it in `pendingParts`; the audio thread (process,
// installParts, registerVoice and unregisterVoice, setPartParameter from automation) installs a
// pending array at the start of its call and moves the previous one to `retiredParts`; the idle
// thread (idle) or the next edit frees the retired array. The three exchanges are atomic;
// nothing is locked. A published array is never changed except for owned flags, which only the
// editing thread reads.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6SmallHelpers.h"
#include "dsp/instruments/midi/HeldNotes.h"
#include "dsp/instruments/mod/ModulatorParams.h"
#include "dsp/instruments/patch/Q6PartArray.h"
#include "dsp/instruments/patch/Q6PartSlot.h"
#include "dsp/instruments/patch/Q6PatchSettings.h"
#include "dsp/instruments/patch/Q6SendAndOutput.h"
#include "dsp/instruments/util/OwnedTexts.h"

#include <atomic>
#include <cstdint>

namespace Vantor::Q6Z {

class content;
class Q6Assignment;
class Q6StreamManager;
class Q6Voice;
class Q6VoiceManager;

class Q6Patch : public xrDSP {
public:
    static constexpr int kAssignmentHeads = 198; // 132 CC, 6 smart knobs, 32 keyswitches, 16 pads, 12 lanes
    static constexpr int kNames = 170;           // 132 CC, 6 smart knobs, 32 keyswitches
    static constexpr int kMuteGroups = 8;
    static constexpr int kTextValues = 9;
    static constexpr int kPartNameChanged = 131; // observer event of setPartName

    Q6Patch(xrDSP_Parent* owner, xrStreamInfo* stream, content* contentCache, Q6VoiceManager* voiceManager,
            Q6StreamManager* streamManager);
    ~Q6Patch() override;

    // 'Q6pp' answers the patch itself (size 8); other properties come with the parameters.
    const void* getProperty(uint64_t id, int64_t& size) override;
    // A module of the newest array has its parameter set through its slot (rows, Mute, Solo).
    void setChildParameter(xrDSP* child, int64_t index, float value) override;
    // Attaches the mixer to the stream manager with a ramp of 32 / rate per sample (at most one
    // block).
    bool prepare(xrStreamInfo* stream) override;
    // Installs a pending part array; nothing else is rendered yet.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // Frees the retired part array and idles the content cache.
    void idle() override;

    // Audio thread: the first step of process, processEvent and update.
    void installParts() noexcept;
    // The array the audio thread renders (audio thread only).
    const Q6PartArray* getInstalledParts() const noexcept { return parts; }

    content* getContentCache() const noexcept { return contentCache; }
    Q6VoiceManager* getVoiceManager() const noexcept { return voiceManager; }
    Q6StreamManager* getStreamContext() const noexcept { return streamManager; }
    xrDSP_Parent* getOwner() const noexcept { return parent; }
    HeldNotes& getHeldNotes() noexcept { return heldNotes; }
    ModulatorParams& getLfo(bool second) noexcept { return second ? lfo2 : lfo1; }
    bool* getEffectsBypassFlag() noexcept { return &bypassEffectsNow; }
    Q6PatchSettings& getSettings() noexcept { return settings; }
    Q6SendAndOutput& getMixer() noexcept { return mixer; }
    Q6PartSlot& getOwnSlot() noexcept { return ownSlot; }

    void setMpeZone(bool upper, int count) noexcept;
    void setMpeBendRange(int semitones) noexcept { mpeBendRange = semitones; }
    int getMpeLowerZone() const noexcept { return mpeLowerZone; }
    int getMpeUpperZone() const noexcept { return mpeUpperZone; }
    int getMpeBendRange() const noexcept { return mpeBendRange; }
    void setStereoSendBus(int bus) noexcept { stereoSendBus = bus; }

    // Voice registry (called by the voice users of the patch's instruments). registerVoice
    // applies the mute-group limit and the patch-wide limit and answers the priority base.
    int registerVoice(Q6Voice* voice, int muteGroup) noexcept;
    void unregisterVoice(Q6Voice* voice) noexcept;
    // The settings the parameters "MaxPoly" (0: no limit), "Priority" and "MuteGroupNPoly" make.
    void setMaxVoices(int value) noexcept { maxVoices = value; }
    void setPriority(int value) noexcept { priority = value; }
    void setMuteGroupVoices(int group, int voices) noexcept;
    int getActiveVoices() const noexcept { return activeVoices; }
    Q6Voice* getVoices() const noexcept { return voices; }

    // Part list (editing thread; the newest array).
    virtual int getPartCount() const noexcept;
    virtual const char* getPartType(int index) const noexcept;
    virtual const char* getPartName(int index) const noexcept;
    virtual void setPartName(int index, const char* text);
    virtual int getPartChildCount(int index) const noexcept;
    virtual void setPartChildCount(int index, int count) noexcept;
    virtual xrDSP* getPart(int index) const noexcept;
    virtual int findPart(const xrDSP* module) const noexcept;
    virtual float getPartParameter(int index, int32_t parameter) const noexcept;
    virtual void setPartParameterByIndex(int index, int32_t parameter, float value) noexcept;
    virtual void setPartParameter(Q6PartSlot* slot, int32_t parameter, float value) noexcept;
    virtual const xrParameterEntry* getPartParameterInfo(int index, int32_t parameter) const noexcept;
    // The list side of inserting, replacing and removing a part. The slot (with its module) passes
    // to the patch; false (the slot left to the caller) for a position outside the list.
    bool insertSlot(int position, Q6PartSlot* slot, const char* name);
    bool replaceSlot(int index, Q6PartSlot* slot);
    virtual bool removePart(int index);
    // Creates a part of a registered type with the patch as its owner and inserts it; false
    // for an unknown type.
    bool insertPart(int position, const char* typeName, const char* name);

private:
    Q6PartSlot* newestSlot(int index) const noexcept;
    void publish(Q6PartArray* array);

    content* contentCache;
    Q6VoiceManager* voiceManager;
    Q6StreamManager* streamManager;
    Q6PartArray* parts = nullptr; // audio thread
    std::atomic<Q6PartArray*> pendingParts{nullptr};
    std::atomic<Q6PartArray*> retiredParts{nullptr};
    Q6PartArray* newestParts = nullptr; // editing thread: the array it published last
    int32_t partCount = 0;
    // The settings that processing, events and the parameters' reactions read (play settings,
    // held notes, channel notes, MPE zones, names, zones, LFOs, text values).
    Q6PatchSettings settings;
    HeldNotes heldNotes;
    int32_t channelNote[128];
    int32_t mpeLowerZone = 0;
    int32_t mpeUpperZone = 0;
    int32_t mpeBendRange = 48;
    Q6Assignment* assignments[kAssignmentHeads] = {};
    DataBlock names[kNames];
    Q6SendAndOutput mixer;
    NoteRangeFade keyZone;
    NoteRangeFade velocityZone;
    ModulatorParams lfo1;
    ModulatorParams lfo2;
    DataBlock textValues[kTextValues];
    bool sfEnabled;
    int32_t priority = 1;
    int32_t activeVoices = 0;
    int32_t maxVoices = 128;
    Q6Voice* voices = nullptr;
    bool bypassEffectsNow = false;
    int32_t stereoSendBus = -1;
    int32_t muteGroupVoices[kMuteGroups] = {1, 1, 1, 1, 1, 1, 1, 1};
    Q6PartSlot ownSlot;
};

// The patch that owns `owner` (its 'Q6pp' property), or null without one.
Q6Patch* getOwningPatch(xrDSP_Parent* owner);

} // namespace Vantor::Q6Z
