/*
 * Passes the granular sample list's parsing and name check to the shared ContentNameList rules,
 * refusing empty names as well.
 */
#include "dsp/instruments/granular/GranularSampleList.h"

#include "dsp/parts/common/ContentNameList.h"

namespace Vantor::Q6Z::Granular::GranularSampleList {

std::string parse(const char* bytes, std::size_t size) {
    return ContentNameList::parse(bytes, size);
}

bool isPlainName(std::string_view name) noexcept {
    return !name.empty() && ContentNameList::isPlainName(name);
}

} // namespace Vantor::Q6Z::Granular::GranularSampleList
