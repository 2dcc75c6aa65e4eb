#!/bin/sh
# Checks the README's layout table against the tree: every folder of src/, src/libs and
# src/programs has a row, and every folder a row names exists. Usage: layout_table.sh ROOT
# (the README is ROOT/README.md).
cd "$1" || exit 2
[ -f README.md ] || { echo "no README.md in $1"; exit 2; }
# The first cell of each row of the table under "## Layout", up to the next heading.
named=$(awk '/^## /{inside = ($0 == "## Layout"); next}
             inside && /^\| `/ {split($0, cell, "`"); sub(/\/$/, "", cell[2]); print cell[2]}' \
        README.md | sort -u)
present=$(for dir in src/*/ src/libs/*/ src/programs/*/; do
            [ -d "$dir" ] && echo "${dir%/}"
          done | sort -u)
status=0
for dir in $present; do
  if ! echo "$named" | grep -qx "$dir"; then
    echo "not in the README's layout table: $dir/"
    status=1
  fi
done
for dir in $named; do
  if [ ! -d "$dir" ]; then
    echo "in the README's layout table but not in the tree: $dir/"
    status=1
  fi
done
[ $status = 0 ] && echo "the README's layout table names every folder of src/"
exit $status
