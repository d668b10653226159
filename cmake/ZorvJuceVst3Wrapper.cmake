# JUCE's VST3 plug-in wrapper, with four changes, copied into the build tree (its relative
# includes made absolute so the copy finds JUCE's own headers). Every VST3 plug-in built here
# compiles the copy in place of JUCE's juce_audio_plugin_client_VST3.cpp.
#
# 1. A restored state never calls the host back from inside IEditController::setComponentState.
#    JUCE 7.0.5's edit controller ends it with a synchronous
#    IComponentHandler::restartComponent(kParamValuesChanged). A host that holds a lock across a
#    restore and takes the same lock in its component-handler callbacks (Ardour 7.3 recalling a
#    preset does, with a non-recursive lock) then waits for itself. The copy posts that call to
#    JUCE's message thread: it reaches the host after setComponentState has returned, with the
#    same flag; the controller is kept alive until then.
# 2. A program change reaches the host's program list. JUCE 7.0.5 offers a plug-in's programs as
#    a program list (one entry for a plug-in of one program, named after it) but tells the host
#    of a program change only through a program parameter, which it makes for more than one
#    program. So a preset loaded inside the plug-in, which renames its only program, never
#    reached the host. On a program change (AudioProcessor::updateHostDisplay with
#    programChanged, on the message thread) the copy also calls the host's
#    IUnitHandler::notifyProgramListChange for the list (all programs).
# 3. A block longer than the host last prepared for is processed, not written past the end of the
#    wrapper's channel buffers. JUCE 7.0.5 renders every block in a scratch buffer of the size
#    given to setupProcessing; a host that sends longer blocks without setting up again (JUCE's
#    own hosting skips the new set-up when the host application set the new rate and size on the
#    instance itself first, then asks it to prepare) made the plug-in write beyond that buffer
#    and crash after a few blocks. The copy grows the scratch buffer on the audio thread for a
#    block longer than any before (once per new length); the plug-in then hands its engine such
#    a block in pieces of the prepared size (shell/DVKVSTPluginInstanceProcess.cpp).
# 4. While the processor receives blocks, parameter values reach it only with those blocks.
#    JUCE 7.0.5's edit controller also writes every value a host sets on it into the processor
#    whenever the host reports no playing transport. A host may set a value on the controller
#    later than it sent it to the processor: JUCE's own hosting passes a value set on its audio
#    thread to the controller on a later timer tick, while a newer value set on its message
#    thread goes out at once. The older value then overwrote the newer one in the processor and
#    stayed there until the host sent that parameter again (a sampled preset played 27 dB quiet
#    with old envelope values after a session of automation). The copy treats a processor that
#    is receiving blocks like a playing one (the flag the controller reads is set by every
#    block, whatever the transport, and cleared when processing stops or the processor is
#    deactivated); a processor that gets no blocks still takes the controller's values.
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

zorv_patch_wrapper([=[
        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);]=] [=[
        // Zorv: posted to the message thread, so the host is never called back from inside
        // setComponentState (cmake/ZorvJuceVst3Wrapper.cmake).
        {
            VSTComSmartPtr<JuceVST3EditController> self (this);
            MessageManager::callAsync ([self]
            {
                if (auto* handler = self->getComponentHandler())
                    handler->restartComponent (Vst::kParamValuesChanged);
            });
        }

        return Vst::EditController::setComponentState (stream);]=])
zorv_patch_wrapper([=[
        if (details.nonParameterStateChanged)
            flags |= pluginShouldBeMarkedDirtyFlag;]=] [=[
        // Zorv: the host reads the program list's names again (cmake/ZorvJuceVst3Wrapper.cmake).
        if (details.programChanged && MessageManager::getInstance()->isThisTheMessageThread())
            if (auto* pluginInstance = getPluginInstance(); pluginInstance != nullptr && pluginInstance->getNumPrograms() > 0)
                if (FUnknownPtr<Vst::IUnitHandler> unitHandler (getComponentHandler()); unitHandler != nullptr)
                    unitHandler->notifyProgramListChange (static_cast<Vst::ProgramListID> (audioProcessor->getProgramParamID()),
                                                          Vst::kAllProgramInvalid);

        if (details.nonParameterStateChanged)
            flags |= pluginShouldBeMarkedDirtyFlag;]=])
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
zorv_patch_wrapper([=[
            if (juceVST3EditController != nullptr)
                juceVST3EditController->vst3IsPlaying = (processContext.state & Vst::ProcessContext::kPlaying) != 0;]=] [=[
            // Zorv: a processor receiving blocks takes its values from them (cmake/ZorvJuceVst3Wrapper.cmake).
            if (juceVST3EditController != nullptr)
                juceVST3EditController->vst3IsPlaying = true;]=])
zorv_patch_wrapper([=[
            zerostruct (processContext);

            if (juceVST3EditController != nullptr)
                juceVST3EditController->vst3IsPlaying = false;]=] [=[
            zerostruct (processContext);

            // Zorv: a processor receiving blocks takes its values from them (cmake/ZorvJuceVst3Wrapper.cmake).
            if (juceVST3EditController != nullptr)
                juceVST3EditController->vst3IsPlaying = true;]=])
zorv_patch_wrapper([=[
    tresult PLUGIN_API setProcessing (TBool state) override
    {
        if (! state)
            getPluginInstance().reset();]=] [=[
    tresult PLUGIN_API setProcessing (TBool state) override
    {
        // Zorv: without blocks, the controller's values reach the processor again.
        if (! state && juceVST3EditController != nullptr)
            juceVST3EditController->vst3IsPlaying = false;

        if (! state)
            getPluginInstance().reset();]=])
zorv_patch_wrapper([=[
        else
        {
            getPluginInstance().releaseResources();]=] [=[
        else
        {
            // Zorv: a deactivated processor takes the controller's values again.
            if (juceVST3EditController != nullptr)
                juceVST3EditController->vst3IsPlaying = false;

            getPluginInstance().releaseResources();]=])
zorv_patch_wrapper([=[#include "../utility/]=] "#include \"${zorv_vst3_client_dir}/utility/")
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
