#pragma once
// Where the HotSync stand-in finds the Palm Desktop's users: the folder the
// host's settings name (host/host_config.h, kPalmDesktopKey).

// On Windows the Install Aide library finds the Palm Desktop through the
// desktop's own registry entry; here the settings name the folder, and each
// window of the module that asks for HotSync users hands it to the stand-in
// when it opens or reads them, so a changed setting counts from then on, as
// PALMDir does.
void tellHotSyncWhereThePalmDesktopIs();
