-- Checks a user preset's save and recall of the installed Zorv Synth in Ardour 7 (Debian's
-- Ardour 7.3 hung on the recall while the plug-in called it back from inside its restore), with
-- no window and no audio device:
--
--   scripts/install.sh build                     # the bundle into ~/.vst3, the data pack
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/"Zorv Synth.vst3"
--   timeout 60 ardour7-lua scripts/ardour-preset-recall.lua   # exit 124: the recall hung
--
-- (The scanner caches the bundle; run it at least a second after the bundle was copied.) It makes
-- a session in /tmp/zorv-ardour-check with the Dummy backend and an audio bus holding the plug-in,
-- saves the preset "zorv-check" with Level at 0.3, moves Level to 0.9, recalls the preset and
-- prints how long the recall took and the level Ardour then shows (0.3). Ardour 7.3 learns the
-- restored values from the plug-in's parameter-change notice, which comes just after the recall
-- returns: the level is read a moment later, as a host's display would be.
os.execute("rm -rf /tmp/zorv-ardour-check")
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session("/tmp/zorv-ardour-check", "zorv", 48000)
assert(session, "no session")
local route = session:new_audio_route(2, 2, nil, 1, "Synth", ARDOUR.PresentationInfo.Flag.AudioBus,
                                      ARDOUR.PresentationInfo.max_order):front()
local processor = ARDOUR.LuaAPI.new_plugin(session, "Zorv Synth", ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "Zorv Synth is not installed (or not scanned)")
route:add_processor_by_index(processor, 0, nil, true)
local plugin = processor:to_insert():plugin(0)
local function level()
  local value, ok = ARDOUR.LuaAPI.get_processor_param(processor, 0, ok)
  return value
end

ARDOUR.LuaAPI.set_processor_param(processor, 0, 0.3)
ARDOUR.LuaAPI.usleep(500000)
plugin:save_preset("zorv-check")
ARDOUR.LuaAPI.set_processor_param(processor, 0, 0.9)
ARDOUR.LuaAPI.usleep(500000)
local start = ARDOUR.LuaAPI.monotonic_time()
local recalled = plugin:load_preset(plugin:preset_by_label("zorv-check"))
local took = (ARDOUR.LuaAPI.monotonic_time() - start) / 1000
ARDOUR.LuaAPI.usleep(100000)
print(string.format("recalled: %s in %.1f ms; Level %.3f (saved 0.300)", tostring(recalled), took, level()))
plugin:remove_preset("zorv-check")
close_session()
