// The process entry. Hands the command line to the application shell.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("vondrel: the platform layers are built; the application shell is not yet.\n", stderr);
  return 0;
}
