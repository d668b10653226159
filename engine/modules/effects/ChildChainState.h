#pragma once
// The saved state of a container's fixed child chain (the mid/side processor's and the
// crossovers' band chains), as the chain's setState should receive it: the member under `key`
// when it is an object, else an empty chain's state (a missing key or one of another kind
// leaves the chain empty, so that a damaged preset never hands a chain a null or a number). A
// state without a "uid" is read under the chain's current uid; an empty chain also keeps its
// fixed instance name.
//
// Threading: main thread (states are read there).

#include <picojson.h>

#include <string_view>

namespace Dvk {

class DvkPlugin;

picojson::value childChainState(const picojson::value& container, const char* key, const DvkPlugin& chain,
                                std::string_view instanceName);

} // namespace Dvk
