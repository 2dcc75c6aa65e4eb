#!/bin/sh
# Fails when a text file under src/ or tests/ names its code after the numbering of a document
# instead of saying what it does: a step, phase or part followed by its number, a numbered
# comment, a loader group read by number, an integer step field, a flag named after a lettered
# migration, or a value reader's table code. Binary files (fuzz inputs) are not looked at.
#
#   tests/layout/document_numbers.sh SOURCE_DIR
#
# Two words of the pattern are spelled with a bracket so that this script does not find itself.
cd "$1" || exit 2
found=$(grep -rnIiE '\b(steps?|phases?) [0-9]|\(step [0-9]|Read[S]tep|\bint step;|Migration[A-Z]\b|S[W]-D|^ *// [0-9]+\.( |-)' src tests
        grep -rnIE '\bPart [0-9]+\.[0-9]+' src tests)
if [ -n "$found" ]; then
  echo "document numbering in the code (say what the code does instead):"
  echo "$found"
  exit 1
fi
echo "no document numbering in src/ or tests/"
