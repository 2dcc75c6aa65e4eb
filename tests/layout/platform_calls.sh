#!/bin/sh
# Fails when a file outside src/platform (the system's own code, and the stand-ins for the
# external libraries and programs in src/libs and src/programs) includes a Linux system header
# or a GUI toolkit header, or uses the system parts of the C++ library (its threads, sleeps,
# clocks, file system and file streams, random sources, and the timed waits of condition
# variables): the system is reached through the platform layer only. Mutexes, condition
# variables and atomics stay the C++ library's. Usage: platform_calls.sh ROOT
cd "$1" || exit 2
headers='sys/|unistd\.h|fcntl\.h|netinet/|arpa/|dlfcn\.h|pthread\.h|signal\.h|netdb\.h|iconv\.h|crypt\.h|poll\.h'
headers="$headers|dirent\.h|ftw\.h|spawn\.h|semaphore\.h|pwd\.h|grp\.h|termios\.h|X11/|xcb/|Q[A-Za-z]+|gtk/"
headers="$headers|thread>|filesystem>|fstream>|random>|stop_token>"
names='std::(thread|jthread|this_thread|filesystem|ifstream|ofstream|fstream|random_device|mt19937|minstd_rand|default_random_engine)\b'
names="$names|\b(steady_clock|system_clock|high_resolution_clock|sleep_for|sleep_until)\b|\.(wait_for|wait_until)\("
outside() { grep -v '^src/platform/'; }
status=0
found=$(grep -rlE "#include <($headers)" src --include='*.cc' --include='*.h' | outside | sort)
if [ -n "$found" ]; then
  echo "platform headers outside src/platform:"
  echo "$found"
  status=1
fi
# The code of each line, its // comment left out.
found=$(grep -rnE "$names" src --include='*.cc' --include='*.h' | outside |
        awk '{ line = $0; sub(/^[^:]*:[0-9]+:/, "", line); sub(/\/\/.*/, "", line) }
             line ~ /'"$(printf '%s' "$names" | sed 's/\\b//g; s/\//\\\//g')"'/ { print }' | sort -t: -k1,1 -k2,2n)
if [ -n "$found" ]; then
  echo "system parts of the C++ library outside src/platform:"
  echo "$found"
  status=1
fi
[ $status = 0 ] && echo "no platform headers or calls outside src/platform"
exit $status
