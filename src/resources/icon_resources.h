// The program's icons, drawn for this system as 16 x 16 ARGB pixels: 1001 the idle server (also
// the frame's and the application's icon), 1010 the flash of activity, 1011 to 1014 the four load
// levels (a meter of one to four lit bars), and the state images of the list panes: 2001/2002 a
// cleared and a set check box, 2003/2004 an empty and a filled round mark, 2005/2006 an empty and
// a filled star (the default mark).
#pragma once

#include <vector>

namespace resources {

// Registers every icon with the window layer (owl::AddIconResource); call once at start.
void RegisterIconResources();
// The numbers of the icons RegisterIconResources registers.
std::vector<int> IconResourceIds();

}  // namespace resources
