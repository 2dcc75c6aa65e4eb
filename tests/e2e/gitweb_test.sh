#!/usr/bin/env bash
# A real CGI application through the program, unchanged: Debian's gitweb (a Perl CGI with
# CGI.pm) browses a small test repository. curl checks the project list, a commit and a blob
# (and the stylesheet gitweb links to); headless Chromium loads the project list and the commit
# page, whose DOM must show the project and the commit, and keeps screenshots of both in the
# build's e2e artifacts. Output streams (the server's default); gitweb's own script and static
# files come from /usr/share/gitweb through a CGI alias.
#
#   tests/e2e/gitweb_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#   VONDREL_E2E_PROGRAM   the program (default BUILD_DIR/bin/vondrel)
#   VONDREL_E2E_ARTIFACTS where the screenshots go (default BUILD_DIR/e2e-artifacts)
#
# Exits 77 (ctest's skip) with a line "SKIP: ..." when gitweb, git, curl or Chromium is missing
# or Chromium cannot run here; under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=gitweb
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/headless_chromium.sh
. "$(dirname "$0")/headless_chromium.sh"

gitweb_dir=/usr/share/gitweb
[ -f "$gitweb_dir/gitweb.cgi" ] || skip "gitweb is not installed (scripts/install-deps.sh --test)"
need "scripts/install-deps.sh --test" git curl perl
find_chromium

# The repository: two commits, the second adding a README.
repos=$work/repos
git_run() { git -c user.name=Tester -c user.email=tester@example.invalid -c init.defaultBranch=main "$@"; }
git_run init -q "$work/demo"
echo "first file" >"$work/demo/first.txt"
git_run -C "$work/demo" add first.txt
git_run -C "$work/demo" commit -q -m "Start the demo"
printf 'This is the README of the demo repository.\n' >"$work/demo/README"
git_run -C "$work/demo" add README
git_run -C "$work/demo" commit -q -m "Add a README for the browser"
mkdir -p "$repos"
git_run clone -q --bare "$work/demo" "$repos/demo.git"
echo "A small repository for the tests" >"$repos/demo.git/description"
commit=$(git -C "$repos/demo.git" rev-parse HEAD)
cat >"$work/gitweb.conf" <<EOF
\$projectroot = "$repos";
\$git_temp = "$work";
\$site_name = "Test projects";
@git_base_url_list = ();
EOF

# The program, with a CGI alias /gitweb for gitweb's folder; gitweb finds its configuration
# through the environment that the programs it runs inherit.
store=$work/gitweb.reg
www=$work/www
mkdir -p "$www"
echo "home" >"$www/index.html"
reg "$store" DocumentRoot /ve /t REG_SZ /d "$www"
reg "$store" 'CGI\Alias' /v Count /t REG_DWORD /d 2
reg "$store" 'CGI\Alias' /v name1 /t REG_SZ /d /cgi-bin
reg "$store" 'CGI\Alias' /v name /t REG_SZ /d /gitweb
reg "$store" 'CGI\Alias\1' /ve /t REG_SZ /d On
reg "$store" Aliases /v /cgi-bin /t REG_SZ /d "$www/cgi-bin"
reg "$store" Aliases /v /gitweb /t REG_SZ /d "$gitweb_dir"
port=$(free_port)
start_program gitweb "$store" "$port" GITWEB_CONFIG="$work/gitweb.conf"
url=http://127.0.0.1:$port/gitweb/gitweb.cgi

get() { curl -s --max-time 60 "$@"; }
expect() { # expect WHAT GOT WANTED
  grep -qF -- "$3" <<<"$2" || fail "$1: \"$3\" not in: $(printf '%s' "$2" | head -c 800)"
}

# 1. curl: the project list, a commit, a blob, and the stylesheet.
list=$(get "$url")
expect "project list" "$list" "demo.git"
expect "project list" "$list" "A small repository for the tests"
commit_page=$(get "$url?p=demo.git;a=commit;h=$commit")
expect "commit" "$commit_page" "Add a README for the browser"
expect "commit" "$commit_page" "$commit"
blob=$(get "$url?p=demo.git;a=blob_plain;f=README;hb=HEAD")
[ "$blob" = "This is the README of the demo repository." ] || fail "blob: \"$blob\""
blob_page=$(get "$url?p=demo.git;a=blob;f=README;hb=HEAD")
expect "blob page" "$blob_page" "This&nbsp;is&nbsp;the&nbsp;README&nbsp;of&nbsp;the&nbsp;demo&nbsp;repository."
css=$(get -o /dev/null -w '%{http_code} %{content_type}' "http://127.0.0.1:$port/gitweb/static/gitweb.css")
[ "${css%% *}" = 200 ] || fail "gitweb's stylesheet: $css"
ok "curl: project list, commit, blob and gitweb's stylesheet"

# 2. Chromium: the pages render with their project and commit; screenshots are kept.
set_up_chromium 1024,768
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url") || fail "chromium could not load the project list"
expect "rendered project list" "$dom" 'demo.git</a>'
dom=$(browse --virtual-time-budget=10000 --dump-dom "$url?p=demo.git;a=commit;h=$commit") ||
  fail "chromium could not load the commit"
expect "rendered commit" "$dom" "Add a README for the browser"
for page in projects commit; do
  shot=$artifacts/gitweb_$page.png
  rm -f "$shot"
  target=$url
  [ "$page" = commit ] && target="$url?p=demo.git;a=commit;h=$commit"
  browse --virtual-time-budget=10000 --screenshot="$shot" "$target" >/dev/null || fail "no screenshot of $page"
  [ -s "$shot" ] || fail "no screenshot at $shot"
done
ok "Chromium renders the project list and the commit (screenshots in $artifacts/gitweb_*.png)"

stop_program gitweb
ok "the program ends without a sanitizer report"
finish
