// OwlMain: the process's life. It runs the application object in passes: each pass reads the
// command line, guards its profile with the single-instance mutex (asking before a second copy
// runs), runs the message loop, and then either ends the process or builds a fresh application
// object that reads the whole configuration again.
#pragma once

// Returns the process's exit code: the message loop's result; 0 when the user ends a second copy
// at the question; 1 when the registry store exists but does not parse or cannot be read (checked
// at the start of every pass, so a service leaves its rebuilding too); 2 for a profile name that
// cannot be used; -1 after an exception.
int OwlMain(int argc, char* argv[]);
