#!/bin/sh
# Installs the Debian packages Pendrel needs to build, run and test, when
# they are missing (clang and its sanitizer and libFuzzer run-times for the
# sanitizer and fuzz builds). Uses sudo when not run as root.
set -e
packages="build-essential cmake pkg-config libncurses-dev libtelnet-dev
  libgtest-dev libgmock-dev zlib1g-dev tmux socat inetutils-telnet python3 python3-pyte strace groff-base
  clang libclang-rt-14-dev clang-format dpkg-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
