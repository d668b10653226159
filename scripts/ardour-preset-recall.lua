-- Checks a user preset's save and recall of the installed Zorv Synth in Ardour 7 with no window
-- and no audio device (Debian's Ardour 7.3 hung on the recall while the plug-in called it back
-- from inside its restore, and kept the value set before a recall for the first parameter set):
--
--   scripts/install.sh build                     # the bundle into ~/.vst3, the data pack
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/"Zorv Synth.vst3"
--   timeout 120 ardour7-lua scripts/ardour-preset-recall.lua   # exit 124: a recall hung
--
-- (The scanner caches the bundle; run it at least a second after the bundle was copied.) It makes
-- a session in /tmp/zorv-ardour-check with the Dummy backend and an audio bus holding the plug-in,
-- then, for one parameter alone and for the first six together: sets them to A and saves the
-- preset "zorv-check", sets them to B, waits 300 ms, sets them to C, waits (20, 100 and 300 ms),
-- recalls the preset and prints how long the recall took and the values Ardour shows at once and
-- 300 ms later: every one must be A. A wait shorter than one processing cycle (about 21 ms with
-- the Dummy backend) leaves C in Ardour's own queue for its next cycle, which then wins: that is
-- Ardour's order (docs/host-developers.md), not checked here.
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
local function get(i)
  local value, ok = ARDOUR.LuaAPI.get_processor_param(processor, i, ok)
  return value
end
local function set(i, value) ARDOUR.LuaAPI.set_processor_param(processor, i, value) end

local A = {0.3, 0.2, 0.4, 0.25, 0.35, 0.15}
local B = {0.5, 0.6, 0.7, 0.55, 0.65, 0.75}
local C = {0.9, 0.8, 0.95, 0.85, 0.82, 0.88}
local failures = 0
for _, count in ipairs({1, 6}) do
  for _, wait in ipairs({20000, 100000, 300000}) do
    for i = 1, count do set(i - 1, A[i]) end
    ARDOUR.LuaAPI.usleep(300000)
    local expected = {}
    for i = 1, count do expected[i] = get(i - 1) end -- A as the plug-in's steps show it
    plugin:save_preset("zorv-check")
    for i = 1, count do set(i - 1, B[i]) end
    ARDOUR.LuaAPI.usleep(300000)
    for i = 1, count do set(i - 1, C[i]) end
    ARDOUR.LuaAPI.usleep(wait)
    local start = ARDOUR.LuaAPI.monotonic_time()
    local recalled = plugin:load_preset(plugin:preset_by_label("zorv-check"))
    local took = (ARDOUR.LuaAPI.monotonic_time() - start) / 1000
    local line = string.format("%d parameter(s), C %3d ms before: recalled %s in %.1f ms;", count, wait // 1000,
                               tostring(recalled), took)
    for _, moment in ipairs({"at once", "later"}) do
      if moment == "later" then ARDOUR.LuaAPI.usleep(300000) end
      line = line .. " " .. moment .. ":"
      for i = 1, count do
        local value = get(i - 1)
        line = line .. string.format(" %.3f", value)
        if math.abs(value - expected[i]) > 1e-4 then failures = failures + 1 end
      end
    end
    print(line)
    plugin:remove_preset("zorv-check")
  end
end
print(failures == 0 and "every recalled value is the preset's" or string.format("%d values not the preset's", failures))
close_session()
