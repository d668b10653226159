# Changes 1 and 2 of JUCE's VST3 wrapper (cmake/ZorvJuceVst3Wrapper.cmake, which describes them
# and includes this file): the edit controller's calls to the host, kept pending and delivered on
# the host's UI thread only.
#
# Threading (of the patched JuceVST3EditController):
# - The host's UI thread is the thread that created the controller or last called initialize,
#   setComponentHandler or createView (VST3 hosts make these calls on it). The controller calls
#   the host's component handler on that thread alone, never while a host call to the
#   controller is under way on it (`zorvHostCallDepth` counts them), never inside
#   setComponentState and never after terminate. No thread the plug-in or JUCE made calls the
#   host: a host that defers a call made elsewhere (JUCE's hosting until its version 8 posts it
#   to its message thread) may run it after it has unloaded the plug-in and freed what the call
#   reads.
# - Any thread may queue a call: `zorvPendingFlags` and `zorvPendingProgramList` are atomics. A
#   queued call goes out when the host's next action on its UI thread is done (ZorvHostCall);
#   at the next turn of a timer on the host's run loop when the host offers one (IRunLoop on its
#   component handler or its context: `zorvRunLoopTimer`); or from JUCE's message loop while
#   that loop runs on the host's UI thread (an editor open on the host's run loop): the
#   controller then triggers its own AsyncUpdater (`zorvDelivery`). A host that offers no run
#   loop and makes no further call hears nothing more, and loses nothing: the controller holds
#   every value already (a read of values or of the state is right), and the notice goes out
#   with its next action. terminate and the controller's destruction stop the timer, cancel the
#   update and drop what is pending.
# - A state the host sets (IComponent::setState, then setComponentState) sends no notice of the
#   values it set: the host knows them, and reads them from the controller. A host that took a
#   late notice as a reason to read back values it had not yet handed over would lose them
#   (JUCE's hosting takes the controller's values as its own on kParamValuesChanged).
# - The state calls say what they did. JUCE's controller keeps the base class's kNotImplemented
#   for setComponentState (after taking every value from the processor), getState and setState;
#   a host that refreshes its own copies of the values only on kResultOk (Ardour 7.3) then kept
#   showing, automating and sending the values the state had replaced. setComponentState answers
#   kResultOk (it took the processor's values, whatever the stream holds); the controller keeps
#   no state of its own, so getState writes nothing and setState reads nothing, both kResultOk;
#   each kInvalidArgument for no stream. The component's setState answers kResultFalse for a
#   state its processor refused (shell/HostStateAnswer.h), where JUCE answered kResultTrue for
#   any bytes.
# - Gestures: beginGesture, paramChanged and endGesture run on JUCE's message thread (JUCE
#   calls them there only). `zorvGestures` is touched there alone.
# - The processor tells the controller of its changes on JUCE's message thread, which is not the
#   host's UI thread while no editor runs on the host's loop. terminate removes the controller
#   from the processor's listeners and then lets that thread finish what it was doing (a bounded
#   wait), so no such call is still inside the controller when the host frees it.

