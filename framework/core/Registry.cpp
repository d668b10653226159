#include "framework/core/Registry.h"

namespace Halvern {

// The uid registry of engine objects is used through this instantiation by most callers;
// instantiating it here checks the template in the library build.
template class Registry<void*, std::string>;

} // namespace Halvern
