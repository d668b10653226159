# JUCE's VST3 plug-in wrapper, with six changes, copied into the build tree (its relative
# includes made absolute so the copy finds JUCE's own headers). Every VST3 plug-in built here
# compiles the copy in place of JUCE's juce_audio_plugin_client_VST3.cpp.
#
# 1. The plug-in calls its host only on the host's UI thread, never from inside
#    IEditController::setComponentState, never after IEditController::terminate, sends no notice
#    for a state the host itself set, tells it of values the plug-in changed on its own as
#    values, not as user edits, and answers every state call with what it did (kResultOk for a
#    state taken, kResultFalse for one the processor refused: JUCE's controller answered
#    kNotImplemented to setComponentState, getState and setState, and its component kResultTrue
#    to any bytes).
#    JUCE 7.0.5's edit controller ends setComponentState with a synchronous
#    IComponentHandler::restartComponent(kParamValuesChanged): a host that holds a lock across a
#    restore and takes the same lock in its component-handler callbacks (Ardour 7.3 recalling a
#    preset does, with a non-recursive lock) then waits for itself. And it calls the host from
#    JUCE's message thread, which on Linux is a thread of the plug-in's own until the host gives
#    an editor its run loop: a host that defers such a call to its own message thread (JUCE's
#    hosting before version 8) ran it after it had unloaded the plug-in and freed what the call
#    reads (pluginval crashed at teardown), and took the notice as a reason to read the
#    controller's values back as its own, losing the values it had not yet handed over. The copy
#    keeps every call (restart flags, the dirty mark, change 2's program list notice) pending in
#    the controller and delivers it on the host's UI thread (the thread that initialised the
#    controller or set its handler) alone: at the end of the host's next call there that is an
#    action of its own (setParamNormalized, a value text, getState, setState,
#    setComponentHandler, createView); at the next turn of a timer the controller keeps on the
#    host's run loop when the host offers one (IRunLoop on its component handler or its
#    context); or, while JUCE's message loop runs on the host's UI thread (an editor open on the
#    host's run loop), from that loop at once. A host that offers no run loop and calls no more
#    hears nothing more, and needs nothing: its reads of values and of the state are right. It is
#    never delivered inside setComponentState, nor at the host's plain reads (getParamNormalized,
#    getParameterInfo), which a host may make while still holding its restore lock: those only
#    take values in. terminate drops whatever is pending, takes the timer off the host's loop, and
#    nothing is delivered after it. The host's track name and colour are given to the processor on
#    the host's thread instead of in a message posted with a bare pointer to it.
#    A parameter change of the plug-in's own reaches the host as an edit (beginEdit, performEdit,
#    endEdit) only inside a change gesture begun on the host's UI thread (a knob the user moves);
#    any other (a preset loaded in the plug-in, a script's change) sets the controller's value and
#    sends restartComponent(kParamValuesChanged) with the dirty mark, so a host in Touch or Latch
#    writes no automation for it.
# 2. A program change reaches the host's program list. JUCE 7.0.5 offers a plug-in's programs as
#    a program list (one entry for a plug-in of one program, named after it) but tells the host
#    of a program change only through a program parameter, which it makes for more than one
#    program. So a preset loaded inside the plug-in, which renames its only program, never
#    reached the host. On a program change (AudioProcessor::updateHostDisplay with
#    programChanged) the copy also calls the host's IUnitHandler::notifyProgramListChange for
#    the list (all programs), delivered as change 1 delivers its calls.
# 3. A block longer than the host last prepared for is processed, not written past the end of the
#    wrapper's channel buffers. JUCE 7.0.5 renders every block in a scratch buffer of the size
#    given to setupProcessing; a host that sends longer blocks without setting up again (JUCE's
#    own hosting skips the new set-up when the host application set the new rate and size on the
#    instance itself first, then asks it to prepare) made the plug-in write beyond that buffer
#    and crash after a few blocks. The copy grows the scratch buffer on the audio thread for a
#    block longer than any before (once per new length); the plug-in then hands its engine such
#    a block in pieces of the prepared size (shell/DVKVSTPluginInstanceProcess.cpp).
# 4. Every value a host sets reaches the processor, and never after a newer one, by one rule of
#    order with no timing (shell/Vst3ValueOrder.h states it whole). JUCE 7.0.5's edit controller
#    writes the values a host sets on it into the processor only while the host reports no playing
#    transport. That loses values: a host that sets a value on the controller and saves before its
#    next block (Ardour does, with its engine stopped, the track inactive or simply between blocks;
#    pluginval's host hands its test thread's values to the controller just before it saves) gets
#    the older value in the state, and a host that stops sending blocks never delivers it. Keeping
#    the values from the processor while it receives blocks, as an earlier form of this change did,
#    lost them the same way. And the opposite is wrong too: a host may tell the controller late of a value it
#    sent in a block (JUCE's own hosting passes a value set on its audio thread to the controller
#    on a later timer tick, while a newer value set on its message thread goes out at once); that
#    older value must not overwrite the newer one (a sampled preset played 27 dB quiet with old
#    envelope values after a session of automation). The copy:
#    - hands every value a host sets on the controller to the processor at once (also one the
#      controller holds already: a block may have brought another since), unless it is the late
#      echo of a value the processor got in a block (one the controller did not hold when the
#      block brought it): the processor keeps its value then, and so does the controller. An echo
#      of a block value from before the host's last state load (Ardour 7.3 hands the values it
#      sent in blocks to the controller after a preset recall) also tells the host, at the end of
#      its call, that the values changed, so that it reads the recalled ones;
#    - takes every block value, unless a host-driven state load (IComponent::setState) is under way
#      and the value is the one the controller held when the load began: that is the host's change
#      from before the load, still travelling in a block that runs during the load (JUCE's hosting
#      empties its queue into whichever block comes next), and the loaded state wins over it;
#    - lets the values the controller takes from the processor (after a load, or reported as the
#      plug-in's own changes) only be remembered.
#    The program parameter keeps JUCE's rule.
# 5. A parameter change a host sends at a sample offset inside a block acts at that offset.
#    JUCE 7.0.5 applies the last point of each parameter's queue before the block. The copy applies
#    the points at offset 0 (and the negative ones) before the block as before, keeps the others
#    (sorted by offset, in a fixed table: nothing allocated on the audio thread) and hands the
#    processor the block in slices cut at those offsets: before each slice the points due at its
#    start are applied, the slice gets the block's MIDI events falling in it (moved to its start)
#    and the host's time information moved on to its first sample. Offsets at or past the block's
#    end are taken as its last sample (the last point still holds after the block, as before). A
#    block without such points takes the unchanged path. When the table is full, a parameter's
#    further queues fall back to JUCE's way (their last point before the block). The processor
#    of a slice sees a block of the slice's length, its MIDI output is gathered back at the
#    slice's offset.
#
# The configure step fails when JUCE's text no longer holds the pattern (another JUCE release):
# check then whether the new release still calls the host from inside setComponentState, and
# adapt or drop this file.

