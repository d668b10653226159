#pragma once
// The product's description: identity and fixed behaviour read from "pluginDescription.json"
// at the top of the data pack (VST 2.4 id and names, channel counts, capabilities, editor size,
// meters, pitch-bend ranges, control rates, level scalings, script and compression switches).
//
// `PluginDescription` is the interface the plug-in object and the engine ask; every getter has
// a fixed default for a missing key. `JsonPluginDescription` answers from one JSON object.
//
// Kinds: integer getters take an integer member, or a number member truncated toward zero;
// real getters take either numeric kind; boolean and string getters take only their own kind;
// anything else counts as a missing key. Exception: "midiNoteDisplayOffset", "pitchBendRangeUp"
// and "pitchBendRangeDown" count as present only when they hold an integer. A "canDo" that is
// not an array gives the default list; its non-string elements are skipped. "vuMeters" elements
// that are not objects with string "name" and "target" are skipped.
//
// Threading: filled once on the thread that builds the product, then only read; the getters
// take no lock and may be called from any thread (the audio thread included: none of the
// scalar getters allocate; the list and string getters do and are not for the audio thread).

#include <picojson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/JsonSerializable.h"

namespace Halvern {

struct VuMeterDescription {
    std::string name;
    std::string target;
    int32_t channel = 0;
};

class PluginDescription {
public:
    virtual ~PluginDescription() = default;

    virtual std::vector<std::string> getCanDo() const = 0;
    virtual std::string getVstId() const = 0;
    virtual bool isSynth() const = 0;
    virtual std::string getName() const = 0;
    virtual std::string getProductName() const = 0;
    virtual std::string getVendorName() const = 0;
    virtual int32_t getVendorVersion() const = 0;
    virtual int32_t getPatchFormatVersion() const = 0;
    virtual int32_t getNumInputs() const = 0;
    virtual int32_t getNumOutputs() const = 0;
    virtual std::string getOutputName(int32_t index) const = 0;
    virtual std::string getInputName(int32_t index) const = 0;
    virtual int32_t getNumPrograms() const = 0;
    virtual bool hasMidiOut() const = 0;
    virtual int32_t getPluginCategory() const = 0;
    virtual int32_t getTailSize() const = 0;
    virtual int32_t getInitialDelay() const = 0;
    virtual bool hasInputVu() const = 0;
    virtual bool hasOutputVu() const = 0;
    virtual int32_t getVuMeterRefreshMs() const { return 50; }
    virtual int32_t getVuMeterPeakHoldMs() const { return 1000; }
    virtual bool isVuMeterDbMode() const { return false; }
    virtual float getVuMeterDbMin() const { return -96.0f; }
    virtual float getVuMeterDbMax() const { return 0.0f; }
    virtual std::vector<VuMeterDescription> getVuMeters() const { return {}; }
    virtual int32_t getControlRate() const = 0;
    virtual int32_t getNumDecimators() const { return 0; }
    virtual int32_t getEditorWidth() const = 0;
    virtual int32_t getEditorHeight() const = 0;
    virtual int32_t getEditorMinWidth() const = 0;
    virtual int32_t getEditorMinHeight() const = 0;
    virtual std::string getInitialPreset() const = 0;
    virtual bool hasJavascriptSupport() const = 0;
    virtual bool useCompression() const = 0;
    virtual bool wantsPanelPresetNotifications() const = 0;
    virtual int32_t getModulatorsRate() const = 0;
    virtual bool getBool(const std::string& key, bool defaultValue) const = 0;
    virtual std::string getString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual int64_t getInteger(const std::string& key, int64_t defaultValue) const = 0;
    virtual const picojson::value& getValue(const std::string& key) const = 0;
    virtual float getFloat(const std::string& key, float defaultValue) const = 0;
    virtual int32_t getMidiNoteDisplayOffset() const = 0;
    virtual int32_t getPitchBendRangeUp() const = 0;
    virtual int32_t getPitchBendRangeDown() const = 0;
    virtual int32_t getMaxCrossInstancesNotesCount() const = 0;
    virtual float getInputLevelScaling() const { return 1.0f; }
    virtual float getOutputLevelScaling() const { return 1.0f; }

    // The product's data folder: the per-user application data folder (the platform layer's
    // `applicationSupportFolder`) joined with the vendor name and then the name.
    std::string getDataFolder() const;

    // True for a description that only gives the product's face to its host (identity, channel
    // layout, version) while the product cannot run: the plug-in object built with it stays
    // inert, as with an empty "name", but shows the host the product it stands for. The
    // product uses it when its data pack is missing or damaged, so that a host does not see a
    // different plug-in and remap the track.
    virtual bool isFaceOnly() const { return false; }
};

class JsonPluginDescription : public PluginDescription, public Serializable {
public:
    JsonPluginDescription();
    explicit JsonPluginDescription(const std::string& text);

