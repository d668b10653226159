#pragma once
// The audio thread of the sampler's concurrency tests: starts note voices, then renders 32-frame
// blocks until stopped, while the test's main thread edits, installs and reloads beside it.
// Each block calls the test's step for every voice (which releases, restarts and renders it),
// under the processing guard when one is given, and checks the left output for non-finite
// values. On stop every voice is freed on the audio thread.
//
// Threading: construct, wait and stop on the main thread; the step runs on the audio thread only.

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/modules/sampler/SamplerNoteVoice.h"

namespace zorv::test::sampler {

class SamplerAudioThread {
public:
    using Voice = Dvk::Sampler::Voice;
    // step(voice, index, round, outputs): what the audio thread does with voice `index` in block `round`.
    using Step = std::function<void(Voice&, int, int, float**)>;

    // Starts a note on a voice as the layer would.
    static void beginNote(Voice& v, int note) {
        v.note = static_cast<uint8_t>(note);
        v.start();
        v.noteOn(0, note, 100);
        v.applyInitialModulation();
        v.setTrackedNote(static_cast<float>(note));
    }

    // Voice i starts note firstNote + i on the audio thread before the first block.
    SamplerAudioThread(std::vector<std::unique_ptr<Voice>>& voices, int firstNote, Step step,
                       std::mutex* processing = nullptr)
        : thread([this, &voices, firstNote, step = std::move(step), processing] {
              float left[32] = {}, right[32] = {};
              float* outputs[2] = {left, right};
              for (size_t i = 0; i < voices.size(); ++i)
                  beginNote(*voices[i], firstNote + static_cast<int>(i));
              for (int round = 0; !stopping.load(); ++round) {
                  std::unique_lock<std::mutex> block;
                  if (processing != nullptr)
                      block = std::unique_lock<std::mutex>(*processing);
                  for (size_t i = 0; i < voices.size(); ++i)
                      step(*voices[i], static_cast<int>(i), round, outputs);
                  for (float x : left)
                      finite = finite && std::isfinite(x);
                  blocks.fetch_add(1);
              }
              for (auto& v : voices)
                  v->onFreed();
          }) {}

    ~SamplerAudioThread() { stop(); }
    SamplerAudioThread(const SamplerAudioThread&) = delete;
    SamplerAudioThread& operator=(const SamplerAudioThread&) = delete;

    // Returns once `count` more blocks have been rendered.
    void waitForBlocks(int count) {
        const int reached = blocks.load();
        while (blocks.load() < reached + count)
            std::this_thread::yield();
    }

    // Ends the thread; true when every rendered sample was finite.
    bool stop() {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
        return finite;
    }

private:
    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    bool finite = true;  // written by the audio thread, read after the join
    std::thread thread;  // last: starts after the members above exist
};

} // namespace zorv::test::sampler
