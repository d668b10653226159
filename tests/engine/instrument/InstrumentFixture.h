#pragma once
// A started instrument on a hub with a plug-in instance at 48 kHz (hand-driven timer and
// runner), a project double and a plug-in description given as JSON text. The instrument is
// hosted as the engine hosts it, inside the keyboard-state wrapper.

#include <string>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/PluginDescription.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/JsonText.h"

namespace zorv::test {

struct InstrumentFixture {
    explicit InstrumentFixture(const std::string& descriptionText = "{}", const std::string& name = "@DvInstrument")
        : description(descriptionText),
          instrument(new Halvern::KeyboardStateMidiProcessor<Dvk::DvkInstrument>(&project, &events, &description, name)) {
        instrument->start();
    }
    ~InstrumentFixture() { instrument->dispose(); }
    InstrumentFixture(const InstrumentFixture&) = delete;
    InstrumentFixture& operator=(const InstrumentFixture&) = delete;

    Halvern::UidRegistry& registry() { return instrument->getModuleRegistry(); }
    bool registered(const std::string& uid) { return registry().contains(uid); }

    ScopedMainThread mainThread;
    FakeInstance instance;
    Dvk::PluginEvents events{&instance};
    FakeProject project;
    Halvern::JsonPluginDescription description;
    Dvk::DvkInstrument* instrument;  // disposed of by the fixture
};

// Parses JSON text (the test fails on a parse error).
using json::parse;

} // namespace zorv::test
