-- The plug-in's nine parameters as Ardour sees them, for both formats. The VST3 exposes
-- them as control ports holding JUCE's normalised value (0..1). The LV2 exposes them as
-- control ports in plain units when ZIROVOVED_LV2_PORTS=1 (the driver reads that from the
-- bundle), otherwise, as 1.0.0 did, as properties (patch:writable), which Ardour keeps as
-- "property-URI" controls in plain units.

local M = {}

local kLv2Uri = "https://plugins.talquist.com/zi-rovoved"

-- In the plug-in's order: ID, VST3 name, range start and end, JUCE skew, default.
M.parameters = {
    { id = "bypass", name = "Bypass",      lo = 0,    hi = 1,     skew = 1,   def = 0 },
    { id = "q",      name = "Width (Q)",   lo = 0.5,  hi = 4,     skew = 0.6, def = 1.2 },
    { id = "thr",    name = "Threshold",   lo = -24,  hi = 0,     skew = 1,   def = -14 },
    { id = "f1",     name = "Freq 1",      lo = 2000, hi = 16000, skew = 0.5, def = 4800 },
    { id = "a1",     name = "Reduction 1", lo = 0,    hi = 12,    skew = 1,   def = 4.5 },
    { id = "f2",     name = "Freq 2",      lo = 2000, hi = 16000, skew = 0.5, def = 7600 },
    { id = "a2",     name = "Reduction 2", lo = 0,    hi = 12,    skew = 1,   def = 4.5 },
    { id = "f3",     name = "Freq 3",      lo = 2000, hi = 16000, skew = 0.5, def = 12000 },
    { id = "a3",     name = "Reduction 3", lo = 0,    hi = 12,    skew = 1,   def = 4.5 },
}

function M.plugin_spec(format)
    if format == "LV2" then
        return kLv2Uri, ARDOUR.PluginType.LV2
    elseif format == "VST3" then
        return "ZI RoVoved", ARDOUR.PluginType.VST3
    end
    error("unknown format " .. tostring(format))
end

local function to_normalised(p, plain)
    return ((plain - p.lo) / (p.hi - p.lo)) ^ p.skew
end

local function from_normalised(p, n)
    return p.lo + (p.hi - p.lo) * n ^ (1 / p.skew)
end

M.lv2_has_ports = os.getenv("ZIROVOVED_LV2_PORTS") == "1"

