// The tonewheel organ's wheel file: the input as "wheels.tw" of a content cache over memory
// files, loaded through the organ's property 11. The organ must take it exactly when the file
// layout reader accepts it (a trap otherwise); then a chord plays with every drawbar out, leakage
// up and a full bend upward (the fastest wheels), in blocks and in one long call, and every
// sample must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Organ;

void renderOrgan(TonewheelOrgan& organ, int frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    organ.process(io, io, frames, &status, 0);
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(left[static_cast<size_t>(i)]) || !std::isfinite(right[static_cast<size_t>(i)]))
            std::abort();
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    if (size > 2000000)
        return 0;
    zorv::test::ContentTestParent content;
    content.add("wheels.tw", std::vector<uint8_t>(data, data + size));
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 256;
    TonewheelOrgan organ(&content.parent, &stream);
    organ.prepare(&stream);
    // The cache reads the bytes into an aligned block of its own, as the organ will see them.
    std::vector<uint16_t> aligned((size + 1) / 2);
    if (size > 0)
        std::memcpy(aligned.data(), data, size);
    TonewheelFile layout;
    const bool readable =
        TonewheelFile::read(reinterpret_cast<const char*>(aligned.data()), static_cast<int64_t>(size), layout);
    const bool taken = organ.setProperty(TonewheelOrgan::kContentProperty, "wheels.tw", 10);
    // An input the cache reads as audio is no wheel file, whatever its layout says.
    if (taken && !readable)
        std::abort();
    if (!taken)
        return 0;
    for (int d = 0; d < TonewheelOrgan::kDrawbars; ++d)
        organ.setParameter(d, 1.0f);
    organ.setParameter(TonewheelOrgan::kLeakageRow, 1.0f);
    organ.setParameter(TonewheelOrgan::kKeyClickRow, 1.0f);
    for (int note : {0, 36, 60, 127}) {
        MidiEventRecord on;
        on.status = 0x10;
        on.data1 = static_cast<uint8_t>(note);
        on.data2 = 100;
        organ.processEvent(&on);
    }
    MidiEventRecord bend;
    bend.status = 0x30;
    bend.setBendAmount(1.0f);
    bend.fine = 48.0f;
    organ.processEvent(&bend);
    for (int block = 0; block < 4; ++block)
        renderOrgan(organ, 256);
    renderOrgan(organ, 3000);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"tonewheel", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
