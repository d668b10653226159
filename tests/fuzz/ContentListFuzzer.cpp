// Content list files: the input is the text of an instrument's sample list ("/Attacks/list.txt"
// of the FM synth). The reader must keep one option per "|"-separated entry (so option indices
// never shift), and every option it keeps must be a plain file name that stays in its folder,
// trimmed at both ends (a trap otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dsp/instruments/fm6/Fm6AttackList.h"

namespace {

bool isTrimmedChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z::FM6;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string options = Fm6AttackList::parse(input.data(), input.size());
    size_t entries = 0;
    for (size_t at = 0;;) {
        ++entries;
        const size_t bar = options.find('|', at);
        const std::string_view entry =
            std::string_view(options).substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (!Fm6AttackList::isPlainName(entry))
            std::abort();
        if (!entry.empty() && (isTrimmedChar(entry.front()) || isTrimmedChar(entry.back())))
            std::abort();
        if (bar == std::string::npos)
            break;
        at = bar + 1;
    }
    size_t bars = 0;
    for (char c : input)
        bars += c == '|' ? 1 : 0;
    if (size > 0 && entries != bars + 1)
        std::abort();
    return 0;
}