    std::vector<std::string> getCanDo() const override;
    std::string getVstId() const override { return getString("vstid", ""); }
    bool isSynth() const override { return getBool("isSynth", true); }
    std::string getName() const override { return getString("name", ""); }
    std::string getProductName() const override { return getString("productName", ""); }
    std::string getVendorName() const override { return getString("vendorName", ""); }
    int32_t getVendorVersion() const override { return getInt32("vendorVersion", 1); }
    int32_t getPatchFormatVersion() const override { return getInt32("patchFormatVersion", 1); }
    int32_t getNumInputs() const override { return getInt32("numInputs", 0); }
    int32_t getNumOutputs() const override { return getInt32("numOutputs", 2); }
    std::string getOutputName(int32_t index) const override;
    std::string getInputName(int32_t index) const override;
    int32_t getNumPrograms() const override { return getInt32("numPrograms", 1); }
    bool hasMidiOut() const override { return getBool("hasMidiOut", true); }
    int32_t getPluginCategory() const override { return getInt32("pluginCategory", 2); }
    int32_t getTailSize() const override { return getInt32("tailSize", 0); }
    int32_t getInitialDelay() const override { return getInt32("initialDelay", 0); }
    bool hasInputVu() const override { return getBool("hasInputVu", false); }
    bool hasOutputVu() const override { return getBool("hasOutputVu", false); }
    int32_t getVuMeterRefreshMs() const override { return getInt32("vuMeterRefreshMs", 50); }
    int32_t getVuMeterPeakHoldMs() const override { return getInt32("vuMeterPeakHoldMs", 1000); }
    bool isVuMeterDbMode() const override { return getBool("vuMeterDbMode", false); }
    float getVuMeterDbMin() const override { return getFloat("vuMeterDbMin", -96.0f); }
    float getVuMeterDbMax() const override { return getFloat("vuMeterDbMax", 0.0f); }
    std::vector<VuMeterDescription> getVuMeters() const override;
    int32_t getControlRate() const override { return getModulatorsRate(); }
    int32_t getNumDecimators() const override { return getInt32("numDecimators", 0); }
    int32_t getEditorWidth() const override { return getInt32("editorWidth", 100); }
    int32_t getEditorHeight() const override { return getInt32("editorHeight", 100); }
    int32_t getEditorMinWidth() const override { return getInt32("editorMinWidth", getEditorWidth()); }
    int32_t getEditorMinHeight() const override { return getInt32("editorMinHeight", getEditorHeight()); }
    std::string getInitialPreset() const override { return getString("initialPreset", ""); }
    bool hasJavascriptSupport() const override { return getBool("hasJavascriptSupport", false); }
    bool useCompression() const override { return getBool("useCompression", false); }
    bool wantsPanelPresetNotifications() const override { return getBool("wantsPanelPresetNotifications", false); }
    int32_t getModulatorsRate() const override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::string getString(const std::string& key, const std::string& defaultValue) const override;
    int64_t getInteger(const std::string& key, int64_t defaultValue) const override;
    // A reference into the description (a shared null value for a missing key); valid while
    // the description is unchanged.
    const picojson::value& getValue(const std::string& key) const override;
    float getFloat(const std::string& key, float defaultValue) const override;
    int32_t getMidiNoteDisplayOffset() const override { return getStrictInt32("midiNoteDisplayOffset", nullptr, 0); }
    int32_t getPitchBendRangeUp() const override { return getStrictInt32("pitchBendRangeUp", "pitchBendRange", 12); }
    int32_t getPitchBendRangeDown() const override { return getStrictInt32("pitchBendRangeDown", "pitchBendRange", 12); }
    int32_t getMaxCrossInstancesNotesCount() const override { return getInt32("maxCrossInstancesNotesCount", 128); }
    float getInputLevelScaling() const override { return getFloat("inputLevelScaling", 1.0f); }
    float getOutputLevelScaling() const override { return getFloat("outputLevelScaling", 1.0f); }

    // Copies the whole object into `value`.
    void getJson(picojson::value& value) const;
    // Replaces the whole object when `value` is an object; false and no change otherwise.
    bool setJson(const picojson::value& value);
    // Every key of `other` replaces the key of the same name here; other keys stay.
    void mergeFrom(const JsonPluginDescription& other);

    bool isFaceOnly() const override { return faceOnly; }
    void setFaceOnly(bool on) { faceOnly = on; }

    using Serializable::setState;
    void getState(picojson::value& value) override { getJson(value); }
    bool setState(const picojson::value& value) override { return setJson(value); }

protected:
    void reset();

private:
    int32_t getInt32(const std::string& key, int32_t defaultValue) const;
    // The key (else the fallback key) only when it holds an integer.
    int32_t getStrictInt32(const char* key, const char* fallbackKey, int32_t defaultValue) const;

    picojson::value json;
    bool faceOnly = false;
};

} // namespace Halvern
