#!/bin/sh
# CI, after the tests: the Debian package built from the plain build tree,
# installed with apt-get as a sysop would, used (version, manual page, the
# example copied out of /usr/share/doc/pendrel) and removed again. Run as
# root on a machine where pendrel is not otherwise installed.
#
#   sh scripts/ci-package.sh [BUILD-DIR, default build]
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
work="$(mktemp -d "${TMPDIR:-/tmp}/pendrel-ci-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== package: cpack -G DEB, apt-get install, use, apt-get remove"
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/pkg/pendrel_*.deb)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
/usr/bin/pendrel --version
man -w pendrel | grep -q '/usr/share/man/man1/pendrel.1.gz'
MANWIDTH=80 man pendrel 2>/dev/null | grep -q 'PENDREL.CNF'
# The example, copied out as the README says, with pendrel from the PATH:
# a local session on a tmux window, left with X.
cp -R /usr/share/doc/pendrel/examples "$work/examples"
sock="pendrel-ci-package-$$"
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work/examples" \
  "env -u PENDREL ./start.sh; echo \$? > '$work/rc'; sleep 60"
i=0
until tmux -L "$sock" capture-pane -p -t 0 | grep -qF 'Which Door Would You Like To Enter ?'; do
  i=$((i + 1)); [ "$i" -lt 150 ] || { tmux -L "$sock" capture-pane -p -t 0; tmux -L "$sock" kill-server; exit 1; }
  sleep 0.1
done
tmux -L "$sock" send-keys -t 0 X Enter
i=0
until [ -s "$work/rc" ]; do
  i=$((i + 1)); [ "$i" -lt 150 ] || { tmux -L "$sock" kill-server; exit 1; }
  sleep 0.1
done
tmux -L "$sock" kill-server
[ "$(cat "$work/rc")" = 0 ]
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pendrel >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
[ ! -e /usr/bin/pendrel ]
echo "package $(basename "$deb"): installed, used and removed"