zorv_patch_wrapper([=[
    tresult PLUGIN_API terminate() override
    {
        if (auto* pluginInstance = getPluginInstance())
            pluginInstance->removeListener (this);]=] [=[
    tresult PLUGIN_API terminate() override
    {
        // Zorv: nothing pending reaches the host after this (cmake/ZorvJuceVst3HostCalls.cmake).
        zorvTerminated = true;
        zorvDelivery.cancelPendingUpdate();
        zorvRunLoopTimer.stop();
        zorvPendingFlags = 0;
        zorvPendingProgramList = false;

        if (auto* pluginInstance = getPluginInstance())
            pluginInstance->removeListener (this);

        // Zorv: a listener call the processor began on JUCE's message thread before the removal
        // ends before the host may free the controller.
        zorvLetTheMessageThreadPass();]=])

zorv_patch_wrapper([=[
    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        // As an IEditController member, the host should only call this from the message thread.
        assertHostMessageThread();
]=] [=[
    // Zorv: a host call to the controller on the host's UI thread (cmake/ZorvJuceVst3HostCalls.cmake).
    // An action of the host's own (`deliver`) delivers the calls pending for the host when it is
    // done, so a host that re-reads values on a notice reads the value it just set (JUCE's
    // hosting reverts its own values to the controller's on kParamValuesChanged). Calls the host
    // makes meanwhile (from its callbacks) deliver nothing.
    struct ZorvHostCall
    {
        ZorvHostCall (JuceVST3EditController& ownerIn, bool deliverIn)
            : owner (ownerIn), onHostThread (ownerIn.zorvOnHostThread()), deliver (deliverIn)
        {
            if (onHostThread)
                ++owner.zorvHostCallDepth;
        }

        ~ZorvHostCall()
        {
            if (onHostThread && --owner.zorvHostCallDepth == 0 && deliver)
                owner.zorvDeliverHostCalls();
        }

        ZorvHostCall (const ZorvHostCall&) = delete;
        ZorvHostCall& operator= (const ZorvHostCall&) = delete;

        JuceVST3EditController& owner;
        const bool onHostThread, deliver;
    };

    bool zorvOnHostThread() const noexcept
    {
        return Thread::getCurrentThreadId() == zorvHostThread.load();
    }

    void zorvNoteHostThread() noexcept
    {
        zorvHostThread = Thread::getCurrentThreadId();
    }

    // Zorv: `flags` (restartComponent flags, or pluginShouldBeMarkedDirtyFlag) and the program
    // list notice are owed to the host; from any thread.
    void zorvQueueHostCall (int32 flags, bool programList = false)
    {
        if (zorvTerminated || (flags == 0 && ! programList))
            return;

        zorvPendingFlags.fetch_or (flags);
        if (programList)
            zorvPendingProgramList = true;

        zorvScheduleDelivery();
    }

    // Zorv: JUCE's message loop delivers what is pending when it is next idle, when that loop
    // runs on the host's UI thread (an editor open on the host's run loop). On any other thread
    // it waits for the host's next action or a turn of the host's run loop.
    void zorvScheduleDelivery()
    {
        if (zorvTerminated || (zorvPendingFlags.load() == 0 && ! zorvPendingProgramList.load()))
            return;

        auto* mm = MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->getCurrentMessageThread() == zorvHostThread.load())
            zorvDelivery.triggerAsyncUpdate();
    }

    // Zorv: the pending calls, on the host's UI thread outside any host call to the controller.
    void zorvDeliverHostCalls()
    {
        if (zorvTerminated || inSetState || zorvHostCallDepth != 0 || ! zorvOnHostThread())
            return;

        zorvSendPendingCalls();
    }

    // Zorv: sends what is pending to the host's component handler, on the host's UI thread; one
    // delivery at a time (the host may call the controller back from inside it).
    void zorvSendPendingCalls()
    {
        auto* handler = getComponentHandler();
        if (handler == nullptr || zorvDelivering.exchange (true))
            return;

        struct Done
        {
            std::atomic<bool>& delivering;
            ~Done() { delivering = false; }
        } const done { zorvDelivering };
        const VSTComSmartPtr<Vst::IComponentHandler> heldHandler (handler);
        auto flags = zorvPendingFlags.exchange (0);
        const bool programList = zorvPendingProgramList.exchange (false);

        if ((flags & pluginShouldBeMarkedDirtyFlag) != 0)
            setDirty (true);

        flags &= ~pluginShouldBeMarkedDirtyFlag;

        if (flags != 0)
            heldHandler->restartComponent (flags);

        if (auto* pluginInstance = getPluginInstance(); programList && ! zorvTerminated && pluginInstance != nullptr && pluginInstance->getNumPrograms() > 0)
            if (FUnknownPtr<Vst::IUnitHandler> unitHandler (heldHandler); unitHandler != nullptr)
                unitHandler->notifyProgramListChange (static_cast<Vst::ProgramListID> (audioProcessor->getProgramParamID()),
                                                      Vst::kAllProgramInvalid);
    }

    // Zorv: waits (at most a second) until JUCE's message thread, when it is another thread,
    // has finished what it was doing: it handles one posted message after it. The message owns
    // all it uses, so one handled later harms nothing.
    static void zorvLetTheMessageThreadPass()
    {
        auto* mm = MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
            return;

        auto passed = std::make_shared<WaitableEvent>();
        if (MessageManager::callAsync ([passed] { passed->signal(); }))
            passed->wait (1000);
    }

    // Zorv: the controller takes a value of the plug-in's own without writing it back.
    void zorvTakeValue (Vst::ParamID vstParamId, double newValue)
    {
        if (auto* param = dynamic_cast<Param*> (getParameterObject (vstParamId)))
            param->zorvTakeValue (newValue);
        else
            EditController::setParamNormalized (vstParamId, newValue);
    }

    // Zorv: the host's own actions deliver what is pending when they are done.
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        zorvNoteHostThread();
        zorvTerminated = false;
        return zorvInitialize (context);
    }

    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override
    {
        zorvNoteHostThread();
        const auto result = Vst::EditController::setComponentHandler (handler);
        zorvRunLoopTimer.start (handler, hostContext.get());
        const ZorvHostCall call { *this, true };
        return result;
    }

    tresult PLUGIN_API setParamNormalized (Vst::ParamID tag, Vst::ParamValue value) override
    {
        const ZorvHostCall call { *this, true };
        return Vst::EditController::setParamNormalized (tag, value);
    }

    tresult PLUGIN_API getParamStringByValue (Vst::ParamID tag, Vst::ParamValue valueNormalized, Vst::String128 string) override
    {
        const ZorvHostCall call { *this, true };
        return Vst::EditController::getParamStringByValue (tag, valueNormalized, string);
    }

    tresult PLUGIN_API getParamValueByString (Vst::ParamID tag, Vst::TChar* string, Vst::ParamValue& valueNormalized) override
    {
        const ZorvHostCall call { *this, true };
        return Vst::EditController::getParamValueByString (tag, string, valueNormalized);
    }

    // Zorv: the controller keeps no state of its own (the component's holds every value), so it
    // writes nothing and reads nothing, and says it did (cmake/ZorvJuceVst3HostCalls.cmake).
    tresult PLUGIN_API getState (IBStream* state) override
    {
        const ZorvHostCall call { *this, true };
        return state != nullptr ? kResultOk : kInvalidArgument;
    }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        const ZorvHostCall call { *this, true };
        return state != nullptr ? kResultOk : kInvalidArgument;
    }

    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        // As an IEditController member, the host should only call this from the message thread.
        assertHostMessageThread();

        // Zorv: nothing reaches the host from inside a restore (cmake/ZorvJuceVst3HostCalls.cmake).
        const ZorvHostCall call { *this, false };
]=])

