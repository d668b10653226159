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
// thread (idle) or the next edit frees the retired array. The three exchanges are atomic; the
// audio thread takes no lock (the editing and idle threads share one around publishing and the
// idle thread's walks over the newest array). The idle thread resets parts the audio thread has
// faded out; a slot's atomic state keeps the two apart (Q6PartSlot). A published array is never
// changed except for owned flags, which only the editing thread reads.
// Parameters, controllers and smart knobs are set on the thread that feeds them (usually the audio
// thread); assignment chains and names are edited on the editing thread, and the host keeps the
// two apart (it stops controller delivery while editing). getParameterInfo rewrites rows of the
// process-wide table, so one thread (the user interface's) asks at a time.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6SmallHelpers.h"
#include "dsp/parts/midi/HeldNotes.h"
#include "dsp/parts/mod/ModulatorParams.h"
#include "dsp/parts/patch/Q6PartArray.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/parts/patch/Q6PatchSettings.h"
#include "dsp/parts/patch/Q6SendAndOutput.h"
#include "dsp/parts/patch/Q6SfTable.h"
#include "dsp/parts/util/OwnedTexts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vantor::Q6Z {

class content;
struct MidiEventRecord;
class Q6Assignment;
class Q6StreamManager;
class Q6Voice;
class Q6VoiceManager;
class XmlNode;

class Q6Patch : public xrDSP {
public:
    static constexpr int kAssignmentHeads = 198; // 132 CC, 6 smart knobs, 32 keyswitches, 16 pads, 12 lanes
    static constexpr int kCcHeads = 132;         // then the smart knobs' heads
    static constexpr int kAssignmentGroups = 5;  // CC, smart knob, keyswitch, drum pad, lane
    static constexpr int kNames = 170;           // 132 CC, 6 smart knobs, 32 keyswitches
    static constexpr int kMuteGroups = 8;
    static constexpr int kTextValues = 9;
    static constexpr int kPartNameChanged = 131; // observer event of setPartName
    // The most parts a patch holds: more than any patch plays (every part of a document sounds
    // at once), and a document of 100,000 parts took minutes and gigabytes to build. Parts past
    // it (in a document, or inserted) are left out with a level-0 library message.
    static constexpr int kMaxParts = 256;

    Q6Patch(xrDSP_Parent* owner, xrStreamInfo* stream, content* contentCache, Q6VoiceManager* voiceManager,
            Q6StreamManager* streamManager);
    ~Q6Patch() override;

    // Texts and shape records (101-111), the SF table (128), meters and counters (130-137), the
    // patch itself ('Q6pp'), and the forwarded and collected part properties.
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;

    // Parameters: visible rows keep their base value in the own slot's rows, the value array
    // holds the effective value (base plus Relative offsets) and every row drives its setting.
    void setParameter(int64_t index, float value) noexcept override;
    float getParameter(int64_t index) const noexcept override;
    // The table row; the smart-knob rows, the LFO rate rows and the LFO depth rows first get the
    // type that matches the current settings. The rows are process-wide: the answer holds until
    // the next call of any patch, so one thread (the user interface's) asks at a time.
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    // The owner is asked to set a value that differs from the current one (so that it records
    // the change); an equal value is applied directly.
    void changeParameter(int index, float value);
    // The observer hears of the current value again.
    void notifyParameter(int index) noexcept;
    bool isSoloed() const noexcept { return values[1] >= 0.5f; }
    // The audio thread raises the output peaks; meter properties 131 and 132 read and reset them.
    void raiseMeterPeaks(float left, float right, float centre) noexcept;
    // A module of the newest array has its parameter set through its slot (rows, Mute, Solo).
    void setChildParameter(xrDSP* child, int64_t index, float value) override;
    // Prepares the LFOs and every part (each straight to playing or off), sets the switch
    // crossfade to 1/32 s (at most one block) and attaches the mixer to the stream manager.
    bool prepare(xrStreamInfo* stream) override;
    // Renders every top-level part into the patch's working buffers (its outputs, the main mix or
    // a send bus, by render mode), then mixes them into the stream manager and clears them.
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    // Installs a pending part array and passes the update to every part and both LFOs.
    void update(int flags, double value) override;
    // Idle thread: frees the retired part array, resets parts that faded out, idles every part,
    // names a learned controller and idles the content cache.
    void idle() override;
    // Renders one part-list entry with its switching (mute, solo, effect bypass crossfades);
    // MIDI parts call it for their children.
    void renderPart(float** buffers, int frames, uint64_t* flags, int offset,
                    const Q6PartListEntry* entry) noexcept ZORV_NONBLOCKING;
    // Completes the LFO routing of the play settings and hands them to every part ('Q6ps').
    void publishSettings() noexcept;
    // The dry share of a crossfade advances this much per sample.
    float getFadeStep() const noexcept { return fadeStep; }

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

