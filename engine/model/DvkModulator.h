#pragma once
// Dvk::DvkModulator: the common base of every modulation source of the engine (envelopes,
// LFOs, macro controls, value and MIDI value modulators). A modulator renders no audio: its
// voices (DvkModulator::ModulatorVoice, DvkModulatorVoice.h) compute modulation outputs at
// control rate, and its links (a Halvern::ModulationLinksModel) route those outputs to
// parameters of other modules of the same instrument.
//
// Parameters: the module base's 0-2, then 3 "Mod amount" (bipolar when the depth mode is not
// 0), 4 "Freeze" and two "unused" entries; a concrete modulator's own parameters start at 7.
//
// Links are never added or removed on the modulator's own initiative: it raises a request on
// the hub's ModulatorEvents and the primary instrument calls it back (addModulationLink,
// addModulationLinkFromModel, removeLink). A preset load keeps the saved links pending until
// syncModulatedValues (true) re-creates them, once every module of the preset exists.
// DvkModulatorLinks.cpp holds the link management, DvkModulator.cpp the rest.
//
// Two module-base operations are not virtual in DvkPlugin (getCost, duplicate); the modulator
// offers its own versions under the same names, which callers reach through a DvkModulator
// pointer (the modulator rack, the instrument's modulator paths). syncModulatedValues and
// changeProcessingLevel are virtual: containers and scripts reach them through plain module
// pointers.
//
// Threading: state, links, subscriptions and link management on the main thread (hub events
// run synchronously in the raising thread). The link setters may also run on the host's
// parameter thread (one field of one link each, no lock). getOutputValue is read on the main
// thread while the audio thread renders the voices. `depthMode` is a relaxed atomic read by
// voices on the audio thread.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkModulatorEvents.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/ModuleRack.h"
#include "framework/core/ModulationEpoch.h"
#include "framework/core/ModulationLinksModel.h"

namespace Dvk {

class DvkModulator : public DvkPlugin {
public:
    class ModulatorVoice;

    static constexpr int32_t kModAmount = 3;
    static constexpr int32_t kFreeze = 4;
    static constexpr int32_t kNumModulatorParameters = 7;
    static constexpr int32_t kFirstModulatorParameter = kNumModulatorParameters;
    // removeAllLinks asks at most this many times per link before removing it itself.
    static constexpr int32_t kRemovalRequestsPerLink = 1;

    DvkModulator(InstrumentServices* instrument, const std::string& uid);
    ~DvkModulator() override;

    // ---- module operations ------------------------------------------------------------------
    // Module start, then the hub subscriptions and the main-envelope claim.
    void start() override;
    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 1; }
    // "Mod amount", "Freeze", "unused", "unused" (3 .. 6) over the module base's.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    // "Mod amount" is bipolar while the depth mode is not 0 (a setting, not a table fact).
    bool isParameterBipolar(int32_t index) const override;

    using DvkPlugin::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;

    // The module cost counted at control rate.
    float getCost() const;
    // Module duplication, then the copy receives this modulator's links.
    DvkPlugin* duplicate();
    // Module behaviour; with keepVoices, the pending links are re-created and dropped.
    void syncModulatedValues(bool keepVoices) override;
    // Sets the level and rebuilds the voices (and links) even when the level is unchanged; no
    // check of the level and no instrument-changed notice.
    void changeProcessingLevel(int32_t level) override;
    // Links are taken down and re-created around the module's voice rebuild.
    void rebuildVoices(bool notify, bool updateContext) override;
    // Raises the hub's modulatorVoicesRebuilt (this).
    void onVoicesRebuilt() override;

    // ---- modulator operations ---------------------------------------------------------------
    virtual int32_t getNumModulationOutputs() const noexcept { return 1; }
    virtual std::string getDefaultOutputName(int32_t /*output*/) const { return {}; }
    virtual float getIdleOutputValue(int32_t /*output*/) const noexcept { return 0.0f; }
    // The first active voice's output, or the idle value without one.
    virtual float getOutputValue(int32_t output);
    virtual bool isEnvelope() const { return false; }
    virtual int32_t spareQuery() const { return 64; }
    virtual bool usesCustomOutputNames() const { return false; }
    // Every link targeting oldUid (byte-wise) gets newUid. No notice.
    virtual void renameLinkTarget(const std::string& oldUid, const std::string& newUid);
    virtual void onEffectVoicesRebuilt(DvkPlugin* effect) { refreshLinksToModule(effect); }
    virtual void onModulatorVoicesRebuilt(DvkModulator* modulator) { refreshLinksToModule(modulator); }

