#include "dsp/instruments/fm6/Fm6AttackList.h"

#include "dsp/parts/common/ContentNameList.h"

namespace Vantor::Q6Z::FM6::Fm6AttackList {

bool isPlainName(std::string_view name) noexcept {
    return ContentNameList::isPlainName(name);
}

std::string parse(const char* bytes, std::size_t size) {
    std::string options;
    if (bytes == nullptr || size == 0)
        return options;
    const std::string_view text(bytes, size);
    options.reserve(size);
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = text.find('|', at);
        const std::string_view entry = text.substr(at, bar == std::string_view::npos ? text.npos : bar - at);
        if (isPlainName(entry))
            options.append(entry);
        if (bar == std::string_view::npos)
            break;
        options.push_back('|');
        at = bar + 1;
    }
    return options;
}

} // namespace Vantor::Q6Z::FM6::Fm6AttackList
