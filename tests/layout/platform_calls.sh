#!/bin/sh
# Fails when a file of the system's own code (anything outside src/platform, src/libs and
# src/programs) includes a Linux system header or a GUI toolkit header: platform calls go through
# src/platform only.
cd "$1" || exit 2
found=$(grep -rlE '#include <(sys/|unistd\.h|fcntl\.h|netinet/|arpa/|dlfcn\.h|pthread\.h|signal\.h|netdb\.h|iconv\.h|crypt\.h|poll\.h|Q[A-Za-z]+|gtk/)' src \
          --include='*.cc' --include='*.h' | grep -v -E '^src/(platform|libs|programs)/')
if [ -n "$found" ]; then
  echo "platform headers outside src/platform:"
  echo "$found"
  exit 1
fi
echo "no platform headers outside src/platform"
