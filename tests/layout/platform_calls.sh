#!/bin/sh
# Fails when a file outside src/platform (the system's own code, and the stand-ins for the
# external libraries and programs in src/libs and src/programs) includes a Linux system header
# or a GUI toolkit header: the system is reached through the platform layer only.
cd "$1" || exit 2
headers='sys/|unistd\.h|fcntl\.h|netinet/|arpa/|dlfcn\.h|pthread\.h|signal\.h|netdb\.h|iconv\.h|crypt\.h|poll\.h'
headers="$headers|dirent\.h|ftw\.h|spawn\.h|semaphore\.h|pwd\.h|grp\.h|termios\.h|X11/|xcb/|Q[A-Za-z]+|gtk/"
found=$(grep -rlE "#include <($headers)" src --include='*.cc' --include='*.h' | grep -v '^src/platform/')
if [ -n "$found" ]; then
  echo "platform headers outside src/platform:"
  echo "$found"
  exit 1
fi
echo "no platform headers outside src/platform"
