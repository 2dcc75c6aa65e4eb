#!/usr/bin/env bash
# Installs the Debian packages that are missing. Quick when they are all there.
#   scripts/install-deps.sh          what the program's build needs (scripts/run.sh)
#   scripts/install-deps.sh --test   that and what the tests need (scripts/test.sh)
# When another apt-get, dpkg or unattended-upgrades holds the package manager's lock, it waits
# for the lock (up to APT_LOCK_WAIT seconds, default 1800) instead of failing.
set -euo pipefail

# The compiler and CMake, zlib, libcrypt, expat for the WebDAV library's bodies, Qt with libX11
# for the desktop and Qt's translations (its file dialog in Japanese), and /etc/mime.types, which
# the program reads for its content types.
build_packages=(
  g++ cmake make pkg-config
  zlib1g-dev libcrypt-dev libexpat1-dev
  qt6-base-dev libx11-dev qt6-translations-l10n
  media-types
)
# GoogleTest; Xvfb, two window managers (jwm with its tray, openbox with trayer's), X tools,
# ImageMagick, a Japanese font and tesseract's OCR (English and Japanese) for the desktop tests;
# curl, Chromium, and cadaver, rclone and litmus as WebDAV clients; openssl (a TLS server),
# tinyproxy and squid (parent proxies) and vsftpd (an FTP server) behind the proxy; an SMTP sink
# (aiosmtpd), socat (an echo service), vsftpd and Dante (the SOCKS benchmark's peer) behind the
# gateways and the SOCKS server; iproute2 for the network namespace of the README's test; clang
# for the fuzzer; the interpreters of the CGI tests and gitweb with git; systemd for
# systemd-analyze, which checks the service's unit (systemd itself need not run); wrk for the load
# of the stress scripts in bench/; slowhttptest for the slow clients' test.
test_packages=(
  libgtest-dev libgmock-dev
  xvfb jwm openbox trayer x11-utils xdotool imagemagick fonts-ipafont-gothic
  tesseract-ocr tesseract-ocr-jpn
  curl openssl tinyproxy squid vsftpd python3-aiosmtpd iproute2
  chromium clang libclang-rt-dev cadaver rclone litmus
  perl python3 php-cgi gitweb git
  socat dante-server
  systemd wrk slowhttptest
)

case "${1:-}" in
  "") packages=("${build_packages[@]}") ;;
  --test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # Without root, sudo must be there and let this user in without a question nobody can answer
  # from a script; otherwise say what is missing and what root must run.
  if ! command -v sudo >/dev/null 2>&1 || ! sudo -n true 2>/dev/null; then
    why="sudo is not installed"
    command -v sudo >/dev/null 2>&1 && why="sudo does not let $(id -un) in without a password here"
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: this user is not root and $why; as root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "install-deps: then run this script again" >&2
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
lock_wait=${APT_LOCK_WAIT:-1800}
deadline=$((SECONDS + lock_wait))

# apt-get with its arguments, again and again while the lock is held by someone else. dpkg's own
# lock is waited for by apt-get itself (DPkg::Lock::Timeout); the lock of the package lists that
# "update" takes is not, so the whole command is repeated.
apt_get() {
  local out waited=""
  out=$(mktemp)
  while :; do
    if $sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$out"; then
      cat "$out" >&2
      rm -f "$out"
      return 0
    fi
    if ! grep -q 'Could not get lock' "$out" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$out" >&2
      rm -f "$out"
      return 1
    fi
    if [ -z "$waited" ]; then
      echo "install-deps: waiting for the package manager's lock: $(grep -m1 -o 'held by .*' "$out" || echo 'held by another process')"
      waited=1
    fi
    sleep 3
  done
}

echo "install-deps: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