set(zorv_vst3_client_dir ${JUCE_MODULES_DIR}/juce_audio_plugin_client)
set(zorv_vst3_wrapper_source ${zorv_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp)
set(zorv_vst3_wrapper_copy ${PROJECT_BINARY_DIR}/juce-vst3-wrapper/juce_VST3_Wrapper.cpp)
if(NOT TARGET juce_audio_plugin_client_VST3 OR NOT EXISTS ${zorv_vst3_wrapper_source})
  message(FATAL_ERROR "JUCE's VST3 wrapper was not found (${zorv_vst3_wrapper_source})")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zorv_vst3_wrapper_source})
file(READ ${zorv_vst3_wrapper_source} zorv_wrapper_text)

# zorv_patch_wrapper(<pattern> <replacement>): replaces <pattern> (every occurrence); fails when
# there is none.
function(zorv_patch_wrapper pattern replacement)
  string(FIND "${zorv_wrapper_text}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "JUCE's VST3 wrapper (${zorv_vst3_wrapper_source}) does not hold the text this "
                        "build patches (cmake/ZorvJuceVst3Wrapper.cmake):\n${pattern}")
  endif()
  string(REPLACE "${pattern}" "${replacement}" patched "${zorv_wrapper_text}")
  set(zorv_wrapper_text "${patched}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ZorvJuceVst3HostCalls.cmake)
zorv_patch_wrapper([=[
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };]=] [=[
        // Zorv: a block longer than the scratch buffer grows it (cmake/ZorvJuceVst3Wrapper.cmake).
        if ((int) data.numSamples > zorvMappedBlockSize)
        {
            bufferMapper.prepare ((int) data.numSamples);
            zorvMappedBlockSize = (int) data.numSamples;
        }

        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };]=])
