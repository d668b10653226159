#pragma once
// Vantor::Q6Z::xrDSP: the interface of every library processor, with its owner interface
// xrDSP_Parent, the parameter table row xrParameterEntry and the observer xrObserver.
// Parameters are normalised floats in an array the processor owns, described by one static
// table per class; rows after the first `entryCount` are unlisted but full parameters.
//
// Threading: no locks. process is the real-time entry point (ZORV_NONBLOCKING: the
// RealtimeSanitizer build checks every override); process, setParameter, getParameter, getParameterInfo and getCount
// allocate nothing and run on the audio thread; idle runs on the main thread; prepare runs
// while the processor is not processing. The observer's notify runs on the setting thread.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6Realtime.h"
#include "dsp/core/base/Q6StreamInfo.h"

#include <cstdint>

namespace Vantor::Q6Z {

class xrDSP;

// A four-character code packed big-endian into an int ("butn", "rmet", "KNEE"): the ids of
// properties and the group codes of rows.
constexpr int32_t fourCharCode(const char (&code)[5]) noexcept {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

struct xrParameterEntry {
    const char* id;
    const char* name;
    const xrParameterType* type;
    const char* description;
    int32_t index;
    int32_t group; // 0, a section number, or a code such as fourCharCode("butn") (momentary button)
    float defaultValue;
    int32_t hint;
};

class xrDSP_Parent {
public:
    virtual ~xrDSP_Parent();
    virtual bool setProperty(uint64_t id, const void* data, int64_t size);
    virtual bool hasPropertyChanged(uint64_t id);
    virtual const void* getProperty(uint64_t id, int64_t& size);
    virtual void setChildParameter(xrDSP* child, int64_t index, float value);
    virtual void setChildParameterAlt(xrDSP* child, int64_t index, float value);
};

class xrObserver {
public:
    enum Event { Released = 0, ParameterSet = 1, RowChanged = 3 };
    virtual void notify(xrDSP* source, int event, int64_t index, const void* data, int64_t dataSize,
                        float value) = 0;
    virtual void idle() {}
    virtual ~xrObserver();
};

class xrDSP : public xrDSP_Parent {
public:
    xrDSP(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~xrDSP() override;
    xrDSP(const xrDSP&) = delete;
    xrDSP& operator=(const xrDSP&) = delete;

    // Notifies the observer (event 0, index −1), then deletes the processor.
    virtual void release();
    virtual bool prepare(xrStreamInfo* stream);
    // Bit 0x20 of `flags`: the tempo changed.
    virtual void update(int flags, double value);
    // Status bit 4: clear it and zero the first min(numOutputs, 6) outputs from `offset`.
    virtual void process(float** inputs, float** outputs, int frames, uint64_t* status,
                         int offset) noexcept ZORV_NONBLOCKING;
    virtual void processFrame(float** inputs, float** outputs) noexcept;
    virtual bool processEvent(const void* event);
    virtual bool processEventOnBus(const void* event, int bus);
    virtual void idle();
    virtual int64_t getCount(int selector) const noexcept;
    virtual int findParameter(const char* id, int hint) const noexcept;
    // Indices outside 0..valueCount − 1 and values that are not finite are ignored.
    virtual void setParameter(int64_t index, float value) noexcept;
    virtual int getParameterGroup(int64_t index) const noexcept;
    // 0 for an index outside 0..valueCount − 1.
    virtual float getParameter(int64_t index) const noexcept;
    virtual void loadDefaults() noexcept;
    virtual bool isDependentParameter(int64_t index) const noexcept;
    // Null without a table or for an index outside 0..valueCount − 1.
    virtual const xrParameterEntry* getParameterInfo(int64_t index) const noexcept;
    virtual bool isParameterUnused(int64_t index) const noexcept;
    virtual void setMute(bool muted);

    void setParameterTable(const xrParameterEntry* table, int64_t entryCount, int64_t valueCount);
    void loadDefault(int64_t index) noexcept;
    // Takes ownership; a previous observer is deleted.
    void setObserver(xrObserver* observer);
    xrStreamInfo* getStream() const noexcept { return stream; }
    // The observer, or null (an owner tells a module's observer of changes it makes for it).
    xrObserver* getObserver() const noexcept { return observer; }

protected:
    bool hasParameter(int64_t index) const noexcept { return values != nullptr && index >= 0 && index < valueCount; }
    // The base part of setParameter: stores the value and notifies the observer. False (nothing
    // stored) for an index outside the value array or a value that is not finite; overrides
    // apply a value only when this accepted it.
    bool storeParameter(int64_t index, float value) noexcept;

    xrDSP_Parent* parent;
    xrStreamInfo* stream;
    float* values = nullptr;
    const xrParameterEntry* table = nullptr;
    int64_t entryCount = 0;
    int64_t valueCount = 0;
    xrObserver* observer = nullptr;
};

} // namespace Vantor::Q6Z
