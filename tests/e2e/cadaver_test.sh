#!/usr/bin/env bash
# A cadaver session against the program with WebDAV on, as a user works with it: a folder made,
# a file put, got back, copied, moved, given a property and read back, locked (a second client
# without the lock token is refused with 423), written through the lock, unlocked, removed, and
# the folder removed. What cadaver says and what the document tree holds must agree.
#
#   tests/e2e/cadaver_test.sh [BUILD_DIR]
#
# Exits 77 (ctest's skip) when cadaver is missing; under CI=true that fails instead.
set -euo pipefail

name=cadaver
build=${1:-build}
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/dav_server.sh
. "$(dirname "$0")/dav_server.sh"

dav_start cadaver
client=$work/client
mkdir -p "$client"
# cadaver takes the credentials from the .netrc of its home folder.
echo "machine 127.0.0.1 login tester password secret" >"$client/.netrc"
chmod 600 "$client/.netrc"
printf 'hello from cadaver\n' >"$client/local.txt"
printf 'second version\n' >"$client/second.txt"
session() { (cd "$client" && HOME="$client" timeout 60 cadaver "$url/" 2>&1); }
expect() { grep -qF -- "$1" <<<"$out" || fail "cadaver did not say \"$1\": $(echo "$out" | tail -30)"; }

out=$(session <<'EOF2'
mkcol docs
put local.txt docs/a.txt
get docs/a.txt back.txt
copy docs/a.txt docs/b.txt
move docs/b.txt docs/c.txt
propset docs/c.txt color blue
propget docs/c.txt color
lock docs/c.txt
discover docs/c.txt
ls docs
quit
EOF2
)
for said in "Creating \`docs': succeeded." "Uploading local.txt to \`/docs/a.txt':" \
  "Copying \`/docs/a.txt' to \`/docs/b.txt':  succeeded." "Moving \`/docs/b.txt' to \`/docs/c.txt':  succeeded." \
  "Setting property on \`docs/c.txt': succeeded." "Value of color is: blue" "Locking \`docs/c.txt': succeeded." \
  "Scope: exclusive  Type: write"; do
  expect "$said"
done
[ "$(cat "$client/back.txt")" = "hello from cadaver" ] || fail "get brought back \"$(cat "$client/back.txt")\""
[ "$(cat "$www/docs/c.txt")" = "hello from cadaver" ] || fail "the moved file holds \"$(cat "$www/docs/c.txt")\""
[ ! -e "$www/docs/b.txt" ] || fail "the moved file is still at its old name"
echo "$out" | grep -Eq '^ +a\.txt +19 ' || fail "ls docs does not show a.txt with its size: $out"
ok "mkcol, put, get, copy, move, propset, propget, lock and ls"

# The lock holds against a client without its token.
status=$(curl -s -o /dev/null -w '%{http_code}' -u tester:secret -T "$client/second.txt" "$url/docs/c.txt")
[ "$status" = 423 ] || fail "a PUT without the lock token got $status, not 423"
[ "$(cat "$www/docs/c.txt")" = "hello from cadaver" ] || fail "the locked file changed"
ok "the locked file refuses a client without the token (423)"

out=$(session <<'EOF2'
lock docs/c.txt
put second.txt docs/c.txt
rm docs/a.txt
ls docs
EOF2
)
# The first session's lock is still in force, so this one cannot lock; the put fails with it.
expect "Locking \`docs/c.txt': failed"
[ "$(cat "$www/docs/c.txt")" = "hello from cadaver" ] || fail "a session without the token changed the file"
[ ! -e "$www/docs/a.txt" ] || fail "rm left docs/a.txt"
ok "a second session is refused the locked file, rm removes a file"

# One session that locks, writes through its lock and unlocks; then the folder goes.
out=$(session <<'EOF2'
mkcol fresh
put local.txt fresh/d.txt
lock fresh/d.txt
put second.txt fresh/d.txt
unlock fresh/d.txt
EOF2
)
expect "Unlocking \`fresh/d.txt': succeeded."
[ "$(cat "$www/fresh/d.txt")" = "second version" ] || fail "the put through the lock did not arrive"
status=$(curl -s -o /dev/null -w '%{http_code}' -u tester:secret -T "$client/local.txt" "$url/fresh/d.txt")
[ "$status" = 204 ] || fail "after unlock a PUT got $status, not 204"
ok "put through the session's own lock, unlock"

out=$(printf 'rmcol fresh\nls\n' | session)
expect "Deleting collection \`fresh': succeeded."
[ ! -e "$www/fresh" ] || fail "rmcol left the folder"
ok "rmcol removes a folder with its files"

stop_program dav
finish