    // customOutputNames[output], or empty out of range.
    std::string getCustomOutputName(int32_t output) const;
    const std::vector<std::string>& getCustomOutputNames() const noexcept { return customOutputNames; }
    void setCustomOutputNames(std::vector<std::string> names) { customOutputNames = std::move(names); }

    int32_t getDepthMode() const noexcept { return depthMode.load(std::memory_order_relaxed); }
    // Advances the modulation epoch: targets may have folded a voice's depth mode.
    void setDepthMode(int32_t mode) noexcept {
        depthMode.store(mode, std::memory_order_relaxed);
        Halvern::ModulationEpoch::advance();
    }
    int64_t getOValue() const noexcept { return oValue; }
    bool hasPendingLinks() const noexcept { return pendingLinks != nullptr; }

    // ---- links (DvkModulatorLinks.cpp) ------------------------------------------------------
    Halvern::ModulationLinksModel& getLinks() noexcept { return links; }
    const Halvern::ModulationLinksModel& getLinks() const noexcept { return links; }
    int32_t getNumLinks() const noexcept { return static_cast<int32_t>(links.size()); }

    // Answers to the hub's requests (called by the primary instrument).
    void addModulationLink(DvkPlugin* target, int32_t parameter, int32_t output);
    void addModulationLinkFromModel(Halvern::ModulationLinkModel* model);
    void removeLink(int32_t index);

    // The common body of link creation; `configure` runs on the new link's index. Nothing for
    // a null target or a parameter index the target cannot be modulated at.
    void createLink(DvkPlugin* target, int32_t parameter, int32_t output,
                    const std::function<void(int64_t)>& configure);
    // Asks for the removal of every link, last first (see the .cpp for unanswered requests).
    void removeAllLinks();
    // Re-creates on this modulator the links described by `from` (through the hub).
    void recreateLinks(const Halvern::ModulationLinksModel& from);
    void refreshLinksToModule(DvkPlugin* module);
    void collectLinksTo(const std::string& uid, int32_t parameter, ModulatorEvents::LinkModelList& list) const;

    // Link setters: one field each, nothing else; an index outside the links changes nothing.
    void setLinkEnabled(int32_t index, bool enabled) { links.setLinkEnabled(index, enabled); }
    void setLinkAmount(int32_t index, float amount) { links.setLinkAmount(index, amount); }
    void setLinkShapeAmount(int32_t index, float amount) { links.setLinkShapeAmount(index, amount); }
    void setLinkShape(int32_t index, int32_t shape);
    void setLinkMode(int32_t index, int32_t mode);
    void setLinkMin(int32_t index, float min) { links.setLinkMin(index, min); }
    void setLinkMax(int32_t index, float max) { links.setLinkMax(index, max); }

    // What the first enabled, wired link of `output` makes its target parameter show for the
    // source value; empty when no link gets that far.
    std::string getLinkTargetDisplay(int32_t output, float sourceValue);

    // The module of the uid in the instrument's registry, or null.
    DvkPlugin* resolveModule(const std::string& uid) const;

protected:
    ModulatorEvents* modulatorEvents() const noexcept;

private:
    void postLinksChanged();
    // Wires a run-time link to a target with one voice (or to its bypass processor).
    void wireLink(DvkPlugin& target, int32_t parameter, int64_t index);

    Halvern::ModulationLinksModel links;
    std::unique_ptr<picojson::value> pendingLinks;
    std::atomic<int32_t> depthMode{0};
    std::vector<std::string> customOutputNames;
    int64_t oValue = 0;
    // Set while setState runs (the module base keeps its own flag private).
    bool loadingOwnState = false;
};

// The modulator rack of an instrument, a layer or an effect chain.
class ModulatorsStack : public DvkPluginRack<DvkModulator> {
public:
    using DvkPluginRack<DvkModulator>::DvkPluginRack;
};

} // namespace Dvk

#include "engine/model/DvkModulatorVoice.h"
