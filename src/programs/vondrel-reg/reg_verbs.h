// The verbs of vondrel-reg, run against the registry through the Reg* calls (query, add,
// delete) and the store's export and import.
#pragma once

#include <cstdio>

#include "reg_options.h"

namespace vondrelreg {

// Runs the parsed command. Results go to out, "ERROR: ..." lines to err; questions before an
// overwrite or a delete are asked on out and answered from in. Returns the exit code (0 or 1).
int RunVerb(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace vondrelreg
