-- Opens the session, inserts the plug-in at the top of the track, sets the given
-- parameters and saves. Prints the nine values Ardour reads from the fresh instance and
-- after setting; fails if they are not the defaults and the settings. With automate=ID
-- the parameter ID is then set back to its default by hand and its value written as
-- automation over the whole session, played from the start for a second: the values
-- read then must be the settings again.
--
--   ardour7-lua insert-plugin.lua SESSION_DIR SESSION_NAME VST3|LV2 [id=value ...] [automate=ID]

local P = require "zirovoved_params"

local dir, name, format = arg[1], arg[2], arg[3]
assert(dir and name and format, "usage: insert-plugin.lua SESSION_DIR SESSION_NAME VST3|LV2 [id=value ...]")
local defaults = P.parse_settings({}, 1)
local settings, automate = P.parse_settings(arg, 4)

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(load_session(dir, name), "cannot open the session")

local track = nil
for t in Session:get_tracks():iter() do track = t end
assert(track, "the session has no track")

local plugin_name, plugin_type = P.plugin_spec(format)
local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, plugin_type, "")
assert(not proc:isnil(), "Ardour does not find the " .. format)
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the " .. format)
local access = P.accessors(proc, format)

P.settle()
local wrong = P.compare(P.values("fresh instance", access, format, dir), defaults)

for _, p in ipairs(P.parameters) do
    if settings[p.id] ~= p.def then access[p.id].set(settings[p.id]) end
end
P.settle()
wrong = wrong + P.compare(P.values("after setting", access, format, dir), settings)

if automate then
    local a = access[automate]
    a.set(defaults[automate])
    local list = a.control:alist()
    local value = a.to_port(settings[automate])
    list:add(Temporal.timepos_t(0), value, false, true)
    list:add(Temporal.timepos_t(Session:current_end_sample()), value, false, true)
    a.control:set_automation_state(ARDOUR.AutoState.Play)
    Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    -- The Dummy backend runs in real time; the driver's timeout bounds these loops.
    while Session:transport_sample() < Session:sample_rate() do sleep(0.1) end
    Session:request_stop(false, true, ARDOUR.TransportRequestSource.TRS_UI)
    while Session:transport_rolling() do sleep(0.1) end
    P.settle()
    wrong = wrong + P.compare(P.values("after automation played", access, format, dir), settings)
end

Session:save_state("", false, false, false, false, false)
close_session()
if wrong > 0 then os.exit(1) end
