#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the program on the "default" profile.
# On a profile that has none yet it sets a document root (the www/ folder of this tree), a port
# (8080 unless run as root, which may take 80) and http forwarding off, then prints the URL to
# open. Arguments are passed to the program (a profile name, or '-' for service mode).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

reg=build/bin/vondrel-reg
key='HKLM\SOFTWARE\Vondrel\default'
has() { "$reg" query "$key\\$1" /ve >/dev/null 2>&1; }
value() { "$reg" query "$key\\$1" /ve 2>/dev/null | sed -n 's/.*REG_SZ    //p' | head -1; }
set_default() { has "$1" || "$reg" add "$key\\$1" /ve /t REG_SZ /d "$2" /f >/dev/null; }
# A fresh profile seeded here keeps what a first start would choose: the common log format (a
# profile key that exists before the first start is taken for an older release's).
if ! "$reg" query "$key" >/dev/null 2>&1; then
  "$reg" add "$key\\LogPath" /v LogFormat /t REG_DWORD /d 0 /f >/dev/null
fi

set_default DocumentRoot "$PWD/www"
if [ "$(id -u)" -eq 0 ]; then set_default ServerPort 80; else set_default ServerPort 8080; fi
# The forwarding proxy is not part of this build yet: its start would stop at a message box.
set_default 'Proxy\PassHttp' Off

port=$(value ServerPort)
echo "Serving $(value DocumentRoot) -- open http://localhost:${port:-80}/"
exec build/bin/vondrel "$@"
