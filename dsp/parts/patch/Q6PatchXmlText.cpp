/*
 * Converts numbers, property ids, assignment sources and option texts between memory and the text
 * of the patch documents. Formatting and reading functions come in pairs that have to agree, so a
 * change to one side needs the same change on the other. asWritten and asWrittenText instead send
 * a value through writing and reading and return what comes back. Nothing is kept between calls:
 * results go into the caller's buffer, a returned value or reference arguments.
 */
#include "dsp/parts/patch/Q6PatchXmlText.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/xml/XmlDocument.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vantor::Q6Z::PatchXmlText {

namespace {

struct SourceGroupWord {
    char second;    // the second character that chooses the group
    int skip;       // characters before the number
    int firstIndex; // the number of the first source
    const char* word;
};

// The position in this table is the group number, shared with kSourceGroupSizes below. Each skip
// equals the length of its word, and the second characters have to stay distinct because
// readSource tells the groups apart by them alone.
constexpr SourceGroupWord kSourceWords[5] = {
    {'C', 2, 0, "CC"}, {'d', 4, 1, "Edit"}, {'e', 9, 1, "Keyswitch"}, {'r', 7, 1, "DrumPad"}, {'u', 8, 1, "AutoLane"},
};
constexpr int kSourceGroupSizes[5] = {132, 6, 32, 16, 12};

} // namespace

void formatNumber(char* buffer, std::size_t size, float value) noexcept {
    if (size == 0)
        return;
    // The float's shortest decimal (the fewest significant digits that read back as the same
    // float) is what gets eight places: 0.7072f is written 0.7072, not 0.70719999.
    double shortest = static_cast<double>(value);
    // Nine significant digits are enough for any float to read back unchanged, so the loop finds a
    // match for every finite value; a NaN equals nothing and keeps the plain conversion.
    for (int digits = 1; digits <= 9; ++digits) {
        char candidate[48];
        std::snprintf(candidate, sizeof candidate, "%.*g", digits, static_cast<double>(value));
        const double read = std::strtod(candidate, nullptr);
        if (static_cast<float>(read) == value) {
            shortest = read;
            break;
        }
    }
    // Eight places bound the precision: 0.000000001 is written as 0.0.
    std::snprintf(buffer, size, "%.8f", shortest);
    std::size_t length = std::strlen(buffer);
    // Trimming ends at three characters or at the point, so whole digits survive: 0.25000000 gives
    // 0.25, 1 gives 1.0 and 10 gives "10.".
    while (length > 3 && buffer[length - 1] == '0')
        buffer[--length] = '\0';
}

// Gives the value a saved document would return, with digits beyond the eighth place already lost,
// so it can be compared with one that was loaded.
float asWritten(float value) {
    char text[64];
    formatNumber(text, sizeof text, value);
    const XmlNode reader("n", text, 0);
    return reader.getFloat(value);
}

