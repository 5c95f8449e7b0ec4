-- Kolvar Electric in a headless Ardour session (ardour7-lua, Debian's luasession):
--   ardour7-lua ardour-session.lua SESSION-FOLDER NAME [SECONDS]
-- A new session on the Dummy backend, one MIDI track with the VST3 instrument and the
-- "Kolvar Note Phrase" Lua processor before it, an export of the first SECONDS (default 2) to
-- SESSION-FOLDER/export/NAME.wav, then the session is closed. Prints "session closed" last.
-- tests/hosts/ardour-session.sh sets up the plug-in, the Lua processor and the sample library.

io.stdout:setvbuf ("line")

local folder, name = arg[1], arg[2]
local seconds = tonumber (arg[3] or "2")
assert (folder and name and seconds, "usage: ardour-session.lua SESSION-FOLDER NAME [SECONDS]")

-- Everything that refers to the session's tracks, plug-ins and export lives in this function's
-- locals. Ardour's close_session deletes the session at once, while an object the Lua state still
-- holds is destroyed only when it is collected; a track destroyed after its session reads and
-- writes the freed session (its ports unregister through it), which corrupts the heap. So the
-- references go out of scope and are collected before the session closes.
local function play_and_export ()
	assert (create_session (folder, name, 48000), "cannot create the session in " .. folder)

	local instrument = ARDOUR.LuaAPI.new_plugin_info ("Kolvar Electric", ARDOUR.PluginType.VST3)
	assert (not instrument:isnil (), "Ardour does not know the VST3 \"Kolvar Electric\" (not scanned?)")
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
	                                       true, instrument, nil, nil, 1, "Guitar",
	                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	assert (tracks:size () == 1, "cannot create the MIDI track")
	local track = tracks:front ()

	local phrase = ARDOUR.LuaAPI.new_luaproc (Session, "Kolvar Note Phrase")
	assert (not phrase:isnil (), "no Lua processor \"Kolvar Note Phrase\" (kolvar-notes.lua not in Ardour's scripts folder?)")
	assert (track:add_processor_by_index (phrase, 0, nil, true) == 0, "cannot add the note phrase")
	print ("track: " .. track:nth_plugin (0):display_name () .. " -> " .. track:nth_plugin (1):display_name ())

	local export = Session:simple_export ()
	export:set_range (0, math.floor (seconds * Session:nominal_sample_rate ()))
	export:set_folder (folder .. "/export")
	export:set_name (name)
	assert (export:run_export (), "the export failed")
	print ("exported " .. seconds .. " s")
end

play_and_export ()
collectgarbage ()
collectgarbage ()
close_session ()
print ("session closed")
