-- Reopens the saved session and checks the nine values Ardour reads from the plug-in.
--
--   ardour7-lua read-values.lua SESSION_DIR SESSION_NAME VST3|LV2 [id=value ...]

local P = require "zirovoved_params"

local dir, name, format = arg[1], arg[2], arg[3]
assert(dir and name and format, "usage: read-values.lua SESSION_DIR SESSION_NAME VST3|LV2 [id=value ...]")
local settings = P.parse_settings(arg, 4)

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(load_session(dir, name), "cannot open the session")

local access = P.accessors(P.find_plugin(format), format)
P.settle()
local wrong = P.compare(P.values("after reopening", access, format, dir), settings)

close_session()
if wrong > 0 then os.exit(1) end