    // Events (audio thread): raw MIDI bytes (status, data 1, data 2), or 0x70 followed by the
    // message and a 14-bit sample offset in bytes 4 and 5. False for a channel message outside
    // the patch's MIDI channel; true otherwise.
    bool processEvent(const void* event) override;
    bool processEventOnBus(const void* event, int bus) override;
    // Faded and resetting parts take no events (the idle thread may be resetting them).
    static bool takesEvents(const Q6PartSlot* slot) noexcept;
    // Passes a note to the children of a MIDI part (muted MIDI children pass it further down).
    void sendNoteToChildren(const Q6PartListEntry* entry, const MidiEventRecord& record) noexcept;
    void sendNoteExpression(int subKind, int note, int32_t offset, float value) noexcept;
    void sendPitchBend(int32_t offset) noexcept;
    void sendNotePitch(int note, int rangeUp, int rangeDown, int32_t offset, float bend) noexcept;
    bool isMpeChannel(int channel) const noexcept;
    bool isMpeMemberChannel(int channel) const noexcept;
    bool isMpeManagerChannel(int channel) const noexcept;
    float getPitchBend() const noexcept { return pitchBend; }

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

    // What the parameters set (read by processing and tests).
    struct PlayState {
        bool silenced = false;
        bool soloExempt = false;
        bool sendAssignedControllersToParts = false;
        bool prepared = false;
        bool partSoloed = false;
        int32_t renderMode = 0;
        int32_t midiChannel = 0;
        int32_t midiBus = 0;
        int32_t transpose = 0;
        float pitchOffset = 0.0f;
        int32_t bendRanges[2] = {2, 2}; // up, down
        float auxGainTarget = 0.0f;
        int32_t smartKnobDisplay[6] = {1, 1, 1, 1, 1, 1}; // "Percent" until the parameters are applied
        int32_t eventCount = 0;
        int32_t lastController = -1; // none yet
        float lastControllerValue = 0.0f;
        int32_t controllerCount = 0;
    };
    const PlayState& getPlayState() const noexcept { return play; }
    const NoteRangeFade& getKeyZone() const noexcept { return keyZone; }
    const NoteRangeFade& getVelocityZone() const noexcept { return velocityZone; }
    int getMaxVoices() const noexcept { return maxVoices; }
    int getPriority() const noexcept { return priority; }
    int getMuteGroupVoices(int group) const noexcept { return muteGroupVoices[group]; }
    bool isBypassingEffects() const noexcept { return bypassEffectsNow; }
    // Assignments (editing thread; controllerChanged and smart knobs on the thread that delivers
    // controllers and parameters, which the host keeps apart from edits). Groups: 0 controllers
    // (132), 1 smart knobs (6), 2 keyswitches (32), 3 drum pads (16), 4 automation lanes (12).
    Q6Assignment** getAssignmentLists(int group, int& count) noexcept;
    Q6Assignment* getAssignment(int group, int index) const noexcept;
    static Q6Assignment* nextAssignment(const Q6Assignment* assignment) noexcept;
    // Part -1 is the patch itself. Answers the new assignment, or null when nothing was added.
    Q6Assignment* addAssignment(int group, int index, int part, int32_t destination, int32_t mode, float minimum,
                                float maximum, Q6Assignment* replaced);
    void removeAssignment(int group, int index, Q6Assignment* assignment);
    // Appends to a chain; a Relative assignment is linked to its row. False (the assignment
    // deleted) for a Relative assignment aimed at a value without a row.
    bool insertAssignment(Q6Assignment*& head, Q6Assignment* assignment) noexcept;
    bool attachRelativeAssignment(Q6Assignment* assignment) noexcept;
    Q6Assignment* detachRelativeAssignment(Q6Assignment* assignment) noexcept;
    void setAssignmentMode(Q6Assignment* assignment, int32_t mode) noexcept;
    void applyAssignments(Q6Assignment* chain, float value) noexcept;
    // Controller c (0..131) at `value`; completes a pending learn first. True when consumed.
    bool controllerChanged(int c, float value);
    void startLearn(int part, int32_t destination, bool replace, bool removeDuplicates, float minimum, float maximum);
    bool isLearnPending(bool keep);
    int getLearnedController() const noexcept { return learnedController; }
    const char* getName(int group, int index) const noexcept;
    void setName(int group, int index, const char* text);
    // Before a part is replaced or removed: every assignment aimed at its module goes.
    void removePartAssignments(int index);
    int32_t findPartParameter(const xrDSP* module, const char* text) const noexcept;
    xrDSP* findPartByName(const char* text) const noexcept;

