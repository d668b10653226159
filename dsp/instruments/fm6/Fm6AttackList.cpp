/*
 * Both functions keep no state and forward to ContentNameList; the one choice made here is the
 * entry mode.
 */
#include "dsp/instruments/fm6/Fm6AttackList.h"

#include "dsp/parts/common/ContentNameList.h"

namespace Vantor::Q6Z::FM6::Fm6AttackList {

bool isPlainName(std::string_view name) noexcept {
    // FM6::loadAttackSample also relies on this answer: a name refused here loads no sample.
    return ContentNameList::isPlainName(name);
}

std::string parse(const char* bytes, std::size_t size) {
    return ContentNameList::parse(bytes, size, ContentNameList::Entries::asWritten);
}

} // namespace Vantor::Q6Z::FM6::Fm6AttackList
