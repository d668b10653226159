// Block processing of the in-process host (audio thread).
#include "shell/DVKVSTPluginInstance.h"

#include "shell/HostCallback.h"

namespace zorv::juce_host {

namespace {

template <typename Sample>
void growPointers(std::vector<Sample*>& pointers, size_t needed) {
    if (pointers.size() < needed)
        pointers.resize(needed, nullptr);  // grows only for blocks wider than any before
}

// The MIDI and system-exclusive events of an effect's event list, added to `target` at their
// frames plus `offset` (null pointers and other kinds skipped).
void addEffectEvents(juce::MidiBuffer& target, const VstEvents& events, int offset = 0) {
    VstEvent* const* slots = vstEventSlots(const_cast<VstEvents*>(&events));
    for (int i = 0; i < events.numEvents; ++i) {
        const VstEvent* event = slots[i];
        if (event == nullptr)
            continue;
        if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            if (sysex->sysexDump != nullptr && sysex->dumpBytes > 0)
                target.addEvent(sysex->sysexDump, sysex->dumpBytes, event->deltaFrames + offset);
        } else if (event->type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            target.addEvent(
                midi->midiData,
                juce::MidiMessage::getMessageLengthFromFirstByte(static_cast<juce::uint8>(midi->midiData[0])),
                event->deltaFrames + offset);
        }
    }
}

} // namespace

void DVKVSTPluginInstance::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    processAudio(buffer, midi, scratchFloat, scratchFloatPointers, false);
}

void DVKVSTPluginInstance::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
    processAudio(buffer, midi, scratchDouble, scratchDoublePointers, false);
}

void DVKVSTPluginInstance::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    processAudio(buffer, midi, scratchFloat, scratchFloatPointers, true);
}

void DVKVSTPluginInstance::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
    processAudio(buffer, midi, scratchDouble, scratchDoublePointers, true);
}

void DVKVSTPluginInstance::deliverMidi(const juce::MidiBuffer& midi, int start, int length, int numSamples) {
    outgoingEvents.clearEvents();
    if (outgoingEvents.events() == nullptr || outgoingEvents.capacity() == 0)
        outgoingEvents.ensureSize(1);  // capacity 32
    const int last = juce::jmax(0, numSamples - 1);
    const int end = start + length;
    for (const auto metadata : midi) {
        const int at = juce::jlimit(0, last, metadata.samplePosition);
        // An empty block (length 0) takes its events at frame 0.
        if (at >= start && (at < end || length == 0))
            outgoingEvents.addEvent(metadata.data, metadata.numBytes, at - start);
    }
    effect->dispatcher(effect, effProcessEvents, 0, 0, outgoingEvents.events(), 0.0f);
}

void DVKVSTPluginInstance::takeEffectEvents(const VstEvents& events) {
    // The engine sends its list every block, nearly always empty: nothing to take, no lock.
    if (events.numEvents <= 0)
        return;
    // Sent by the running block: the audio thread's own buffer, no lock (room reserved when
    // preparing; only more MIDI in one block than ever before grows it).
    if (blockThread.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId()) {
        addEffectEvents(blockMidiFromEffect, events, effectEventsOffset);
        return;
    }
    const juce::ScopedLock lock(midiInLock);
    addEffectEvents(incomingMidi, events);
    incomingMidiPending.store(true, std::memory_order_release);
}

void DVKVSTPluginInstance::handOutIncomingMidi(juce::MidiBuffer& midi) {
    // The block's input is dropped; the host gets what the effect sent since the previous block
    // (copied into the host's buffer, whose room is the host's: this one keeps its own).
    midi.clear();
    if (!blockMidiFromEffect.isEmpty()) {
        midi.addEvents(blockMidiFromEffect, 0, -1, 0);
        blockMidiFromEffect.clear();
    }
    // Sent from another thread: only then is the lock taken.
    if (incomingMidiPending.exchange(false, std::memory_order_acq_rel)) {
        const juce::ScopedLock lock(midiInLock);
        midi.addEvents(incomingMidi, 0, -1, 0);
        incomingMidi.clear();
    }
}