    // Records the SF values of every part (after a full load and after inserting a part).
    void buildSfTable();
    const Q6SfTable& getSfTable() const noexcept { return sfTable; }

    // XML state (editing thread). getState writes the patch document; the text stays owned by
    // the patch until the next call. setState reads one: a full load (the parts, their values
    // and assignments, the patch's values, assignments and names) only into a patch without
    // parts; a parameters-only load keeps the parts and the eight mixer and routing values and
    // resets the patch's other values 0..81 before reading the document's own values.
    const char* getState(int64_t& size);
    bool setState(const void* data, int64_t size, bool parametersOnly, bool withoutAssignments);
    // The single-part document of part `index` (new[]; the caller deletes it), null for no part.
    char* getPartState(int index, int64_t& size, bool writeAll);
    // Reads a part document of the part's own type into it (defaults first); with `rename` its
    // "Name" renames the part.
    bool setPartState(int index, const void* data, int64_t size, bool rename, bool withAssignments);
    // Only the values a part document names; no defaults, no assignments.
    bool applyPartParameters(int index, const void* data, int64_t size);
    // A new part made from a part document, inserted at `position` or put in place of part
    // `index`. With `keep` its assignments are read as saved; without, every one but the first
    // of its controller is made inactive.
    bool insertPart(int position, const void* data, int64_t size, bool keep);
    bool replacePart(int index, const void* data, int64_t size, bool keep);
    // The name stored for a source (no default text for smart knobs), or null.
    const char* getStoredName(int group, int index) const noexcept;

private:
    void applyParameter(int index, float v) noexcept;
    const xrParameterType& smartKnobType(int k) const noexcept;
    void sendToTopLevel(const MidiEventRecord& record) noexcept;
    void sendToListeningParts(const MidiEventRecord& record) noexcept;
    void noteOn(int channel, int note, int velocity, int32_t offset) noexcept;
    Q6PartSlot* destinationSlot(int part) noexcept;
    static Q6PartSlot::ParameterRow* relativeRowOf(const Q6Assignment* assignment) noexcept;
    void reapplyRow(Q6PartSlot* slot, int32_t destination) noexcept;
    float partValue(const Q6PartSlot* slot, int32_t destination) const noexcept;
    // Adding tells the patch's observer first, removing the destination module's first.
    void notifyAssignment(int group, const Q6PartSlot* slot, int32_t destination, int added,
                          bool patchFirst) noexcept;
    void clearCurrentKeyswitchWhenUnused() noexcept;
    // idle: names the controller a learn completed on.
    void nameLearnedController();
    void applyLevel() noexcept;
    void applySilence() noexcept;
    void applyLfoDepth(bool second) noexcept;
    void applySfValue(int j, float v) noexcept;
    float meterReading(float peak) const noexcept;
    Q6PartSlot* newestSlot(int index) const noexcept;
    void publish(Q6PartArray* array);
    // XML state helpers (Q6PatchXmlLoad.cpp, Q6PatchXmlParts.cpp).
    bool readParameterNode(Q6PartSlot* slot, const XmlNode* node, int& hint);
    // Reads the typed value elements from `firstNode` on again while the module holds other
    // values than they say (values whose reading depends on values after them).
    void settleParameterNodes(Q6PartSlot* slot, const XmlNode* firstNode);
    void readAssignment(const XmlNode* node, Q6PartSlot* slot, bool merge);
    void readPartElement(const XmlNode* element, Q6PartArray& array, int& filled, bool withoutAssignments);
    void readSystemElement(const XmlNode* element);
    void applyPartBody(const XmlNode* root, Q6PartSlot* slot, bool keep, bool withAssignments);
    Q6PartSlot* createSlotFromDocument(const char* typeName);
    // False, with a message naming `typeName`, when the patch already holds kMaxParts parts.
    bool roomForPart(const char* typeName) const;
    void setSlotValue(Q6PartSlot* slot, int32_t index, float value) noexcept;
    void stepCrossfade(Q6PartSlot* slot, float** buffers, int frames, uint64_t* flags, int offset, bool out) noexcept;
    // renderPart's work on buffers as they are (an instrument after another gets them cleared
    // from renderPart, and what the parts above left is added back after it).
    void renderPartInPlace(float** buffers, int frames, uint64_t* flags, int offset,
                           const Q6PartListEntry* entry) noexcept;
    float** workingBuffers(float** outputs, int frames, uint64_t& flags) noexcept;
    void resetFadedParts();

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
    Q6Assignment* pendingLearn = nullptr;
    int32_t learnedController = 0; // controller + 1 of a completed learn, 0 when none
    float pitchBend = 0.0f;
    bool learnReplaces = true;
    bool learnRemovesDuplicates = false;
    bool ownRowsBuilt = false; // getParameter reads the own slot's rows once they exist
    PlayState play;
    Q6SfTable sfTable;
    float meterPeaks[3] = {}; // left, right, centre
    float meterOut[2] = {};
    int32_t voiceCountsOut[2] = {};
    std::unique_ptr<char[]> stateText; // the last getState document
    // Processing (audio thread unless noted).
    bool bypassEffects = false; // the "BypassEffects" setting; bypassEffectsNow follows it each block
    bool partSoloSeen = false;
    float auxGain = 0.0f;
    float fadeStep = 32.0f / 44100.0f;
    // What the parts above an instrument left, kept while it renders into cleared buffers
    // (Q6StreamManager::kChannels channels of the prepared block size; sized in prepare).
    std::vector<float> stackedAbove;
    int stackedAboveFrames = 0;
    std::atomic<bool> fadeFinished{false}; // set by the audio thread, taken by the idle thread
    // Keeps the idle thread's walks over the newest array apart from the editing thread's
    // publishing (which frees retired arrays); neither is the audio thread.
    std::mutex idleWalkLock;
};

// The patch that owns `owner` (its 'Q6pp' property), or null without one.
Q6Patch* getOwningPatch(xrDSP_Parent* owner);

} // namespace Vantor::Q6Z
