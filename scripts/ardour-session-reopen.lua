-- Checks that a saved Ardour 7 session brings back the values the host set on the installed Zorv
-- Synth, with no window and no audio device (the Dummy backend, its engine running):
--
--   scripts/install.sh build
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/"Zorv Synth.vst3"
--   timeout 120 ardour7-lua scripts/ardour-session-reopen.lua
--
-- It makes a session in /tmp/zorv-ardour-reopen with an audio bus holding the plug-in, sets Level,
-- Cutoff and Reverb Mix, saves the session at once (Ardour hands the controller its values just
-- before it asks for the state), closes it, opens it again and prints each value as Ardour then
-- shows it, and "back: 3 of 3" when all came back.
os.execute("rm -rf /tmp/zorv-ardour-reopen")
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session("/tmp/zorv-ardour-reopen", "zorv", 48000)
assert(session, "no session")
local route = session:new_audio_route(2, 2, nil, 1, "Synth", ARDOUR.PresentationInfo.Flag.AudioBus,
                                      ARDOUR.PresentationInfo.max_order):front()
local processor = ARDOUR.LuaAPI.new_plugin(session, "Zorv Synth", ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "Zorv Synth is not installed (or not scanned)")
route:add_processor_by_index(processor, 0, nil, true)
local plugin = processor:to_insert():plugin(0)
local wanted = {}
local count = 0
for i = 0, plugin:parameter_count() - 1 do
  local name = plugin:parameter_label(i)
  if name == "Level" or name == "Cutoff" or name == "Reverb Mix" then
    local value = 0.2 + 0.1 * count
    count = count + 1
    ARDOUR.LuaAPI.set_processor_param(processor, i, value)
    wanted[i] = {name, value}
  end
end
session:save_state("", false, false, false, false, false)
close_session()
session = load_session("/tmp/zorv-ardour-reopen", "zorv")
assert(session, "the session did not open again")
local reopened = session:route_by_name("Synth"):nth_plugin(0)
local back = 0
for i, w in pairs(wanted) do
  local value, ok = ARDOUR.LuaAPI.get_processor_param(reopened, i, ok)
  print(string.format("%s: set %.3f, reopened %.3f", w[1], w[2], value))
  if math.abs(value - w[2]) < 1e-4 then back = back + 1 end
end
print(string.format("back: %d of %d", back, count))
close_session()
