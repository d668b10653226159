#pragma once
// Vantor::Q6Z::UnisonVoice and UnisonVoiceManager<N, U>: unison for the voice-managed synth
// template. What the template allocates, steals, releases and renders per note is a UnisonVoice:
// a group that forwards every operation to 1..U real voices taken from the synth's inner pool
// (a VoiceManager<N> of real voices). The manager's own array holds N groups; taking a group
// gives back to the inner pool what the group still listed and takes up to `groupSize` real
// voices, so a group may start with fewer voices than asked (or none) when the pool runs short.
// Each real voice learns its place in the group through byte 3 (`spare`) of its note record.
//
// The group list is a fixed array of U entries (groupSize is kept within 1..U), so nothing
// allocates after construction.
//
// Threading: groups and managers are used only on the synth's audio thread (the owner sets the
// group size from its parameter handler, which runs there too).

#include "dsp/parts/synth/Q6KrxSynthVoice.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

template <std::size_t N, std::size_t U>
class UnisonVoice final : public Q6KrxSynthVoiceBase {
    static_assert(U >= 1, "a group holds at least one voice");

public:
    void attach(VoiceManager<N>* pool) noexcept { inner = pool; }

    // Gives back every listed real voice that is still active in the inner pool, then takes up
    // to `size` real voices.
    void collect(std::size_t size) noexcept {
        for (std::size_t i = 0; i < count; ++i)
            giveBack(members[i]);
        count = 0;
        if (inner == nullptr)
            return;
        for (std::size_t i = 0; i < size && count < U; ++i)
            if (Q6KrxSynthVoiceBase* voice = inner->getFreeVoice())
                members[count++] = voice;
    }

    void start(const Q6NoteOn& note) noexcept override {
        for (std::size_t i = 0; i < count; ++i) {
            Q6KrxSynthVoiceBase* voice = members[i];
            const Q6NoteOn copy = forMember(note, i);
            voice->costUnits = 0;
            voice->held = true;
            voice->stopped = false;
            voice->released = false;
            voice->sustained = sustained;
            voice->serial = serial;
            voice->event = copy;
            voice->start(copy);
        }
    }
    void retrigger(const Q6NoteOn& note) noexcept override { forward(note, &Q6KrxSynthVoiceBase::retrigger); }
    void legato(const Q6NoteOn& note) noexcept override { forward(note, &Q6KrxSynthVoiceBase::legato); }
    void glideTo(const Q6NoteOn& note) noexcept override { forward(note, &Q6KrxSynthVoiceBase::glideTo); }

    void noteOff(const Q6NoteOn& note) noexcept override {
        for (std::size_t i = 0; i < count; ++i) {
            Q6KrxSynthVoiceBase* voice = members[i];
            if (!voice->held)
                continue;
            voice->held = false;
            if (!voice->released && !voice->sustained)
                voice->noteOff(note);
        }
    }
    void stopFast() noexcept override {
        for (std::size_t i = 0; i < count; ++i)
            if (!members[i]->released) {
                members[i]->released = true;
                members[i]->stopFast();
            }
    }
    // A killed group is never rendered again, so its real voices (killed now, or already fading)
    // go straight back to the inner pool: left listed they would stay taken until this very group
    // is reused, and other groups would start short of voices.
    void kill() noexcept override {
        for (std::size_t i = 0; i < count; ++i) {
            Q6KrxSynthVoiceBase* voice = members[i];
            if (!voice->released) {
                voice->released = true;
                voice->stopped = true;
                voice->kill();
            }
            voice->stopped = true;
            giveBack(voice);
        }
        count = 0;
    }

