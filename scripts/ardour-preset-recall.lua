-- Checks a user preset's save and recall of the installed Zorv Synth in Ardour 7, with no window
-- and no audio device (Ardour's headless Lua host on the Dummy backend):
--
--   scripts/install.sh build                     # the bundle into ~/.vst3, the data pack
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/"Zorv Synth.vst3"
--   timeout 600 ardour7-lua scripts/ardour-preset-recall.lua   # exit 124: a recall hung
--
-- (The scanner caches the bundle; run it at least a second after the bundle was copied.)
-- Run it before and after touching how the plug-in calls its host or answers its state calls
-- (docs/development.md). It makes a session in /tmp/zorv-ardour-check with an audio bus holding
-- the plug-in and a second bus holding a probe instance, and runs two sequences on the first six
-- parameters, each with and without a read of the values between the change and the recall
-- (Ardour's editor and automation lanes read them all the time):
-- - "swap": values A, the preset "zorv-check" saved, values B, the recall;
-- - "late": values A, the preset saved, B, 300 ms, C, then 20, 100 or 300 ms, the recall;
-- with the transport stopped, rolling, and the audio engine stopped (from before the change to
-- after the check), and with the preset saved 0 or 20 ms after A was set (the other cases wait
-- 300 ms, a dozen processing cycles). After each recall it checks, at once and 1.5 s later, what
-- Ardour shows for every parameter and what the plug-in itself holds (a preset the plug-in
-- saves then, loaded into the probe instance and read there): every value must be the preset's.
-- It prints how long each recall took. Last, it recalls the preset once more, saves the session,
-- opens it again and checks the values there. The output ends with "all N checks passed" or the
-- number that failed; ZORV_RECALL_REPEATS (default 1) runs every case that many times, and
-- ZORV_RECALL_CASES=late runs only the "late" sequence with the transport stopped (for many
-- processes in a row).
--
-- A preset saved within one processing cycle of a change (the Dummy backend's cycle is 1024
-- frames, 21.3 ms; the 0 ms case) or with the audio engine stopped holds the values Ardour had
-- handed the plug-in by then: Ardour passes a new value on in its next cycle and does not hand it
-- to the plug-in before it asks for a preset's state. So "the preset's values" are those the
-- preset holds, read back through the probe right after the save, and the script says when they
-- are not A. Likewise a value set within one cycle before the recall (the 20 ms case, about one
-- time in twenty) is still in Ardour's queue and reaches the plug-in after the recall, which then
-- plays and shows it: the script counts those apart, as Ardour's order (docs/host-developers.md).
os.execute("rm -rf /tmp/zorv-ardour-check")
AudioEngine:set_backend("None (Dummy)", "", "")
local session = create_session("/tmp/zorv-ardour-check", "zorv", 48000)
assert(session, "no session")

local function add_instance(name)
  local route = session:new_audio_route(2, 2, nil, 1, name, ARDOUR.PresentationInfo.Flag.AudioBus,
                                        ARDOUR.PresentationInfo.max_order):front()
  local processor = ARDOUR.LuaAPI.new_plugin(session, "Zorv Synth", ARDOUR.PluginType.VST3, "")
  assert(not processor:isnil(), "Zorv Synth is not installed (or not scanned)")
  route:add_processor_by_index(processor, 0, nil, true)
  return processor, processor:to_insert():plugin(0)
end

local processor, plugin = add_instance("Synth")
local probeProcessor, probe = add_instance("Probe")
local COUNT = 6
local BASE = {0.3, 0.2, 0.4, 0.25, 0.35, 0.15}
local B = {0.5, 0.6, 0.7, 0.55, 0.65, 0.75}
local C = {0.9, 0.8, 0.95, 0.85, 0.82, 0.88}
local repeats = tonumber(os.getenv("ZORV_RECALL_REPEATS") or "1") or 1
local lateOnly = os.getenv("ZORV_RECALL_CASES") == "late"

local function get(p, i)
  local value, ok = ARDOUR.LuaAPI.get_processor_param(p, i, ok)
  return value
end
local function set_all(values) for i = 1, COUNT do ARDOUR.LuaAPI.set_processor_param(processor, i - 1, values[i]) end end
local function read_all(p)
  local values = {}
  for i = 1, COUNT do values[i] = get(p, i - 1) end
  return values
end
local function text(values)
  local line = ""
  for i = 1, COUNT do line = line .. string.format(" %.3f", values[i]) end
  return line
end
local function same(values, expected)
  for i = 1, COUNT do
    if math.abs(values[i] - expected[i]) > 1e-4 then return false end
  end
  return true
end
local function sleep_ms(ms) if ms > 0 then ARDOUR.LuaAPI.usleep(ms * 1000) end end

-- What a preset holds: loaded into the probe instance and read there.
local function preset_values(name)
  probe:load_preset(probe:preset_by_label(name))
  return read_all(probeProcessor)
end

-- What the plug-in itself holds: a preset it saves now, read through the probe.
local function plugin_values()
  plugin:save_preset("zorv-probe")
  local values = preset_values("zorv-probe")
  plugin:remove_preset("zorv-probe")
  return values
end

local checks, failures, queued, slowest = 0, 0, 0, 0
-- `queue`, when given: the values still in Ardour's queue at the recall. A parameter that then
-- holds its queued value is Ardour's order, counted apart; any other value is wrong.
local function check(label, values, expected, queue)
  checks = checks + 1
  local ok, late = true, false
  for i = 1, COUNT do
    if math.abs(values[i] - expected[i]) > 1e-4 then
      if queue and math.abs(values[i] - queue[i]) <= 1e-4 then late = true else ok = false end
    end
  end
  if not ok then failures = failures + 1 elseif late then queued = queued + 1 end
  return string.format(" %s%s%s", label, text(values), not ok and " (WRONG)" or late and " (from Ardour's queue)" or "")
end

-- The Dummy backend's processing cycle: 1024 frames at 48 kHz.
local CYCLE_MS = 1024 * 1000 / 48000

local function set_situation(situation, on)
  if situation == "rolling" then
    if on then session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    else session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI) end
    sleep_ms(100)
  elseif situation == "engine stopped" then
    if on then AudioEngine:stop(false) else AudioEngine:start(false) end
    sleep_ms(100)
  end
end

-- One recall: A set and saved `saveDelay` ms later, then B (and C `lateWait` ms before the
-- recall when lateWait is given), a read of the values when `read` is set, the recall.
local cases = 0
local function recall(situation, saveDelay, lateWait, read)
  -- Each case's A differs from the one before, so a preset saved before the plug-in has A holds
  -- the values from before (the 0 ms case shows it).
  cases = cases + 1
  local A = {}
  for i = 1, COUNT do A[i] = BASE[i] + 0.02 * (cases % 4) end
  set_all(A)
  sleep_ms(saveDelay)
  plugin:save_preset("zorv-check")
  local expected = preset_values("zorv-check")
  set_all(B)
  if lateWait then
    sleep_ms(300)
    set_all(C)
    sleep_ms(lateWait)
  else
    sleep_ms(100)
  end
  if read then read_all(processor) end
  local start = ARDOUR.LuaAPI.monotonic_time()
  local recalled = plugin:load_preset(plugin:preset_by_label("zorv-check"))
  local took = (ARDOUR.LuaAPI.monotonic_time() - start) / 1000
  if took > slowest then slowest = took end
  local line = string.format("%-14s saved %3d ms after A, %-22s read %-3s: recalled %s in %5.1f ms, preset%s;",
                             situation, saveDelay, lateWait and string.format("C %d ms before,", lateWait) or "B,",
                             read and "yes" or "no", tostring(recalled), took, text(expected))
  if not same(expected, A) then line = line .. " (the preset is not A)" end
  local queue = lateWait and lateWait < CYCLE_MS and C or nil
  line = line .. check("shown", read_all(processor), expected, queue)
  sleep_ms(1500)
  line = line .. check("| 1.5 s later shown", read_all(processor), expected, queue)
  line = line .. check("plays", plugin_values(), expected, queue)
  print(line)
  plugin:remove_preset("zorv-check")
end

for _ = 1, repeats do
  if lateOnly then
    for _, read in ipairs({true, false}) do
      for _, wait in ipairs({20, 100, 300}) do recall("stopped", 300, wait, read) end
    end
  end
  for _, situation in ipairs(lateOnly and {} or {"stopped", "rolling", "engine stopped"}) do
    set_situation(situation, true)
    for _, read in ipairs({true, false}) do
      recall(situation, 300, nil, read)
      if situation == "stopped" then
        recall(situation, 0, nil, read)
        recall(situation, 20, nil, read)
      end
      if situation ~= "engine stopped" then
        for _, wait in ipairs({20, 100, 300}) do recall(situation, 300, wait, read) end
      end
    end
    set_situation(situation, false)
    if situation == "engine stopped" then
      -- What the plug-in holds, once it runs again.
      set_all(BASE)
      sleep_ms(300)
      local line = "engine started again:" .. check("plays", plugin_values(), read_all(processor))
      print(line)
    end
  end
end

-- A session saved after a recall holds the recalled values.
set_all(BASE)
sleep_ms(300)
plugin:save_preset("zorv-check")
local expected = preset_values("zorv-check")
set_all(B)
sleep_ms(100)
read_all(processor)
plugin:load_preset(plugin:preset_by_label("zorv-check"))
plugin:remove_preset("zorv-check")
session:save_state("", false, false, false, false, false)
close_session()
session = load_session("/tmp/zorv-ardour-check", "zorv")
assert(session, "the session did not open again")
local reopened = session:route_by_name("Synth"):nth_plugin(0)
print("session reopened after a recall:" .. check("shown", read_all(reopened), expected))

print(string.format("slowest recall %.1f ms", slowest))
if queued > 0 then
  print(string.format("%d checks found a value set within one cycle before the recall (Ardour's queue)", queued))
end
print(failures == 0 and string.format("all %d checks passed", checks) or string.format("%d of %d checks failed", failures, checks))
close_session()
