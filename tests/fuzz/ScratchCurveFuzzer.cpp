// The scratcher's curves: the input as a curve text (position curve of note 60 through its
// property, and the parser alone) and as a curve buffer handed over by property 392 (its first
// four bytes the point count, the buffer as large as that count needs; the scratcher owns what it
// takes). Texts the parser
// takes must print and read back to the same count (a trap otherwise); then note 60 plays its
// scratch over a short record, in blocks, and every sample must be finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::Scratcher::ScratchCurve;

const std::string& scratchFuzzRecord() {
    static const std::string bytes = [] {
        zorv::test::wav::WavSpec spec;
        for (int i = 0; i < 4000; ++i)
            spec.samples.push_back(0.5 * std::sin(0.05 * i));
        return zorv::test::wav::makeWav(spec);
    }();
    return bytes;
}

void playScratch(Scratcher::Scratcher& scratcher) {
    MidiEventRecord on;
    on.status = 0x10;
    on.data1 = 60;
    on.data2 = 127;
    scratcher.processEvent(&on);
    std::vector<float> left(512), right(512);
    float* io[2] = {left.data(), right.data()};
    for (int block = 0; block < 8; ++block) {
        uint64_t status = 0;
        scratcher.process(io, io, 512, &status, 0);
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                std::abort();
    }
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::test::ContentTestParent content;
    content.add("record.wav", scratchFuzzRecord());
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setTempo(240.0);
    stream.blockSize = 512;
    Scratcher::Scratcher scratcher(&content.parent, &stream);
    scratcher.prepare(&stream);
    if (!scratcher.setProperty(Scratcher::Scratcher::kContentProperty, "record.wav", 11))
        std::abort();

    const auto* text = reinterpret_cast<const char*>(data);
    float* parsed = ScratchCurve::parse(text, size);
    const bool taken = scratcher.setProperty(6 + 3 * 60, text, static_cast<int64_t>(size));
    if (taken != (parsed != nullptr))
        std::abort();
    if (parsed != nullptr) {
        int64_t length = 0;
        char* printed = ScratchCurve::print(parsed, &length);
        float* again = ScratchCurve::parse(printed, static_cast<size_t>(length));
        if (again == nullptr || ScratchCurve::count(again) != ScratchCurve::count(parsed))
            std::abort();
        ScratchCurve::release(again);
        delete[] printed;
        ScratchCurve::release(parsed);
    }
    playScratch(scratcher);

    // The bytes as a curve buffer with the room its count names (none for a count outside
    // 0..10000, which the scratcher refuses before reading a point); the scratcher owns what it
    // takes, a refused buffer stays ours.
    int32_t count = 0;
    std::memcpy(&count, data, std::min<size_t>(size, 4));
    float* curve = ScratchCurve::allocate(count >= 0 && count <= ScratchCurve::kMaxPoints ? count : 0);
    if (size > 4)
        std::memcpy(curve + 1, data + 4, std::min(size - 4, 12 * static_cast<size_t>(ScratchCurve::count(curve))));
    std::memcpy(curve, &count, 4);
    const Scratcher::Scratcher::CurveRecord record{60, 1, curve};
    if (!scratcher.setProperty(Scratcher::Scratcher::kCurveRecordProperty, &record, sizeof record))
        ScratchCurve::release(curve);
    playScratch(scratcher);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"scratch-curve", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
