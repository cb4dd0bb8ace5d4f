#pragma once
// Without a display, the programs draw their windows on Qt's offscreen
// platform (`ped06300 import`, the host's --screenshot). That platform says,
// in English on standard error, each time a window asks for something it
// has no window system for: "This plugin does not support raise()",
// "This plugin does not support propagateSizeHints()". Nothing is wrong
// then, and nobody at the command line can act on it.
namespace ped::host {

// Keeps those notes of the offscreen platform off standard error; every
// other message goes on to the handler installed before, as it did. Call
// it once, before the application object is made.
void quietOffscreenPlatformNotes();

} // namespace ped::host
