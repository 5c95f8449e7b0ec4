#pragma once

// The stand-alone application's audio device, as the editor sees it. In a plug-in host there is
// no such device of the instrument's own: nothing is missing and there is nothing to open.
namespace acoustic::standalone
{
// True in the stand-alone application while no audio output device is open.
bool audioOutputMissing();
// Opens the application's audio settings; false where there are none.
bool showAudioSettings();
} // namespace acoustic::standalone