zorv_patch_wrapper([=[
        bufferMapper.prepare (bufferSize);]=] [=[
        bufferMapper.prepare (bufferSize);
        zorvMappedBlockSize = bufferSize;]=])
zorv_patch_wrapper([=[
    ClientBufferMapper bufferMapper;]=] [=[
    ClientBufferMapper bufferMapper;
    // Zorv: the block length the scratch buffer of bufferMapper holds (cmake/ZorvJuceVst3Wrapper.cmake).
    int zorvMappedBlockSize = 0;]=])
# Change 4: the order of the host's values (shell/Vst3ValueOrder.h), one table per processor.
zorv_patch_wrapper([=[
        : audioProcessor (source)
    {
        setupParameters();
    }]=] [=[
        : audioProcessor (source)
    {
        setupParameters();

        // Zorv: the order of the host's values (cmake/ZorvJuceVst3Wrapper.cmake, change 4).
        zorvBypassParameter = getBypassParameter();
        zorvValueOrder = std::make_unique<zorv::juce_host::Vst3ValueOrder> (audioProcessor->getParameters().size() + 1);
    }

    // Zorv: the table of change 4, and a parameter's index in it (-1: none, JUCE's rule holds).
    zorv::juce_host::Vst3ValueOrder* zorvGetValueOrder() const noexcept { return zorvValueOrder.get(); }

    int zorvOrderIndex (AudioProcessorParameter& param) const noexcept
    {
        const auto& list = audioProcessor->getParameters();
        const auto index = param.getParameterIndex();
        if (index >= 0 && index < list.size() && list.getUnchecked (index) == &param)
            return index;
        return &param == zorvBypassParameter ? list.size() : -1;
    }]=])
zorv_patch_wrapper([=[
    HashMap<int32, AudioProcessorParameter*> paramMap;]=] [=[
    HashMap<int32, AudioProcessorParameter*> paramMap;
    // Zorv: change 4 (cmake/ZorvJuceVst3Wrapper.cmake).
    std::unique_ptr<zorv::juce_host::Vst3ValueOrder> zorvValueOrder;
    AudioProcessorParameter* zorvBypassParameter = nullptr;]=])
zorv_patch_wrapper([=[
        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);

            if (v != valueNormalized)
            {
                valueNormalized = v;

                // Only update the AudioProcessor here if we're not playing,
                // otherwise we get parallel streams of parameter value updates
                // during playback
                if (! owner.vst3IsPlaying)
                    setValueAndNotifyIfChanged (param, (float) v);

                changed();
                return true;
            }

            return false;
        }]=] [=[
        // Zorv: a value set on the controller reaches the processor by the order of change 4
        // (cmake/ZorvJuceVst3Wrapper.cmake): the host's new value at once (also one the controller
        // held already: a block may have brought another since); the late echo of a block value
        // not, and the controller then holds the processor's value, which is newer. An echo of a
        // value from before the host's last state load tells the host, at the end of its call,
        // that the values changed: it holds an older value than the load's.
        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);
            const auto before = valueNormalized;

            switch (owner.zorvControllerValue (param, (float) v))
            {
                case ZorvControllerValue::taken:
                    valueNormalized = v;
                    setValueAndNotifyIfChanged (param, (float) v);
                    break;

                case ZorvControllerValue::processorsOwn:
                    valueNormalized = v;
                    break;

                case ZorvControllerValue::echo:
                case ZorvControllerValue::echoFromBeforeLoad:
                    valueNormalized = jlimit (0.0, 1.0, (double) param.getValue());
                    break;

                case ZorvControllerValue::unordered:
                    // JUCE's rule for a parameter outside the table.
                    if (v == valueNormalized)
                        return false;

                    valueNormalized = v;
                    if (! owner.vst3IsPlaying)
                        setValueAndNotifyIfChanged (param, (float) v);
                    break;
            }

            if (valueNormalized == before)
                return false;

            changed();
            return true;
        }]=])
