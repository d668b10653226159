/*
 * Builds the state that a fixed child chain is loaded from: whatever the container holds under the
 * key, the result is an object, with a uid filled in where none is stored.
 */
#include "engine/modules/effects/ChildChainState.h"

#include <string>

#include "engine/model/DvkPlugin.h"
#include "framework/core/JsonHelpers.h"

namespace Dvk {

picojson::value childChainState(const picojson::value& container, const char* key, const DvkPlugin& chain,
                                std::string_view instanceName) {
    const picojson::value* member = Halvern::jsonMember(container, key);
    const bool present = member != nullptr && member->is<picojson::object>();
    // A copy, so the members added below leave the caller's container as it was.
    picojson::value state = present ? *member : picojson::value(picojson::object());
    picojson::object& members = state.get<picojson::object>();
    if (!Halvern::jsonHasString(state, "uid"))
        members["uid"] = picojson::value(chain.getUid());
    if (!present)
        members["instanceName"] = picojson::value(std::string(instanceName));
    return state;
}

} // namespace Dvk
