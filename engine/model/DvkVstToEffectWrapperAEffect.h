#pragma once
// Dvk::WrappedAEffect: a hosted effect for Dvk::DvkVstToEffectWrapper made from a VST 2.4 effect
// record (AEffect) reached through its dispatcher and function pointers.
//
// - It owns the effect: it opens it when made and closes it (effClose, after which the effect
//   deletes itself) when destroyed.
// - Parameter defaults are the values the effect reports right after it was opened (the
//   interface has no request for defaults).
// - Display texts: the effect can only show its current value, so a value other than the
//   current one is shown in the framework's generic form ("<percent> %"); asking the effect
//   to take the value for a moment would race with the audio thread.
// - Chunk text: the effect's bank chunk (effGetChunk index 0) in base64, for effects that keep
//   their state in chunks (effFlagsProgramChunks); other effects answer "" and ignore a chunk
//   (their parameter values live in the module's parameters). Text that decodes to nothing is
//   ignored.
// - Text requests get a buffer of kTextBufferSize zeroed bytes, well above the interface's
//   limits, and the answer is cut at the buffer's end.
//
// Threading: getNumOutputs, getParameter, setParameter, processEvents and processReplacing run
// on the audio thread (no allocation, no lock of ours); the rest on the main thread. The effect
// must allow the same split, as every VST 2.4 effect must.

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkVstToEffectWrapper.h"
#include "framework/core/vst/Vst24.h"

namespace Dvk {

class WrappedAEffect : public IWrappedPlugin {
public:
    static constexpr size_t kTextBufferSize = 256;
    // Chunks larger than this are treated as damaged.
    static constexpr VstIntPtr kMaxChunkSize = VstIntPtr{1} << 28;

    // Opens `effect` (effOpen, then sample rate and block size) and keeps `description` as its
    // description. None, with the reason in `error`, for a record that cannot be hosted: null,
    // without the 'VstP' magic, without dispatcher, processReplacing, getParameter or
    // setParameter, with more than two inputs, or with other than one or two outputs. A refused
    // record with the magic and a dispatcher is closed (effClose).
    static std::unique_ptr<WrappedAEffect> create(AEffect* effect, picojson::value description,
                                                  float sampleRate, int32_t maxBlockSize, std::string& error);
    ~WrappedAEffect() override;
    WrappedAEffect(const WrappedAEffect&) = delete;
    WrappedAEffect& operator=(const WrappedAEffect&) = delete;

    // A host callback for effects made for the wrapper: answers the interface version to
    // audioMasterVersion and 0 to everything else.
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);

    int32_t getNumOutputs() const noexcept override;
    int32_t getNumParameters() const override;
    float getParameterDefault(int32_t index) const override;
    std::string getParameterName(int32_t index) const override;
    std::string getParameterDisplay(int32_t index, float value) const override;
    void setChunk(const std::string& text) override;
    std::string getChunk() override;
    picojson::value getDescription() const override { return description; }
    void resume() override;
    void suspend() override;
    float getParameter(int32_t index) const noexcept override;
    void setParameter(int32_t index, float value) noexcept override;
    void processEvents(VstEvents* events) noexcept override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) noexcept override;

    AEffect* getEffect() const noexcept { return effect; }

private:
    WrappedAEffect(AEffect* effect, picojson::value description);

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const noexcept;
    std::string textRequest(VstInt32 opcode, int32_t index) const;
    bool validIndex(int32_t index) const noexcept { return index >= 0 && index < effect->numParams; }

    AEffect* effect;
    picojson::value description;
    std::vector<float> defaults;
    bool resumed = false;
};

} // namespace Dvk
