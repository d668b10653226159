// The product's bundle through JUCE's VST3 hosting, set up again the way a JUCE host
// application does it: the new rate and block size set on the instance first, then a prepare,
// which JUCE's hosting then skips while the plug-in is active. The plug-in is never told, yet
// gets the longer blocks: it renders them in tune (and never writes past the buffers made for
// the size it was prepared with). A prepare that does reach it (after a release) retunes it to
// the new rate.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/shell/ProductTestPack.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/PitchMeter.h"
#include "tools/testhost/HostSession.h"

namespace {

using zorv::test::PitchMeter;
using zorv::testhost::HostSession;

// The pitch of A4 played in blocks of `block` frames; far off when the two channels differ (the
// test pack's sound is centred: a block written past its buffer spills one channel into the
// other) or a sample is not finite.
double centsOfA4(juce::AudioProcessor& plugin, double rate, int block) {
    const auto audio = zorv::test::renderNote<float>(plugin, 69, rate, block, 0.8);
    for (int i = 0; i < audio.getNumSamples(); ++i) {
        const float left = audio.getSample(0, i);
        if (!std::isfinite(left) || std::abs(left - audio.getSample(1, i)) > 1.0e-4f)
            return 1.0e9;
    }
    const auto measured = PitchMeter(rate).measure(zorv::test::window(audio, 0, rate, 0.3, 0.8));
    return measured.valid ? PitchMeter::cents(measured.hz, 440.0) : 1.0e9;
}

TEST(SynthBundlePrepare, BlocksLongerThanPreparedPlayAndAPrepareThatArrivesRetunes) {
    zorv::test::ProductTestPack pack;
    HostSession session;
    session.load(zorv::test::synthBundle);
    juce::AudioPluginInstance& plugin = *session.plugin();
    plugin.setRateAndBufferSizeDetails(44100.0, 64);
    plugin.prepareToPlay(44100.0, 64);
    HostSession::pumpMessages(200);
    EXPECT_NEAR(centsOfA4(plugin, 44100.0, 64), 0.0, 1.0);

    // Skipped by the hosting: the plug-in stays prepared for 64 frames and gets 4096.
    plugin.setRateAndBufferSizeDetails(44100.0, 4096);
    plugin.prepareToPlay(44100.0, 4096);
    EXPECT_NEAR(centsOfA4(plugin, 44100.0, 4096), 0.0, 1.0);
    EXPECT_NEAR(centsOfA4(plugin, 44100.0, 1000), 0.0, 1.0);

    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails(48000.0, 2048);
    plugin.prepareToPlay(48000.0, 2048);
    EXPECT_NEAR(centsOfA4(plugin, 48000.0, 2048), 0.0, 1.0);
    plugin.releaseResources();
}

} // namespace
