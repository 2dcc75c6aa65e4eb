#!/bin/sh
# The libraries the program loads at run time link none of our code: they use the platform layer
# the program exports. Fails when such a library needs a symbol of our code that the program does
# not export (it could not be loaded), or holds a copy of the platform layer of its own (its own
# tables: socket numbers, handles and share modes that mean nothing to the program).
#   exported_layer.sh <program> <library>...
program=$1
shift
defined() { nm -D --defined-only "$@" 2>/dev/null | awk 'NF == 3 { print $3 }'; }
exported=$(defined "$program") || exit 2
status=0
for library in "$@"; do
  # What the libraries it needs define (the C++ library, a sanitizer's runtime) is theirs.
  needed=$(ldd "$library" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
  known=$(printf '%s\n' "$exported"; defined $needed)
  # Symbols of the system's libraries carry a version (name@GLIBC_2.34); ours carry none.
  for symbol in $(nm -D --undefined-only "$library" | awk '$1 == "U" && $2 ~ /^_Z/ && $2 !~ /@/ { print $2 }'); do
    if ! printf '%s\n' "$known" | grep -qxF "$symbol"; then
      echo "$library needs $(echo "$symbol" | c++filt), which $program does not export"
      status=1
    fi
  done
  # Read by the mangled name: a demangled one may begin with a return type of ours, as in a
  # copy of std::forward<win32::os::Thread const&> that an unoptimised build keeps.
  copies=$(nm --defined-only "$library" |
           awk '$2 ~ /^[TtDdBbRr]$/ && $3 ~ /^_ZN[KVRO]*(5win32|7winsock|3wsa|5cp932)/ { print $3 }' |
           c++filt)
  if [ -n "$copies" ]; then
    echo "$library holds code of the platform layer:"
    echo "$copies"
    status=1
  fi
done
[ $status -eq 0 ] && echo "the libraries reach only what $program exports"
exit $status
