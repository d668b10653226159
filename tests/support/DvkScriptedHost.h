#pragma once
// A stand-alone host for the settings panel's requests, on a FakeVstHost (it takes the fake
// host's `onVendorSpecific`): it answers the reading requests 'DVK?' 'dvk1', 'dvk3' and 'dvk4'
// from texts it holds, copies the text of every 'dvk5', and logs every 'DVK?' request in order.
//
// Per request code a reply mode: `Answer` ('DVK!' and the held text; a code without a text is
// not answered), `Silent` (returns 0), `NullText` ('DVK!' with the text pointer left null),
// `WrongResult` (stores the text but returns 1, which is no answer). The answered text stays
// valid until the next answer, as the request contract allows.
//
// Threading: the test's thread only (the panel runs on the editor's thread, which is it).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FakeVstHost.h"

namespace zorv::test {

class DvkScriptedHost {
public:
    enum class Reply { Answer, Silent, NullText, WrongResult };

    struct Request {
        VstIntPtr code;    // 'dvk1' ... 'dvk5'
        std::string text;  // the copied text of 'dvk5', else empty
    };

    explicit DvkScriptedHost(FakeVstHost& host);
    ~DvkScriptedHost();
    DvkScriptedHost(const DvkScriptedHost&) = delete;
    DvkScriptedHost& operator=(const DvkScriptedHost&) = delete;

    std::map<VstIntPtr, std::string> texts;  // by request code
    std::map<VstIntPtr, Reply> replies;      // by request code; Answer when not set

    std::vector<Request> requests;
    // The request codes in order, as four-character texts ("dvk4 dvk1 dvk3").
    std::string log() const;
    // The texts sent with 'dvk5', in order.
    std::vector<std::string> applied() const;
    void clear() { requests.clear(); }

    // "dvk4" for 'dvk4'.
    static std::string codeText(VstIntPtr code);

private:
    VstIntPtr answer(VstInt32 index, VstIntPtr value, void* ptr);

    FakeVstHost& host;
    std::string current;  // the last answered text
};

} // namespace zorv::test