template <typename Sample>
void DVKVSTPluginInstance::processAudio(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi,
                                        juce::AudioBuffer<Sample>& scratch, std::vector<Sample*>& scratchPointers,
                                        bool bypassed) {
    juce::ignoreUnused(scratchPointers);
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // Host parameter changes queued while a load or a save held the effect.
    applyQueuedParameterChanges();

    // 1. Bypass: the effect bypasses itself when it can; otherwise the host's signal passes.
    if (effectSupportsBypass) {
        if (bypassed) {
            if (!(bypassParameter->getValue() >= 0.5f && wasBypassedLastBlock))
                bypassParameter->setValue(1.0f);
        } else if (wasBypassedLastBlock) {
            bypassParameter->setValue(0.0f);
        }
        wasBypassedLastBlock = bypassed;
    } else if (bypassed) {
        const int mainInputs = getBusCount(true) > 0 ? getChannelCountOfBus(true, 0) : 0;
        for (int ch = mainInputs; ch < juce::jmin(getTotalNumOutputChannels(), numChannels); ++ch)
            buffer.clear(ch, 0, numSamples);
        return;
    }

    // 2. Not initialised: silence, and the MIDI the effect sent earlier.
    if (!initialised || effect == nullptr) {
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < juce::jmin(getTotalNumOutputChannels(), numChannels); ++ch)
                buffer.clear(ch, 0, numSamples);
        handOutIncomingMidi(midi);
        return;
    }

    // MIDI the effect sends from here until the hand-out comes from this block (takeEffectEvents).
    blockThread.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // 3. Time information.
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* head = getPlayHead())
            position = head->getPosition();
        fillTimeInfo(hostTimeInfo, position, microsecondCounter());
    }

    // 4 to 7, once per piece: a block longer than the effect was prepared for goes to it in pieces
    // of the prepared size, so it never reads or writes beyond the buffers it made for that size.
    // An empty block is one empty call (a host may send one to pass MIDI).
    const int piece = juce::jmax(1, effectBlockSize.load(std::memory_order_relaxed));
    // The pieces' time information moves on from the block's, which the next block continues.
    const VstTimeInfo blockTime = hostTimeInfo;
    int start = 0;
    do {
        const int length = juce::jmin(piece, numSamples - start);
        if (start > 0)
            advanceTimeInfo(hostTimeInfo, piece, hostTimeInfo.sampleRate);
        effectEventsOffset = start;
        processPiece(buffer, midi, scratch, start, length);
        start += length;
    } while (start < numSamples);
    effectEventsOffset = 0;
    if (start > piece)
        hostTimeInfo = blockTime;

    // 8. MIDI from the effect goes to the host; the block's input MIDI is dropped.
    blockThread.store(nullptr, std::memory_order_relaxed);
    handOutIncomingMidi(midi);
}

template <typename Sample>
void DVKVSTPluginInstance::processPiece(juce::AudioBuffer<Sample>& buffer, const juce::MidiBuffer& midi,
                                        juce::AudioBuffer<Sample>& scratch, int start, int length) {
    const int numChannels = buffer.getNumChannels();

    // 4. MIDI to the effect.
    if (wantsMidi.load())
        deliverMidi(midi, start, length, buffer.getNumSamples());

    // 5. Channels: the host's first, scratch channels for the rest.
    const int needed = juce::jmax(effect->numInputs, effect->numOutputs);
    if (numChannels < needed) {
        if (scratch.getNumChannels() < needed || scratch.getNumSamples() < length)
            scratch.setSize(juce::jmax(needed, scratch.getNumChannels()), juce::jmax(length, scratch.getNumSamples()),
                            false, false, true);
        if (!scratch.hasBeenCleared())
            scratch.clear();
    }

    // 6 and 7. Call the effect in place on the host's channels.
    if constexpr (std::is_same_v<Sample, float>) {
        growPointers(inputPointersFloat, static_cast<size_t>(needed));
        growPointers(outputPointersFloat, static_cast<size_t>(needed));
        for (int i = 0; i < needed; ++i) {
            float* channel = i < numChannels ? buffer.getWritePointer(i) + start : scratch.getWritePointer(i);
            inputPointersFloat[static_cast<size_t>(i)] = channel;
            outputPointersFloat[static_cast<size_t>(i)] = channel;
        }
        if ((effect->flags & effFlagsCanReplacing) != 0) {
            effect->processReplacing(effect, inputPointersFloat.data(), outputPointersFloat.data(), length);
        } else {
            const int outputs = juce::jmax(0, effect->numOutputs);
            if (accumulateBuffer.getNumChannels() != juce::jmax(1, outputs) || accumulateBuffer.getNumSamples() != length)
                accumulateBuffer.setSize(juce::jmax(1, outputs), length, false, false, true);
            if (!accumulateBuffer.hasBeenCleared())
                accumulateBuffer.clear();
            float* const* accumulated = accumulateBuffer.getArrayOfWritePointers();
            effect->process(effect, inputPointersFloat.data(), const_cast<float**>(accumulated), length);
            for (int ch = 0; ch < outputs; ++ch)
                juce::FloatVectorOperations::copy(outputPointersFloat[static_cast<size_t>(ch)], accumulated[ch], length);
        }
    } else {
        growPointers(inputPointersDouble, static_cast<size_t>(needed));
        growPointers(outputPointersDouble, static_cast<size_t>(needed));
        for (int i = 0; i < needed; ++i) {
            double* channel = i < numChannels ? buffer.getWritePointer(i) + start : scratch.getWritePointer(i);
            inputPointersDouble[static_cast<size_t>(i)] = channel;
            outputPointersDouble[static_cast<size_t>(i)] = channel;
        }
        effect->processDoubleReplacing(effect, inputPointersDouble.data(), outputPointersDouble.data(), length);
    }
}

} // namespace zorv::juce_host