-- Returns, per parameter ID, { get = function() -> plain, set = function(plain),
-- control = the port's AutomationControl }, for the control ports named as the parameters;
-- the ports hold the plain value (normalised: JUCE's normalised value, the VST3's).
local function port_accessors(proc, format, normalised)
    local plugin = proc:to_insert():plugin(0)
    local automatable = proc:to_automatable()
    -- LuaAPI's get/set_processor_param take the control's number among the control
    -- ports, the automation control the port's index; they differ where audio ports
    -- come first (the LV2).
    local ports, numbers, n = {}, {}, 0
    for i = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(i) then
            local label = plugin:parameter_label(i)
            if plugin:parameter_is_input(i) and not ports[label] then -- the first of a name wins
                ports[label], numbers[label] = i, n
            end
            n = n + 1
        end
    end
    local out = {}
    for _, p in ipairs(M.parameters) do
        local port = assert(ports[p.name], "the " .. format .. " has no parameter " .. p.name)
        local number = numbers[p.name]
        local to_port = normalised and function(plain) return to_normalised(p, plain) end or function(plain) return plain end
        local from_port = normalised and function(value) return from_normalised(p, value) end or function(value) return value end
        out[p.id] = {
            get = function() return from_port(ARDOUR.LuaAPI.get_processor_param(proc, number, false)) end,
            set = function(plain) ARDOUR.LuaAPI.set_processor_param(proc, number, to_port(plain)) end,
            to_port = to_port,
            control = automatable:automation_control(
                Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false),
        }
    end
    return out
end

local function lv2_accessors(proc)
    local automatable = proc:to_automatable()
    local controls = {}
    -- Lua has no name for the property automation type; the control's name tells.
    local pattern = "^property%-" .. kLv2Uri:gsub("%p", "%%%0") .. ":(.+)$"
    for param in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(param, false)
        local id = control:name():match(pattern)
        if id then controls[id] = control end
    end
    local out = {}
    for _, p in ipairs(M.parameters) do
        local control = assert(controls[p.id], "the LV2 has no property " .. p.id)
        out[p.id] = {
            get = function() return control:get_value() end,
            set = function(plain) control:set_value(plain, PBD.GroupControlDisposition.NoGroup) end,
        }
    end
    return out
end

function M.accessors(proc, format)
    if format == "LV2" and not M.lv2_has_ports then return lv2_accessors(proc) end
    return port_accessors(proc, format, format == "VST3")
end

-- The session's one track and the plug-in on it.
function M.find_plugin(format)
    local wanted = select(2, M.plugin_spec(format))
    for route in Session:get_tracks():iter() do
        local i = 0
        while true do
            local proc = route:nth_plugin(i)
            if proc:isnil() then break end
            local insert = proc:to_insert()
            if not insert:isnil() and insert:plugin(0):get_info().type == wanted
                and insert:plugin(0):name() == "ZI RoVoved" then
                return proc
            end
            i = i + 1
        end
    end
    error("no ZI RoVoved " .. format .. " in the session")
end

-- The defaults, with the settings given as "id=value" arguments from args[first] on, and
-- the ID given as "automate=ID", if any (the parameter whose value comes from automation).
function M.parse_settings(args, first)
    local settings = {}
    for _, p in ipairs(M.parameters) do
        settings[p.id] = p.def
    end
    local automate = nil
    for i = first, #args do
        local id, value = args[i]:match("^(%w+)=(.+)$")
        if id == "automate" then
            assert(settings[value], "bad setting " .. args[i])
            automate = value
        else
            assert(id and settings[id] and tonumber(value), "bad setting " .. args[i])
            settings[id] = tonumber(value)
        end
    end
    return settings, automate
end

-- Lets the plug-in run a few process cycles so that messages between it and Ardour
-- (LV2 patch:Set in both directions) have been delivered.
function M.settle()
    assert(ARDOUR.LuaAPI.wait_for_process_callback(16, 5000), "the engine is not running")
end

local function print_values(label, values)
    local parts = {}
    for _, p in ipairs(M.parameters) do
        parts[#parts + 1] = string.format("%s=%.6g", p.id, values[p.id])
    end
    print(label .. ": " .. table.concat(parts, " "))
end

-- Prints the nine values as "LABEL: id=value ..." and returns them.
function M.report(label, access)
    local values = {}
    for _, p in ipairs(M.parameters) do
        values[p.id] = access[p.id].get()
    end
    print_values(label, values)
    return values
end

-- JUCE's own base64 (MemoryBlock::toBase64Encoding), which JUCE's LV2 wrapper uses for
-- the state string: "SIZE." then 6 bits per character, least significant bit first.
local kJuceBase64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

local function juce_base64_decode(text)
    local size, digits = text:match("^(%d+)%.(.*)$")
    assert(size, "not JUCE's base64")
    local bytes = {}
    for i = 1, tonumber(size) do bytes[i] = 0 end
    local bit = 0
    for c in digits:gmatch(".") do
        local v = assert(kJuceBase64:find(c, 1, true), "not JUCE's base64") - 1
        for i = 0, 5 do
            local index = ((bit + i) >> 3) + 1
            if (v >> i) & 1 == 1 and bytes[index] then
                bytes[index] = bytes[index] | (1 << ((bit + i) & 7))
            end
        end
        bit = bit + 6
    end
    local chars = {}
    for i, b in ipairs(bytes) do chars[i] = string.char(b) end
    return table.concat(chars)
end

-- The nine values the plug-in itself holds: the session is saved, which asks the
-- plug-in for its state, and the values are read from that newest saved state.
local function plugin_state_values(session_dir)
    Session:save_state("", false, false, false, false, false)
    local list = io.popen('ls -1t "' .. session_dir .. '"/plugins/*/state*/state.ttl 2>/dev/null')
    local newest = list:read("l")
    list:close()
    assert(newest, "Ardour saved no state of the plug-in")
    local file = assert(io.open(newest))
    local ttl = file:read("a")
    file:close()
    local encoded = assert(ttl:match(':StateString>%s*"([^"]+)"'), "no plug-in state in " .. newest)
    local blob = juce_base64_decode(encoded)
    assert(blob:sub(1, 4) == "VC2!", "the plug-in's state is not a state blob")
    local values = {}
    for id, value in blob:gmatch('<PARAM id="(%w+)" value="([^"]+)"') do
        values[id] = tonumber(value)
    end
    return values
end

-- The nine values, as "LABEL: id=value ...": those Ardour shows. Ardour keeps an LV2
-- plug-in's properties only as the values it set itself and ignores the values the
-- plug-in sends back (patch:Set), so for an LV2 with properties it shows 0 for every
-- property it never set, also after reopening a session; there what Ardour shows is
-- printed for the record, and the values are read from the state Ardour saves from the
-- plug-in.
function M.values(label, access, format, session_dir)
    if format ~= "LV2" or M.lv2_has_ports then return M.report(label, access) end
    M.report(label .. " (Ardour's own controls)", access)
    local values = plugin_state_values(session_dir)
    print_values(label, values)
    return values
end

-- Number of parameters whose value differs from the expected one by more than a
-- small fraction of its range (far less than one step of any parameter); prints each.
function M.compare(values, expected)
    local wrong = 0
    for _, p in ipairs(M.parameters) do
        if math.abs(values[p.id] - expected[p.id]) > 1e-4 * (p.hi - p.lo) then
            print(string.format("MISMATCH %s: reads %.6g, expected %.6g", p.id, values[p.id], expected[p.id]))
            wrong = wrong + 1
        end
    end
    return wrong
end

return M
