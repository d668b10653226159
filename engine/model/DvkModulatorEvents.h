#pragma once
// Dvk::ModulatorEvents: the events of the engine's hub through which modulation links are asked
// for, removed and kept in step with their targets. A modulator never adds or removes a link on
// its own: it raises a request here and the primary instrument, the only subscriber of the
// requests, calls the modulator back (addModulationLink, addModulationLinkFromModel,
// removeLink). A request raised while nobody answers has no effect.
//
// The engine's hub holds one of these beside the module events; the instrument hands it out
// through InstrumentServices::getModulatorEvents. Tests build one on their own.
//
// Threading: main thread; events run synchronously in the raising thread and take no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/Event.h"
#include "framework/core/ModulationLinkModel.h"

namespace Dvk {

class DvkModulator;
class DvkPlugin;

class ModulatorEvents {
public:
    using LinkModelList = std::vector<std::shared_ptr<Halvern::ModulationLinkModel>>;

    ModulatorEvents() = default;
    ModulatorEvents(const ModulatorEvents&) = delete;
    ModulatorEvents& operator=(const ModulatorEvents&) = delete;

    // (modulator, target module, parameter index, output index).
    Halvern::Event<DvkModulator*, DvkPlugin*, int32_t, int32_t> linkRequested;
    // A link described by a model whose `sourceUid` names the modulator.
    Halvern::Event<Halvern::ModulationLinkModel*> linkFromModelRequested;
    // (modulator, link index).
    Halvern::Event<DvkModulator*, int32_t> linkRemovalRequested;
    // (modulator, link index): raised by removeLink before the entry goes.
    Halvern::Event<DvkModulator*, int32_t> linkRemoved;
    // (modulator, link index).
    Halvern::Event<DvkModulator*, int32_t> linkRangeChanged;
    // An effect's voices were rebuilt (the effect).
    Halvern::Event<DvkPlugin*> effectVoicesRebuilt;
    // A modulator's voices were rebuilt.
    Halvern::Event<DvkModulator*> modulatorVoicesRebuilt;
    // (module uid, parameter index or -1, list to fill with the links to it).
    Halvern::Event<const std::string&, int32_t, LinkModelList&> linksQuery;
};

} // namespace Dvk
