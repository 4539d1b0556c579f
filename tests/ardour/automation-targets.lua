-- Opens a session and prints, for the ZI RoVoved LV2 on its track, each control that holds
-- automation, as "automated: PORT_INDEX NAME events=N state=S" (S is Ardour's
-- AutoState: 0 off, 1 manual, 2 write, 4 play, 8 touch, 16 latch), and each LV2 property
-- control Ardour made for the plug-in, as "property: NAME". The session is not saved.
--
--   ardour7-lua automation-targets.lua SESSION_DIR SESSION_NAME

local P = require "zirovoved_params"

local dir, name = arg[1], arg[2]
assert(dir and name, "usage: automation-targets.lua SESSION_DIR SESSION_NAME")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(load_session(dir, name), "cannot open the session")

local automatable = P.find_plugin("LV2"):to_automatable()
for param in automatable:all_automatable_params():iter() do
    local control = automatable:automation_control(param, false)
    if control:name():match("^property%-") then
        print("property: " .. control:name())
    end
    local events = control:alist():size()
    if events > 0 then
        print(string.format("automated: %d %s events=%d state=%d", param:id(), control:name(), events,
            control:automation_state()))
    end
end

close_session()
