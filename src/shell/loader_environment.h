// The loader's facts and actions taken from the running system: computer and login names, the
// current folder, the perl found on PATH, the folder change, the clock and the log rotation.
#pragma once

#include <string>

#include "shell/settings_loader.h"

namespace shell {

// The first regular file named `program` in an absolute folder of $PATH; empty when none. Empty
// and relative entries of PATH are skipped: a program is never taken from the current folder.
std::string FindProgramOnPath(const std::string& program);

// The environment of a real start. japaneseSystem and isNT3 are the application object's
// (JapaneseSystem, IsNT3).
LoaderEnvironment SystemLoaderEnvironment(const std::string& profile, bool japaneseSystem,
                                          bool isNT3);

}  // namespace shell
