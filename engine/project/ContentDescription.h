#pragma once
// The identity of a content pack, read from "contentDescription.json" at the pack's root, and
// whether the engine can play the pack, read from "panelVersions.json".
//
// "contentDescription.json" is an object with the optional members "name" (string, default
// "Factory"), "vendor", "vstid" (strings, default empty), "expansionID" (string, default the
// "vstid" just read), "masterKey" (an integer; its low 32 bits are kept; anything else gives 0)
// and "hidden" (boolean, default false). A member of another JSON type counts as absent.
//
// "panelVersions.json" is {"panelVersions": {"<module type id>": <minimum panel version>, ...}}.
// A value that carries a "panelVersions" object sets only `isPlayable` (asked of the module
// registry through `ModuleAvailability`) and leaves every identity field alone; any other value
// is read as a content description (so a panel-version file without that member resets the
// identity, "name" becoming "Factory").
//
// `getState` writes "name", "vendor", "vstid", "expansionID" (= `id`), "hidden" and
// "masterKey" (never "panelVersions").
//
// Threading: main thread only (pack loading).

#include <picojson.h>

#include <cstdint>
#include <string>

#include "framework/core/JsonSerializable.h"

namespace Dvk {

// What a content description asks of the module registry: whether every module type named in
// `required` is registered with at least the given panel version.
class ModuleAvailability {
public:
    virtual ~ModuleAvailability() = default;
    virtual bool areModulesAvailable(const picojson::object& required) const = 0;
};

class ContentDescription : public Halvern::Serializable {
public:
    // Without a registry (`availability` none) panel requirements cannot be checked and leave
    // `isPlayable` as it is; the engine always passes its registry.
    explicit ContentDescription(const ModuleAvailability* availability = nullptr) : availability(availability) {}

    using Halvern::Serializable::setState;
    // Always true (see the file comment for what is read).
    bool setState(const picojson::value& value) override;
    void getState(picojson::value& value) override;

    std::string id;     // the expansion id used in content paths ("<" + id + ">:")
    std::string name;
    std::string vendor;
    std::string vstid;  // the product the pack belongs to
    uint32_t masterKey = 0;
    bool isPlayable = true;
    bool isHidden = false;

private:
    const ModuleAvailability* availability;
};

} // namespace Dvk