zorv_patch_wrapper([=[
    bool inSetState = false;]=] [=[
    bool inSetState = false;

    // Zorv: set while the controller takes values that are the processor's own, not the host's.
    bool zorvFollowing = false;

    // Zorv: a value set on the controller, to the processor (change 4): the host's new value, the
    // processor's own read back, a late echo of a block value (of one from before the host's last
    // state load), or a parameter outside the order's table (JUCE's rule).
    enum class ZorvControllerValue { taken, processorsOwn, echo, echoFromBeforeLoad, unordered };

    // Zorv: what a value set on the controller is to the processor (change 4).
    ZorvControllerValue zorvControllerValue (AudioProcessorParameter& p, float value) noexcept
    {
        auto* order = audioProcessor != nullptr ? audioProcessor->zorvGetValueOrder() : nullptr;
        const int index = order != nullptr ? audioProcessor->zorvOrderIndex (p) : -1;
        if (index < 0)
            return ZorvControllerValue::unordered;

        if (zorvFollowing)
        {
            order->controllerFollows (index, value);
            return ZorvControllerValue::processorsOwn;
        }

        const auto taken = order->takeControllerValue (index, value);
        if (taken == zorv::juce_host::Vst3ValueOrder::ControllerValue::taken)
            return ZorvControllerValue::taken;

        // The controller keeps the processor's value, which is newer than the echo.
        order->controllerFollows (index, p.getValue());
        if (taken == zorv::juce_host::Vst3ValueOrder::ControllerValue::echo)
            return ZorvControllerValue::echo;

        // The host learns the loaded value when its call is done.
        zorvQueueHostCall (Vst::kParamValuesChanged);
        return ZorvControllerValue::echoFromBeforeLoad;
    }]=])
zorv_patch_wrapper([=[
                setParamNormalized (vstParamId, paramValue);]=] [=[
                // Zorv: the processor's own value (change 4).
                const ScopedValueSetter<bool> zorvFollow (zorvFollowing, true);
                setParamNormalized (vstParamId, paramValue);]=])
zorv_patch_wrapper([=[
            EditController::setParamNormalized (vstParamId, newValue);]=] [=[
            {
                // Zorv: the processor's own value (change 4).
                const ScopedValueSetter<bool> zorvFollow (zorvFollowing, true);
                EditController::setParamNormalized (vstParamId, newValue);
            }]=])
zorv_patch_wrapper([=[
        FUnknownPtr<IBStream> stateRefHolder (state); // just in case the caller hasn't properly ref-counted the stream object]=] [=[
        FUnknownPtr<IBStream> stateRefHolder (state); // just in case the caller hasn't properly ref-counted the stream object

        // Zorv: values from before the load do not override it (change 4).
        auto* zorvOrder = comPluginInstance->zorvGetValueOrder();
        if (zorvOrder != nullptr)
            zorvOrder->beginStateLoad();

        const ScopeGuard zorvLoadEnds { [zorvOrder] { if (zorvOrder != nullptr) zorvOrder->endStateLoad(); } };]=])
zorv_patch_wrapper([=[
               #endif
                if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                {
                    if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                        setValueAndNotifyIfChanged (*param, (float) change->value);
                }]=] [=[
               #endif
                // Zorv: points inside the block act at their offsets (cmake/ZorvJuceVst3Wrapper.cmake).
                if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                    zorvTakeParameterQueue (*paramQueue, *param);]=])