// The text is written as an attribute or as element content, since the two may come back
// differently. Null, empty or unreadable text gives an empty string.
std::string asWrittenText(const char* text, bool attribute) {
    if (text == nullptr || text[0] == '\0')
        return {};
    XmlNode root("v", attribute ? nullptr : text, 0);
    if (attribute)
        XmlNode::addNode(&root, 3, "a", text);
    int size = 0;
    const std::unique_ptr<char[]> written(writeXml(&root, &size, nullptr, nullptr, false));
    const std::unique_ptr<XmlNode> read(written != nullptr ? parseXml(written.get(), size) : nullptr);
    if (read == nullptr)
        return {};
    const XmlNode* holder = attribute ? read->getFirstChild() : read.get();
    const char* value = holder != nullptr ? holder->getValue() : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

std::string formatPropertyId(uint64_t id) {
    // An id that fits 32 bits is tried as four characters, highest byte first. Blanks, control
    // characters, bytes from 127 up and the characters XML reserves rule that form out.
    if (id <= 0xFFFFFFFFu) {
        char code[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                        static_cast<char>(id), '\0'};
        bool printable = true;
        bool digits = true;
        for (int i = 0; i < 4; ++i) {
            printable = printable && code[i] > ' ' && code[i] < 127 && code[i] != '"' && code[i] != '&' &&
                        code[i] != '<' && code[i] != '>' && code[i] != '\'';
            digits = digits && code[i] >= '0' && code[i] <= '9';
        }
        // Four digits would be read back as a decimal number: 0x31323334 spells "1234", so it is
        // written as 825373492 instead.
        if (printable && !digits)
            return code;
    }
    return std::to_string(id);
}

// Digits alone are a decimal id; other text must be exactly four characters. On false, id is left
// untouched.
bool readPropertyId(const char* text, uint64_t& id) noexcept {
    if (text == nullptr || text[0] == '\0')
        return false;
    bool digits = true;
    for (const char* p = text; *p != '\0'; ++p)
        digits = digits && *p >= '0' && *p <= '9';
    if (digits) {
        // strtoull reports overflow only through errno and never clears it, so it is reset first.
        errno = 0;
        const unsigned long long number = std::strtoull(text, nullptr, 10);
        if (errno != 0)
            return false;
        id = number;
        return true;
    }
    if (std::strlen(text) != 4)
        return false;
    // The unsigned casts keep a byte above 127 from spreading its sign into the upper bits. "Q6ps"
    // gives 0x51367073.
    id = (uint64_t{static_cast<unsigned char>(text[0])} << 24) | (uint64_t{static_cast<unsigned char>(text[1])} << 16) |
         (uint64_t{static_cast<unsigned char>(text[2])} << 8) | uint64_t{static_cast<unsigned char>(text[3])};
    return true;
}

// Stricter than XML, as a colon is refused. Bytes from 0x80 up pass, so UTF-8 letters are accepted
// without being decoded.
bool isElementName(const char* name) noexcept {
    if (name == nullptr || name[0] == '\0')
        return false;
    const auto letter = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    };
    if (!letter(static_cast<unsigned char>(name[0])))
        return false;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Index 0 gives "CC0" in group 0 but "Edit1" in group 1; an unknown group gives an empty text.
void formatSource(char* buffer, std::size_t size, int group, int index) noexcept {
    if (size == 0)
        return;
    if (group < 0 || group > 4) {
        buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, size, "%s%d", kSourceWords[group].word, index + kSourceWords[group].firstIndex);
}

// group and index are also inputs: empty text leaves both alone, and an unknown word keeps the
// group but sets index to -1 if a group was already chosen.
void readSource(const char* text, int& group, int& index) noexcept {
    if (text == nullptr || text[0] == '\0')
        return;
    int chosen = -1;
    for (int g = 0; g < 5; ++g)
        if (text[1] == kSourceWords[g].second)
            chosen = g;
    if (chosen < 0) {
        if (group >= 0)
            index = -1;
        return;
    }
    group = chosen;
    const SourceGroupWord& word = kSourceWords[chosen];
    const std::size_t length = std::strlen(text);
    // As "%d" reads the rest: white space, a sign, digits; no number gives the group's count.
    long number = kSourceGroupSizes[chosen];
    // Text shorter than the group's word has no number part, and skipping ahead would pass its
    // end.
    if (length >= static_cast<std::size_t>(word.skip)) {
        const char* rest = text + word.skip;
        char* end = nullptr;
        errno = 0;
        const long read = std::strtol(rest, &end, 10);
        if (end != rest)
            number = read;
    }
    number -= word.firstIndex;
    // "Edit6" gives 6 - 1 = 5, the last of six; "Edit7" gives 6, which is out of range and becomes
    // -1.
    index = number >= 0 && number < kSourceGroupSizes[chosen] ? static_cast<int>(number) : -1;
}

int groupSize(int group) noexcept {
    return group >= 0 && group < 5 ? kSourceGroupSizes[group] : 0;
}

void formatOptionText(char* buffer, std::size_t size, const xrParameterType& type, float value) {
    if (size == 0)
        return;
    type.valueText(buffer, size, value);
    const int index = type.normalisedToIndex(value);
    // The bare text is enough only if it reads back to the same index. When "Sine" reads back as
    // index 2, the value at index 5 is written "Sine [5]".
    if (buffer[0] != '\0' && type.normalisedToIndex(type.textToNormalised(buffer, value)) == index)
        return;
    // Copied first because snprintf may not read from the buffer it writes to.
    char text[256];
    std::snprintf(text, sizeof text, "%s", buffer);
    std::snprintf(buffer, size, text[0] == '\0' ? "%s[%d]" : "%s [%d]", text, index);
}

float readOptionText(const xrParameterType& type, const char* text, float current) {
    // "<own text> [<index>]", or "[<index>]" for a blank option.
    const std::size_t length = std::strlen(text);
    const char* open = std::strrchr(text, '[');
    if (length >= 3 && text[length - 1] == ']' && open != nullptr && (open == text || open[-1] == ' ')) {
        // Length of the option's own text without the blank before the bracket: 4 for "Sine [5]".
        const std::size_t prefix = open == text ? 0 : static_cast<std::size_t>(open - text - 1);
        char* end = nullptr;
        errno = 0;
        const long index = std::strtol(open + 1, &end, 10);
        if (errno == 0 && end == text + length - 1 && end > open + 1 && index >= 0 && index <= type.getCount()) {
            const float candidate = type.indexToNormalised(static_cast<int>(index));
            char own[256];
            type.valueText(own, sizeof own, candidate);
            // The index counts only if that option really carries the text in front. An option
            // whose own name is "Pad [2]" fails this, unless option 2 is called "Pad", and is then
            // looked up by its full text below.
            if (type.normalisedToIndex(candidate) == index && std::strlen(own) == prefix &&
                std::strncmp(own, text, prefix) == 0)
                return candidate;
        }
    }
    return type.textToNormalised(text, current);
}

} // namespace Vantor::Q6Z::PatchXmlText
