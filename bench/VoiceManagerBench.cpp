// Voice start and release throughput of the base voice manager: the audio-thread cost of notes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/core/IVoiceWithFadeout.h"
#include "framework/core/VoiceManager.h"
#include "framework/core/VoiceManagerHolder.h"

namespace {

struct SilentVoice : Halvern::IVoiceWithFadeout {
    explicit SilentVoice(Halvern::IVoiceOwner* owner) : IVoiceWithFadeout(owner) {}
    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float**, float**, int32_t, int32_t) noexcept override { return gate; }
};

// Starts `range(0)` notes and releases them again; the pool holds twice as many voices.
void BM_NoteOnNoteOff(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    Halvern::VoiceManagerHolder owner;
    owner.replaceVoiceManager(
        std::make_unique<Halvern::VoiceManager<SilentVoice>>(&owner, 2, notes * 2));
    Halvern::IVoiceManager* manager = owner.getCurrentVoiceManager();
    for (auto _ : state) {
        for (int n = 0; n < notes; ++n)
            benchmark::DoNotOptimize(manager->noteOn(n & 127, 100, n >> 7, nullptr));
        for (int n = 0; n < notes; ++n)
            manager->noteOff(n & 127, 0, n >> 7);
        manager->processAccumulating(nullptr, nullptr, 0, 0); // frees the released voices
    }
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_NoteOnNoteOff)->Arg(8)->Arg(64)->Arg(256);

// A voice that releases itself through its owner (reader count, list search, pool return).
void BM_SelfRelease(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    Halvern::VoiceManagerHolder owner;
    owner.replaceVoiceManager(std::make_unique<Halvern::VoiceManager<SilentVoice>>(&owner, 2, notes));
    Halvern::IVoiceManager* manager = owner.getCurrentVoiceManager();
    std::vector<Halvern::IVoice*> started(static_cast<size_t>(notes));
    for (auto _ : state) {
        for (int n = 0; n < notes; ++n)
            started[static_cast<size_t>(n)] = manager->noteOn(n & 127, 100, 0, nullptr);
        for (Halvern::IVoice* v : started)
            v->release();
    }
    state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_SelfRelease)->Arg(8)->Arg(64)->Arg(256);

} // namespace
