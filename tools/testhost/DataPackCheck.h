#pragma once
// Says when a plug-in of this build will play silence for want of its data pack.
//
// Zorv Synth plays from the data pack "data.dvkz" in its data folder ("$XDG_DATA_HOME/
// <vendor>/<product>", shell/engineface/Zorv.h); without one it still loads, as a silent
// instrument that looks the same to a host, and says why only in its editor and its log. A
// render would then be silence with nothing said, so the test host looks for the pack itself
// when it has loaded such a plug-in.
#include <string>

#include "tools/testhost/HostSession.h"

namespace zorv::testhost {

// "no data pack found in <folder> (<what is there>): the plug-in plays silence" for a plug-in
// that plays from a data pack in its data folder while there is no such file there (or an empty
// one, or something else than a file); empty otherwise, and for every other plug-in.
std::string missingDataPackWarning(const PluginInfo& plugin);

} // namespace zorv::testhost