zorv_patch_wrapper([=[
    void addParameterChangeToMidiBuffer (const Steinberg::int32 offsetSamples, const Vst::ParamID id, const double value)
    {]=] [=[
    // Zorv: a value a block brings, unless it is the host's value from before a state load
    // (change 4).
    void zorvSetBlockValue (AudioProcessorParameter& param, float value) noexcept
    {
        if (auto* order = comPluginInstance->zorvGetValueOrder())
            if (! order->takeBlockValue (comPluginInstance->zorvOrderIndex (param), value))
                return;

        setValueAndNotifyIfChanged (param, value);
    }

    // Zorv: a parameter's queue: the points due at the block's start are applied now, the others
    // join zorvPoints, ordered by offset (a point after every one of the same or a lower offset,
    // so the host's order holds among equal offsets). Offsets past the block's end count as its
    // last sample. A queue that no longer fits the table has its last point applied now.
    void zorvTakeParameterQueue (Vst::IParamValueQueue& queue, AudioProcessorParameter& param) noexcept
    {
        const auto numPoints = queue.getPointCount();
        if (numPoints <= 0)
            return;

        if (zorvBlockLength <= 1 || zorvPointCount + (size_t) numPoints > zorvPoints.size())
        {
            Steinberg::int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (queue.getPoint (numPoints - 1, offset, value) == kResultTrue)
                zorvSetBlockValue (param, (float) value);
            return;
        }

        for (Steinberg::int32 i = 0; i < numPoints; ++i)
        {
            Steinberg::int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (queue.getPoint (i, offset, value) != kResultTrue)
                continue;

            offset = jlimit ((Steinberg::int32) 0, (Steinberg::int32) (zorvBlockLength - 1), offset);
            if (offset == 0)
            {
                zorvSetBlockValue (param, (float) value);
                continue;
            }

            size_t at = zorvPointCount;
            while (at > 0 && zorvPoints[at - 1].offset > (int) offset)
            {
                zorvPoints[at] = zorvPoints[at - 1];
                --at;
            }
            zorvPoints[at] = { (int) offset, &param, (float) value };
            ++zorvPointCount;
        }
    }

    // Zorv: the kept points no slice applied, in order (a block that was not processed).
    void zorvApplyRemainingPoints() noexcept
    {
        for (size_t i = 0; i < zorvPointCount; ++i)
            zorvSetBlockValue (*zorvPoints[i].parameter, zorvPoints[i].value);
        zorvPointCount = 0;
    }

    // Zorv: the host's time information moved on by `frames` samples from the block's start.
    static void zorvAdvanceContext (Vst::ProcessContext& context, int frames) noexcept
    {
        context.projectTimeSamples += frames;
        context.continousTimeSamples += frames;
        if (context.sampleRate <= 0.0)
            return;

        const double seconds = frames / context.sampleRate;
        if ((context.state & Vst::ProcessContext::kSystemTimeValid) != 0)
            context.systemTime += (Steinberg::int64) (seconds * 1.0e9);

        if ((context.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0
            && (context.state & Vst::ProcessContext::kTempoValid) != 0)
        {
            context.projectTimeMusic += seconds * context.tempo / 60.0;

            // The last bar's start follows when the slice begins in a later bar.
            if ((context.state & Vst::ProcessContext::kBarPositionValid) != 0
                && (context.state & Vst::ProcessContext::kTimeSigValid) != 0
                && context.timeSigNumerator > 0 && context.timeSigDenominator > 0)
            {
                const double barLength = 4.0 * context.timeSigNumerator / context.timeSigDenominator;
                const double bars = std::floor ((context.projectTimeMusic - context.barPositionMusic) / barLength);
                if (bars > 0.0)
                    context.barPositionMusic += bars * barLength;
            }
        }
    }

    // Zorv: the block in slices cut at the kept points' offsets (cmake/ZorvJuceVst3Wrapper.cmake).
    // Called with the callback lock held, for a processor that is not suspended.
    template <typename FloatType>
    void zorvProcessInSlices (AudioBuffer<FloatType>& buffer)
    {
        const int numSamples = buffer.getNumSamples();
        const Vst::ProcessContext blockContext = processContext;
        zorvSliceMidiOut.clear();
        size_t next = 0;
        int start = 0;

        while (start < numSamples)
        {
            while (next < zorvPointCount && zorvPoints[next].offset <= start)
            {
                zorvSetBlockValue (*zorvPoints[next].parameter, zorvPoints[next].value);
                ++next;
            }

            const int end = next < zorvPointCount ? jmin (numSamples, zorvPoints[next].offset) : numSamples;
            const int length = end - start;

            zorvSliceMidi.clear();
            for (const auto metadata : midiBuffer)
                if ((metadata.samplePosition >= start || start == 0) && (metadata.samplePosition < end || end == numSamples))
                    zorvSliceMidi.addEvent (metadata.data, metadata.numBytes, jmax (0, metadata.samplePosition - start));

            processContext = blockContext;
            if (start > 0)
                zorvAdvanceContext (processContext, start);

            AudioBuffer<FloatType> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

            if (pluginInstance->getBypassParameter() == nullptr && comPluginInstance->getBypassParameter()->getValue() >= 0.5f)
                pluginInstance->processBlockBypassed (slice, zorvSliceMidi);
            else
                pluginInstance->processBlock (slice, zorvSliceMidi);

            zorvSliceMidiOut.addEvents (zorvSliceMidi, 0, -1, start);
            start = end;
        }

        processContext = blockContext;
        zorvPointCount = 0;
        midiBuffer.swapWith (zorvSliceMidiOut);
    }

    void addParameterChangeToMidiBuffer (const Steinberg::int32 offsetSamples, const Vst::ParamID id, const double value)
    {]=])
zorv_patch_wrapper([=[
        if (data.inputParameterChanges != nullptr)
            processParameterChanges (*data.inputParameterChanges);]=] [=[
        // Zorv: the block's length, for the points inside it (cmake/ZorvJuceVst3Wrapper.cmake).
        zorvBlockLength = (int) data.numSamples;
        zorvPointCount = 0;

        if (data.inputParameterChanges != nullptr)
            processParameterChanges (*data.inputParameterChanges);]=])
zorv_patch_wrapper([=[
            else
            {
                // processBlockBypassed should only ever be called if the AudioProcessor doesn't
                // return a valid parameter from getBypassParameter
                if (pluginInstance->getBypassParameter() == nullptr && comPluginInstance->getBypassParameter()->getValue() >= 0.5f)]=] [=[
            else if (zorvPointCount > 0)
            {
                // Zorv: points inside the block (cmake/ZorvJuceVst3Wrapper.cmake).
                zorvProcessInSlices (buffer);
            }
            else
            {
                // processBlockBypassed should only ever be called if the AudioProcessor doesn't
                // return a valid parameter from getBypassParameter
                if (pluginInstance->getBypassParameter() == nullptr && comPluginInstance->getBypassParameter()->getValue() >= 0.5f)]=])
zorv_patch_wrapper([=[
                 && (numInputChans + numOutputChans) == 0)
                return kResultFalse;]=] [=[
                 && (numInputChans + numOutputChans) == 0)
            {
                // Zorv: the block's points still land (cmake/ZorvJuceVst3Wrapper.cmake).
                zorvApplyRemainingPoints();
                return kResultFalse;
            }]=])
zorv_patch_wrapper([=[
        if (auto* changes = data.outputParameterChanges)
        {]=] [=[
        // Zorv: points no slice took (a suspended processor) still land, in order.
        zorvApplyRemainingPoints();

        if (auto* changes = data.outputParameterChanges)
        {]=])
zorv_patch_wrapper([=[
        midiBuffer.ensureSize (2048);]=] [=[
        midiBuffer.ensureSize (2048);
        zorvSliceMidi.ensureSize (2048);
        zorvSliceMidiOut.ensureSize (2048);]=])
zorv_patch_wrapper([=[
    MidiBuffer midiBuffer;]=] [=[
    MidiBuffer midiBuffer;

    // Zorv: parameter points inside the block, by offset (cmake/ZorvJuceVst3Wrapper.cmake).
    struct ZorvPoint
    {
        int offset = 0;
        AudioProcessorParameter* parameter = nullptr;
        float value = 0.0f;
    };
    std::array<ZorvPoint, 1024> zorvPoints;
    size_t zorvPointCount = 0;
    int zorvBlockLength = 0;
    // A slice's MIDI in, and the slices' MIDI out gathered at their offsets.
    MidiBuffer zorvSliceMidi, zorvSliceMidiOut;]=])
# Change 6: the plug-in's own message thread opens no X display connection when it starts.
# JUCE 7.0.5's juce::MessageThread::run (utility/juce_LinuxMessageThread.h) asks XWindowSystem for
# its instance first thing, which connects to DISPLAY (to ":0" where it is unset) as soon as a host
# loads the plug-in's factory: a host that renders without a display, or whose display goes away
# (Xlib then ends the process), lost its render. The wrapper includes a copy of that header without
# the call; the window system connects when the editor first needs it.
set(zorv_message_thread_source ${zorv_vst3_client_dir}/utility/juce_LinuxMessageThread.h)
set(zorv_message_thread_copy ${PROJECT_BINARY_DIR}/juce-vst3-wrapper/juce_LinuxMessageThread.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zorv_message_thread_source})
file(READ ${zorv_message_thread_source} zorv_message_thread_text)
string(REGEX REPLACE "\n[ ]*XWindowSystem::getInstance\\(\\);\r?\n" "\n" zorv_message_thread_patched
  "${zorv_message_thread_text}")
if(zorv_message_thread_patched STREQUAL zorv_message_thread_text)
  message(FATAL_ERROR "JUCE's message thread (${zorv_message_thread_source}) does not hold the call this build "
                      "removes (cmake/ZorvJuceVst3Wrapper.cmake, change 6)")
endif()
file(WRITE ${zorv_message_thread_copy}.new "${zorv_message_thread_patched}")
configure_file(${zorv_message_thread_copy}.new ${zorv_message_thread_copy} COPYONLY)
file(REMOVE ${zorv_message_thread_copy}.new)
zorv_patch_wrapper([=[#include "../utility/juce_LinuxMessageThread.h"]=] "#include \"${zorv_message_thread_copy}\"")
zorv_patch_wrapper([=[#include "../utility/]=] "#include \"${zorv_vst3_client_dir}/utility/")
# Change 4's table (shell/Vst3ValueOrder.h), before the wrapper's namespace opens.
zorv_patch_wrapper([=[
namespace juce
{

using namespace Steinberg;]=] "
#include \"${PROJECT_SOURCE_DIR}/shell/Vst3ValueOrder.h\"
#include \"${PROJECT_SOURCE_DIR}/shell/HostStateAnswer.h\"

namespace juce
{

using namespace Steinberg;")
string(FIND "${zorv_wrapper_text}" "#include \"../" relative_include)
if(NOT relative_include EQUAL -1)
  message(FATAL_ERROR "JUCE's VST3 wrapper includes a relative path this build does not rewrite")
endif()

# Written only when the text changes, so a new configure does not rebuild the wrapper.
file(WRITE ${zorv_vst3_wrapper_copy}.new "${zorv_wrapper_text}")
configure_file(${zorv_vst3_wrapper_copy}.new ${zorv_vst3_wrapper_copy} COPYONLY)
file(REMOVE ${zorv_vst3_wrapper_copy}.new)

get_target_property(zorv_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND zorv_vst3_client_sources ${zorv_vst3_client_dir}/juce_audio_plugin_client_VST3.cpp juce_unit)
if(juce_unit EQUAL -1)
  message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not compile juce_audio_plugin_client_VST3.cpp")
endif()
list(REMOVE_AT zorv_vst3_client_sources ${juce_unit})
list(APPEND zorv_vst3_client_sources ${zorv_vst3_wrapper_copy})
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${zorv_vst3_client_sources})
