-- Creates a session with one stereo track and records a take of at least the given
-- length from the Dummy backend; the driver then overwrites the take's files with the
-- test audio (headless Ardour has no file import).
--
--   ardour7-lua record-take.lua SESSION_DIR SESSION_NAME SAMPLES

local dir, name, wanted = arg[1], arg[2], tonumber(arg[3])
assert(dir and name and wanted, "usage: record-take.lua SESSION_DIR SESSION_NAME SAMPLES")

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
assert(create_session(dir, name, 48000), "cannot create the session")

local tracks = Session:new_audio_track(2, 2, nil, 1, "Voice",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "cannot add the stereo track")
tracks:front():rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)

Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- The Dummy backend runs in real time; the driver's timeout bounds this loop.
while Session:transport_sample() < wanted + 4800 do
    sleep(0.1)
end
Session:request_stop(false, true, ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_rolling() do
    sleep(0.1)
end

local regions = tracks:front():playlist():region_list()
assert(regions:size() == 1, "the take left no region")
for region in regions:iter() do
    print(string.format("take: %d samples", region:length():samples()))
end

Session:save_state("", false, false, false, false, false)
close_session()