    // A real voice that has ended goes back to the inner pool and leaves the list (the last
    // entry takes its place and is visited next).
    bool render(float* left, float* right, int frames) noexcept override {
        lastOutputLeft = 0.0f;
        lastOutputRight = 0.0f;
        bool sounding = false;
        std::size_t i = 0;
        while (i < count) {
            Q6KrxSynthVoiceBase* voice = members[i];
            const bool alive = !voice->stopped && voice->render(left, right, frames);
            lastOutputLeft += voice->lastOutputLeft;
            lastOutputRight += voice->lastOutputRight;
            if (alive) {
                sounding = true;
                ++i;
                continue;
            }
            voice->stopped = true;
            giveBack(voice);
            members[i] = members[--count];
        }
        return sounding;
    }
    float getLevel() const noexcept override {
        float level = 0.0f;
        for (std::size_t i = 0; i < count; ++i)
            level = std::max(level, members[i]->getLevel());
        return level;
    }
    bool isSounding() const noexcept override {
        if (count == 0)
            return !stopped && !released;
        return members[0]->isSounding();
    }
    void setSustain(bool on) noexcept override {
        for (std::size_t i = 0; i < count; ++i)
            members[i]->setSustain(on);
        sustained = on;
        if (!on && !held) {
            Q6NoteOn off;
            off.status = 0x20;
            off.note = event.note;
            noteOff(off);
        }
    }

    std::size_t size() const noexcept { return count; }
    Q6KrxSynthVoiceBase* member(std::size_t i) const noexcept { return i < count ? members[i] : nullptr; }

private:
    Q6NoteOn forMember(const Q6NoteOn& note, std::size_t i) const noexcept {
        Q6NoteOn copy = note;
        copy.spare = static_cast<uint8_t>(i);
        return copy;
    }
    void forward(const Q6NoteOn& note, void (Q6KrxSynthVoiceBase::*slot)(const Q6NoteOn&) noexcept) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            Q6KrxSynthVoiceBase* voice = members[i];
            const Q6NoteOn copy = forMember(note, i);
            voice->serial = serial;
            (voice->*slot)(copy);
            voice->held = true;
            voice->stopped = false;
            voice->event = copy;
        }
    }
    void giveBack(Q6KrxSynthVoiceBase* voice) noexcept {
        if (inner == nullptr)
            return;
        for (std::size_t i = 0; i < inner->count; ++i)
            if (inner->voices[i] == voice) {
                inner->retire(i);
                return;
            }
    }

    VoiceManager<N>* inner = nullptr;
    std::array<Q6KrxSynthVoiceBase*, U> members{};
    std::size_t count = 0;
};

template <std::size_t N, std::size_t U>
class UnisonVoiceManager final : public VoiceManager<N> {
public:
    explicit UnisonVoiceManager(VoiceManager<N>* innerPool) noexcept : inner(innerPool) {
        for (std::size_t i = 0; i < N; ++i) {
            groups[i].attach(innerPool);
            this->voices[i] = &groups[i];
        }
    }
    UnisonVoiceManager(const UnisonVoiceManager&) = delete;
    UnisonVoiceManager& operator=(const UnisonVoiceManager&) = delete;

    // The next free group, now active and holding its real voices; null when all N are active.
    Q6KrxSynthVoiceBase* getFreeVoice() noexcept override {
        if (this->count >= N)
            return nullptr;
        auto* group = static_cast<UnisonVoice<N, U>*>(this->voices[this->count++]);
        group->collect(groupSize);
        return group;
    }

    void setGroupSize(std::size_t size) noexcept { groupSize = std::clamp<std::size_t>(size, 1, U); }
    std::size_t getGroupSize() const noexcept { return groupSize; }
    // Drops every group and every real voice (prepare: nothing renders meanwhile).
    void clear() noexcept {
        for (std::size_t i = 0; i < this->count; ++i)
            this->voices[i]->stopped = true;
        this->count = 0;
        if (inner != nullptr)
            inner->count = 0;
    }

private:
    VoiceManager<N>* inner;
    std::array<UnisonVoice<N, U>, N> groups;
    std::size_t groupSize = 1;
};

} // namespace Vantor::Q6Z