zorv_patch_wrapper([=[
        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);]=] [=[
        // Zorv: no notice of the values the host itself has just set; the controller took the
        // processor's values, and says so (cmake/ZorvJuceVst3HostCalls.cmake).
        return stream != nullptr ? kResultOk : kInvalidArgument;]=])

# The component answers kResultFalse for a state its processor refused (shell/HostStateAnswer.h).
zorv_patch_wrapper([=[
            if (! getHostType().isFruityLoops() && readFromMemoryStream (state))
                return kResultTrue;

            if (readFromUnknownStream (state))
                return kResultTrue;]=] [=[
            // Zorv: kResultFalse when the processor refused the state (cmake/ZorvJuceVst3HostCalls.cmake).
            if (! getHostType().isFruityLoops() && readFromMemoryStream (state))
                return zorvStateAnswer();

            if (readFromUnknownStream (state))
                return zorvStateAnswer();]=])
zorv_patch_wrapper([=[
    bool readFromMemoryStream (IBStream* state)
    {]=] [=[
    // Zorv: whether the processor took the state just read (shell/HostStateAnswer.h).
    tresult zorvStateAnswer() const
    {
        if (auto* answer = dynamic_cast<const zorv::juce_host::HostStateAnswer*> (pluginInstance))
            return answer->lastHostStateTaken() ? kResultTrue : kResultFalse;

        return kResultTrue;
    }

    bool readFromMemoryStream (IBStream* state)
    {]=])

zorv_patch_wrapper([=[
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        if (hostContext != context)
            hostContext = context;]=] [=[
    tresult zorvInitialize (FUnknown* context)
    {
        if (hostContext != context)
            hostContext = context;]=])

zorv_patch_wrapper([=[
    IPlugView* PLUGIN_API createView (const char* name) override
    {]=] [=[
    IPlugView* PLUGIN_API createView (const char* name) override
    {
        // Zorv: the host's UI thread (cmake/ZorvJuceVst3HostCalls.cmake).
        zorvNoteHostThread();
        const ZorvHostCall call { *this, true };
]=])

zorv_patch_wrapper([=[
    void beginGesture (Vst::ParamID vstParamId)
    {
        if (! inSetState && MessageManager::getInstance()->isThisTheMessageThread())
            beginEdit (vstParamId);
    }

    void endGesture (Vst::ParamID vstParamId)
    {
        if (! inSetState && MessageManager::getInstance()->isThisTheMessageThread())
            endEdit (vstParamId);
    }

    void paramChanged (Steinberg::int32 parameterIndex, Vst::ParamID vstParamId, double newValue)
    {
        if (inParameterChangedCallback || inSetState)
            return;

        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            // NB: Cubase has problems if performEdit is called without setParamNormalized
            EditController::setParamNormalized (vstParamId, newValue);
            performEdit (vstParamId, newValue);
        }]=] [=[
    // Zorv: a gesture goes to the host only when it begins on the host's UI thread; its end
    // follows it there (cmake/ZorvJuceVst3HostCalls.cmake).
    void beginGesture (Vst::ParamID vstParamId)
    {
        if (inSetState || zorvTerminated || ! MessageManager::getInstance()->isThisTheMessageThread())
            return;

        auto& gesture = zorvGestures[vstParamId];
        if (gesture.depth++ == 0)
        {
            gesture.toHost = zorvOnHostThread();
            if (gesture.toHost)
                beginEdit (vstParamId);
        }
    }

    void endGesture (Vst::ParamID vstParamId)
    {
        if (inSetState || ! MessageManager::getInstance()->isThisTheMessageThread())
            return;

        const auto gesture = zorvGestures.find (vstParamId);
        if (gesture == zorvGestures.end())
            return;

        if (--gesture->second.depth <= 0)
        {
            if (gesture->second.toHost && ! zorvTerminated && zorvOnHostThread())
                endEdit (vstParamId);

            zorvGestures.erase (gesture);
        }
    }

    void paramChanged (Steinberg::int32 parameterIndex, Vst::ParamID vstParamId, double newValue)
    {
        if (inParameterChangedCallback || inSetState)
            return;

        if (MessageManager::getInstance()->isThisTheMessageThread())
        {
            // Zorv: an edit inside the host's gesture goes to it as one; any other change of the
            // plug-in's own is a values-changed notice (cmake/ZorvJuceVst3HostCalls.cmake).
            const auto gesture = zorvGestures.find (vstParamId);
            if (gesture != zorvGestures.end() && gesture->second.toHost && ! zorvTerminated && zorvOnHostThread())
            {
                // NB: Cubase has problems if performEdit is called without setParamNormalized
                EditController::setParamNormalized (vstParamId, newValue);
                performEdit (vstParamId, newValue);
            }
            else
            {
                zorvTakeValue (vstParamId, newValue);
                zorvQueueHostCall (Vst::kParamValuesChanged | pluginShouldBeMarkedDirtyFlag);
            }
        }]=])

zorv_patch_wrapper([=[
        if (details.nonParameterStateChanged)
            flags |= pluginShouldBeMarkedDirtyFlag;

        if (inSetupProcessing)
            flags &= Vst::kLatencyChanged;

        componentRestarter.restart (flags);]=] [=[
        if (details.nonParameterStateChanged)
            flags |= pluginShouldBeMarkedDirtyFlag;

        if (inSetupProcessing)
            flags &= Vst::kLatencyChanged;

        // Zorv: the host reads the program list's names again; the calls go to the host on its
        // UI thread (cmake/ZorvJuceVst3HostCalls.cmake).
        const bool programList = details.programChanged && getPluginInstance() != nullptr && getPluginInstance()->getNumPrograms() > 0;
        zorvQueueHostCall (flags, programList);]=])

zorv_patch_wrapper([=[
        bool setNormalized (Vst::ParamValue v) override
        {]=] [=[
        // Zorv: a value of the plug-in's own, taken without writing it back to the processor.
        void zorvTakeValue (Vst::ParamValue v)
        {
            valueNormalized = jlimit (0.0, 1.0, v);
        }

        bool setNormalized (Vst::ParamValue v) override
        {]=])

zorv_patch_wrapper([=[
    //==============================================================================
    bool inSetState = false;]=] [=[
    // Zorv: the host's calls owed to it, delivered from JUCE's message loop while that loop runs
    // on the host's UI thread (cmake/ZorvJuceVst3HostCalls.cmake). The update runs on JUCE's
    // message thread only, so it delivers nothing when that thread is not the host's (the host
    // took its loop back: the editor closed).
    struct ZorvDelivery final : public AsyncUpdater
    {
        explicit ZorvDelivery (JuceVST3EditController& ownerIn) : owner (ownerIn) {}

        ~ZorvDelivery() override
        {
            owner.zorvTerminated = true;
            cancelPendingUpdate();
        }

        void handleAsyncUpdate() override
        {
            owner.zorvDeliverHostCalls();
        }

        JuceVST3EditController& owner;
    };

    // Zorv: a timer on the host's run loop, when its component handler or its context offers
    // one (IRunLoop): each turn delivers what is pending, from the host's UI thread outside any
    // host call. Stopped by terminate, a new handler and the controller's destruction; a turn
    // the host still makes after that finds no owner.
    struct ZorvRunLoopTimer
    {
       #if JUCE_LINUX || JUCE_BSD
        struct Handler final : public Steinberg::Linux::ITimerHandler
        {
            explicit Handler (JuceVST3EditController& ownerIn) : owner (&ownerIn) {}

            void PLUGIN_API onTimer() override
            {
                if (owner != nullptr)
                    owner->zorvDeliverHostCalls();
            }

            JUCE_DECLARE_VST3_COM_REF_METHODS

            // By the interface's TUID constant: JUCE's build of the SDK defines no ITimerHandler::iid.
            tresult PLUGIN_API queryInterface (const TUID targetIID, void** obj) override
            {
                if (doUIDsMatch (targetIID, Steinberg::Linux::ITimerHandler_iid) || doUIDsMatch (targetIID, FUnknown::iid))
                {
                    addRef();
                    *obj = static_cast<Steinberg::Linux::ITimerHandler*> (this);
                    return kResultOk;
                }

                *obj = nullptr;
                return kNoInterface;
            }

            JuceVST3EditController* owner = nullptr;
            std::atomic<int> refCount { 1 };
        };

        explicit ZorvRunLoopTimer (JuceVST3EditController& ownerIn) : owner (ownerIn) {}
        ~ZorvRunLoopTimer() { stop(); }

        // True when the timer runs on the host's loop.
        bool start (FUnknown* handler, FUnknown* context)
        {
            stop();
            VSTComSmartPtr<Steinberg::Linux::IRunLoop> loop;
            if (handler != nullptr)
                loop.loadFrom (handler);
            if (loop == nullptr && context != nullptr)
                loop.loadFrom (context);
            if (loop == nullptr)
                return false;

            VSTComSmartPtr<Handler> newHandler (new Handler (owner), false);
            if (loop->registerTimer (newHandler.get(), 20) != kResultOk)
                return false;

            runLoop = loop;
            timerHandler = newHandler;
            return true;
        }

        void stop()
        {
            if (timerHandler == nullptr)
                return;

            timerHandler->owner = nullptr;
            if (runLoop != nullptr)
                runLoop->unregisterTimer (timerHandler.get());
            runLoop = nullptr;
            timerHandler = nullptr;
        }

        JuceVST3EditController& owner;
        VSTComSmartPtr<Steinberg::Linux::IRunLoop> runLoop;
        VSTComSmartPtr<Handler> timerHandler;
       #else
        explicit ZorvRunLoopTimer (JuceVST3EditController&) {}
        bool start (FUnknown*, FUnknown*) { return false; }
        void stop() {}
       #endif
    };

    struct ZorvGesture
    {
        int depth = 0;
        bool toHost = false;
    };

    std::atomic<Thread::ThreadID> zorvHostThread { Thread::getCurrentThreadId() };
    std::atomic<int32> zorvPendingFlags { 0 };
    std::atomic<bool> zorvPendingProgramList { false }, zorvTerminated { false };
    std::atomic<bool> zorvDelivering { false };
    int zorvHostCallDepth = 0;
    std::map<Vst::ParamID, ZorvGesture> zorvGestures;
    ZorvDelivery zorvDelivery { *this };
    ZorvRunLoopTimer zorvRunLoopTimer { *this };

    //==============================================================================
    bool inSetState = false;]=])

# The host's track name and colour reach the processor on the calling thread (the host's UI
# thread), not in a message posted to JUCE's message thread with a bare pointer to the
# processor, which a host that unloads the plug-in at once would leave pointing at a freed one.
# The product's processor keeps no track properties, so the call has nothing to wait for.
zorv_patch_wrapper([=[
                if (MessageManager::getInstance()->isThisTheMessageThread())
                    instance->updateTrackProperties (trackProperties);
                else
                    MessageManager::callAsync ([trackProperties, instance]
                                               { instance->updateTrackProperties (trackProperties); });]=] [=[
                // Zorv: on the host's thread, nothing posted (cmake/ZorvJuceVst3HostCalls.cmake).
                instance->updateTrackProperties (trackProperties);]=])
