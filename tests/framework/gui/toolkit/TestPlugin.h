#pragma once
// A plug-in for the editor tests: silent, talks to the fake VST host, and records the edit
// gestures it is asked for before passing them to the host.
#include <vector>

#include "framework/core/vst/AudioEffectX.h"
#include "tests/support/FakeVstHost.h"

namespace zorv::test {

class EditedPlugin : public AudioEffectX {
public:
    EditedPlugin() : AudioEffectX(FakeVstHost::callback(), 1, 4) {}
    void processReplacing(float**, float**, VstInt32) override {}
    bool beginEdit(VstInt32 index) override {
        edits.push_back(index);
        return AudioEffectX::beginEdit(index);
    }
    bool endEdit(VstInt32 index) override {
        edits.push_back(-index - 1);
        return AudioEffectX::endEdit(index);
    }
    std::vector<VstInt32> edits;  // begin: index, end: -index - 1
};

} // namespace zorv::test
