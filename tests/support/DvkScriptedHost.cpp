/*
 * Hooks a lambda into the fake host's vendor-request slot and answers from the maps the test
 * fills. A request with the expected index is logged before its reply is chosen, so unanswered
 * ones appear in the log too. The destructor empties the slot through the stored reference, so the
 * FakeVstHost must outlive this object.
 */
#include "tests/support/DvkScriptedHost.h"

namespace zorv::test {

DvkScriptedHost::DvkScriptedHost(FakeVstHost& fakeHost) : host(fakeHost) {
    host.onVendorSpecific = [this](VstInt32 index, VstIntPtr value, void* ptr, float) { return answer(index, value, ptr); };
}

DvkScriptedHost::~DvkScriptedHost() {
    host.onVendorSpecific = nullptr;
}

// Reads the low 32 bits from the top byte down: 0x64766B34 gives 64 76 6B 34, "dvk4".
std::string DvkScriptedHost::codeText(VstIntPtr code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((static_cast<uint64_t>(code) >> shift) & 0xFF);
    return text;
}

std::string DvkScriptedHost::log() const {
    std::string text;
    for (const Request& request : requests)
        text += (text.empty() ? "" : " ") + codeText(request.code);
    return text;
}

std::vector<std::string> DvkScriptedHost::applied() const {
    std::vector<std::string> list;
    for (const Request& request : requests)
        if (request.code == kDvkApplySettings)
            list.push_back(request.text);
    return list;
}

VstIntPtr DvkScriptedHost::answer(VstInt32 index, VstIntPtr value, void* ptr) {
    if (index != kDvkRequest)
        return 0;
    if (value == kDvkApplySettings) {
        requests.push_back({value, ptr != nullptr ? static_cast<const char*>(ptr) : ""});
        return 1;
    }
    requests.push_back({value, ""});
    const auto mode = replies.find(value);
    const Reply reply = mode != replies.end() ? mode->second : Reply::Answer;
    const auto text = texts.find(value);
    if (reply == Reply::Silent || ptr == nullptr)
        return 0;
    if (reply == Reply::NullText)
        return kDvkAnswer;
    if (text == texts.end())
        return 0;
    // Copied first, so the pointer handed out survives a later change to `texts`.
    current = text->second;
    *static_cast<const char**>(ptr) = current.c_str();
    return reply == Reply::WrongResult ? 1 : kDvkAnswer;
}

} // namespace zorv::test
