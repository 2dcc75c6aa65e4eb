// vondrel-reg: the administrator's tool for the registry store, with the verbs of the usual reg
// command (query, add, delete, export, import). See kUsage in reg_options.cc.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reg_options.h"
#include "reg_verbs.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vondrelreg::Options options;
  std::string error;
  if (!vondrelreg::ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    return 1;
  }
  if (options.verb == vondrelreg::Verb::kHelp) {
    std::fputs(vondrelreg::kUsage, stdout);
    return 0;
  }
  // Single-threaded and before the first registry call: the store path is read per call.
  if (!options.storePath.empty()) setenv("VONDREL_HKLM", options.storePath.c_str(), 1);
  return vondrelreg::RunVerb(options, stdin, stdout, stderr);
}
