/*
 * Renders held notes through FluidSynth when the build has it; otherwise stubs keep the same class
 * linkable. A successful `open` must come before notes, rendering or voice counts, because those
 * calls pass the synth on unchecked. The settings and synth handles live in `Library`, so
 * FluidSynth's types stay out of the header.
 */
#include "bench/PeerSamplePlayer.h"

#if ZORV_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace zorv::bench {

#if ZORV_HAVE_FLUIDSYNTH

struct PeerSamplePlayer::Library {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

PeerSamplePlayer::PeerSamplePlayer() : library(new Library) {}

PeerSamplePlayer::~PeerSamplePlayer() {
    // The synth goes before the settings it was created from. Either may be null after an `open`
    // that failed or never ran.
    if (library->synth != nullptr)
        delete_fluid_synth(library->synth);
    if (library->settings != nullptr)
        delete_fluid_settings(library->settings);
    delete library;
}

bool PeerSamplePlayer::isAvailable() { return true; }

bool PeerSamplePlayer::open(const std::string& path, double sampleRate, int32_t polyphony) {
    // Its informational messages and warnings (no drum kit in the file, for one) would land in the
    // benchmark's table; errors still show.
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    library->settings = new_fluid_settings();
    if (library->settings == nullptr) {
        error = "no player settings";
        return false;
    }
    // Set before the synth is created, which reads values such as the sample rate and CPU core
    // count at that point.
    fluid_settings_setnum(library->settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(library->settings, "synth.polyphony", polyphony);
    fluid_settings_setint(library->settings, "synth.reverb.active", 0);
    fluid_settings_setint(library->settings, "synth.chorus.active", 0);
    fluid_settings_setint(library->settings, "synth.cpu-cores", 1);
    library->synth = new_fluid_synth(library->settings);
    if (library->synth == nullptr) {
        error = "the player did not start";
        return false;
    }
    // The final 1 resets the channels' presets, so they pick up instruments from the newly loaded
    // font.
    if (fluid_synth_sfload(library->synth, path.c_str(), 1) == FLUID_FAILED) {
        error = "the player did not load " + path;
        return false;
    }
    fluid_synth_set_interp_method(library->synth, -1, FLUID_INTERP_LINEAR);
    return true;
}

void PeerSamplePlayer::noteOn(int32_t channel, int32_t key, int32_t velocity) {
    fluid_synth_noteon(library->synth, channel, key, velocity);
}

void PeerSamplePlayer::render(float* left, float* right, int32_t frames) {
    // Offset 0 and stride 1 for each buffer: frame i lands in left[i] and right[i], not
    // interleaved.
    fluid_synth_write_float(library->synth, frames, left, 0, 1, right, 0, 1);
}

int32_t PeerSamplePlayer::getActiveVoices() const {
    return fluid_synth_get_active_voice_count(library->synth);
}

#else

struct PeerSamplePlayer::Library {};

PeerSamplePlayer::PeerSamplePlayer() = default;
// `library` stays null in this build, so the delete does nothing.
PeerSamplePlayer::~PeerSamplePlayer() { delete library; }
bool PeerSamplePlayer::isAvailable() { return false; }
bool PeerSamplePlayer::open(const std::string& /*path*/, double /*sampleRate*/, int32_t /*polyphony*/) {
    error = "built without the peer sample player";
    return false;
}
void PeerSamplePlayer::noteOn(int32_t /*channel*/, int32_t /*key*/, int32_t /*velocity*/) {}
// Leaves both buffers untouched; it does not write silence.
void PeerSamplePlayer::render(float* /*left*/, float* /*right*/, int32_t /*frames*/) {}
int32_t PeerSamplePlayer::getActiveVoices() const { return 0; }

#endif

} // namespace zorv::bench
