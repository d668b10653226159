/*
 * Numbers the names of cloned modules by swapping one marker for the next in a copy of the text.
 */
#include "engine/model/ModuleRack.h"

namespace Dvk {

std::string cloneName(const std::string& text, const std::string& from, const std::string& to) {
    std::string result = text;
    const size_t at = result.find(from);
    if (at == std::string::npos)
        result += to;
    else
        result.replace(at, from.size(), to);
    return result;
}

} // namespace Dvk
