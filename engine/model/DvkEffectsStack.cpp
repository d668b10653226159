/*
 * Wraps the generic effect rack with its own saved form and a shortcut for creating an effect at
 * the front. Saving and loading both delegate to the rack and only add or strip the object around
 * its array.
 */
#include "engine/model/DvkEffectsStack.h"

#include <utility>

namespace Dvk {

EffectsStack::EffectsStack(InstrumentServices* context, DvkPluginsContainer* owner)
    : DvkPluginRack<DvkEffect>(context, owner) {}

EffectsStack::~EffectsStack() = default;

void EffectsStack::getState(picojson::value& value) {
    picojson::value array;
    DvkPluginRack<DvkEffect>::getState(array);
    picojson::object wrapped;
    wrapped["a"] = std::move(array);
    value = picojson::value(std::move(wrapped));
}

bool EffectsStack::setState(const picojson::value& value) {
    if (value.is<picojson::array>())
        return DvkPluginRack<DvkEffect>::setState(value);
    if (value.is<picojson::object>()) {
        const picojson::object& members = value.get<picojson::object>();
        const auto it = members.find("a");
        // Without "a" the rack receives a null value and its answer is returned.
        return DvkPluginRack<DvkEffect>::setState(it != members.end() ? it->second : picojson::value());
    }
    return false;
}

DvkEffect* EffectsStack::addPluginToFront(const std::string& typeId, const std::string& uid) {
    DvkEffect* created = createPlugin(typeId, uid);
    if (created == nullptr)
        return nullptr;
    created->setInstanceName(created->getDisplayName());
    // Inserted last, so readers on other threads don't meet the effect before it is named.
    DvkPluginRack<DvkEffect>::addPluginToFront(created, true);
    return created;
}

} // namespace Dvk
