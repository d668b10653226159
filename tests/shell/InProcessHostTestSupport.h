#pragma once
// Creating the in-process host around the test instrument, and pumping JUCE's message loop
// while another thread waits for it.
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include "shell/DVKVSTPluginFormat.h"
#include "tests/shell/TestInstrument.h"

namespace zorv::test {

inline std::unique_ptr<zorv::juce_host::DVKVSTPluginInstance> createTestHost(int blockSize = 512,
                                                                             double sampleRate = 44100.0) {
    return zorv::juce_host::DVKVSTPluginFormat::createFromMainCall(&testInstrumentMain, blockSize, {}, "RWD37",
                                                                   sampleRate);
}

// Runs the message loop on the calling (message) thread until `done` is set.
inline void pumpUntil(const std::atomic<bool>& done) {
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
}

// Resets the instrument's configuration and log for one test.
class InstrumentScope {
public:
    InstrumentScope() {
        TestInstrument::config() = TestInstrument::Config{};
        TestInstrument::log().clear();
    }
    ~InstrumentScope() {
        TestInstrument::config() = TestInstrument::Config{};
        TestInstrument::log().clear();
    }
};

} // namespace zorv::test
