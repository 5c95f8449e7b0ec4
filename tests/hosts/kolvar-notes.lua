ardour {
	["type"]    = "dsp",
	name        = "Kolvar Note Phrase",
	category    = "Utility",
	license     = "MIT",
	author      = "Kolvar Audio",
	description = [[Plays a steady phrase of notes (four pitches, four notes a second) into the instrument after it, for headless session tests.]]
}

-- A note every quarter second, held for a fifth of a second; what arrives at its input is dropped,
-- so the instrument hears the phrase alone.
local notes = { 40, 45, 50, 55 }
local velocity = 100
local rate = 48000
local position = 0

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_has_midi_input () return true end
function dsp_has_midi_output () return true end

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (_, _, n_samples)
	local period = math.floor (rate / 4)
	local length = math.floor (rate / 5)
	local count = 1
	for i = 0, n_samples - 1 do
		local t = position + i
		local step = t % period
		local note = notes[math.floor (t / period) % #notes + 1]
		if step == 0 then
			midiout[count] = { time = i + 1, data = { 0x90, note, velocity } }
			count = count + 1
		elseif step == length then
			midiout[count] = { time = i + 1, data = { 0x80, note, 0 } }
			count = count + 1
		end
	end
	position = position + n_samples
end
