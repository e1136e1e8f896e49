#pragma once

// Names a mounted quivel keeps on this machine and never sends: what the sync ignores anyway,
// and the scratch files desktop editors and file managers write beside the file they save
// (gedit's ".goutputstream-*", LibreOffice's ".~lock.*#", vim's swap and backup files and its
// "4913" write probe, Emacs' lock links, Dolphin's ".directory"). The host takes this test.

#include <string_view>

namespace orvane::extension {

// name is the last path component only.
bool isKeepLocalName(std::string_view name);

}  // namespace orvane::extension
