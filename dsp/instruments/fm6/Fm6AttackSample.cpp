// The FM synth's attack samples: the sample list, loading and swapping the chosen sample, and
// starting a voice's sample layer.
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fm6/Fm6AttackList.h"
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"
#include "dsp/instruments/fm6/Fm6Pause.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace Vantor::Q6Z::FM6 {

void FM6::fillAttackList() {
    // The option list is shared by every instance: the first content folder fills it, while
    // other instances may read it on their audio and display threads (SharedOptionList).
    SharedOptionList& list = Fm6Types::attackSample();
    if (list.isFilled())
        return;
    if (contentFolder.empty() || contentCache == nullptr)
        return;
    const std::string path = contentFolder + "/Attacks/list.txt";
    Q6ContentItem* item = contentCache->load(path.c_str(), false, false);
    if (item == nullptr)
        return;
    if (item->data != nullptr && item->size > 0) {
        const std::string options = Fm6AttackList::parse(item->data, static_cast<std::size_t>(item->size));
        list.fill(options.c_str());
    }
    item->release();
}

void FM6::loadAttackSample() noexcept {
    if (contentFolder.empty())
        return;
    Sample* fresh = nullptr;
    int count = 0;
    const char* const* options = Fm6Types::attackSample().getOptions(count);
    const int32_t requested = requestedSample.load();
    if (requested >= 1 && requested < count && options != nullptr && contentCache != nullptr) {
        const char* name = options[requested];
        // The list reader already blanks names that would leave the folder; checked again here
        // because the option texts are what a path is built from.
        if (name != nullptr && name[0] != '\0' && Fm6AttackList::isPlainName(name)) {
            fresh = contentCache->loadSharedSample({contentFolder, "/Attacks/", name, ".wav"});
        }
    }
    Sample* previous = attackSample.exchange(fresh);
    if (!loadingState.load())
        while (attackSampleInUse.load() != 0)
            fm6Pause();
    if (previous != nullptr)
        previous->release();
    loadedSample = requested;
    if (fresh != nullptr) {
        const bool loops = fresh->loopEnd > 0;
        if (loops != (values[Fm6Rows::kSampleLooped] >= 0.5f)) {
            setParameter(Fm6Rows::kSampleLooped, loops ? 1.0f : 0.0f);
            notifyRowChanged(Fm6Rows::kSampleLooped);
        }
    }
    updateVoiceCost();
}

void FM6::startSampleLayer(Fm6Voice& v, int note, float velocity) noexcept {
    attackSampleInUse.fetch_add(1);
    Sample* sample = attackSample.load();
    if (sample == nullptr) {
        attackSampleInUse.fetch_sub(1);
        v.sample.stop();
        return;
    }
    const float keytrack = voiceRow(v, Fm6Rows::kSampleTranspose + 2);
    const auto transpose =
        static_cast<int>(Fm6Types::semitones().normalisedToPlain(voiceRow(v, Fm6Rows::kSampleTranspose)));
    const float fine = (2.0f * std::max(0.0f, voiceRow(v, Fm6Rows::kSampleTranspose + 1)) - 1.0f) * 0.5f;
    v.sampleSemitones = keytrack * (fine + sample->fineTune + static_cast<float>(note - sample->rootKey) +
                                    static_cast<float>(transpose));
    Fm6SampleStart settings;
    settings.semitones = v.sampleSemitones;
    settings.rate = sampleRate();
    settings.rateScale = v.glideFactor * v.pitchFactor / settings.rate;
    settings.looped = values[Fm6Rows::kSampleLooped] >= 0.5f;
    settings.decay = voiceRow(v, Fm6Rows::kSampleDecay);
    settings.velocity = velocity;
    settings.sampleVel = voiceRow(v, Fm6Rows::kSampleVel);
    v.sample.start(sample, settings);
    attackSampleInUse.fetch_sub(1);
}

void FM6::freeVoiceState(Fm6Voice& v) noexcept {
    v.sample.stop();
    v.inUse = false;
}

} // namespace Vantor::Q6Z::FM6
