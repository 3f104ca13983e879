#!/bin/sh
# Runs the example door menu the way a BBS's door batch file does: start the
# menu; when it ends with errorlevel 157 and has written DOOR.BAT, run the
# chosen door, then come back to the menu. Any other exit code (0: the caller
# left, 1: a file or setting could not be opened, 255: menu or door list
# missing) ends the loop and is passed on.
#
#   examples/start.sh [CONFIG]      (CONFIG defaults to PENDREL.CNF)
#   PENDREL=/path/to/pendrel examples/start.sh
#
# A 157 with no DOOR.BAT means the carrier was lost: the caller has gone,
# so the loop ends there too.

here=$(dirname "$0")
pendrel=${PENDREL:-../build/pendrel}
# A relative $PENDREL names a file from where we were started.
case $pendrel in
    /*) ;;
    ../build/pendrel) [ -n "$PENDREL" ] && pendrel="$PWD/$pendrel" ;;
    *) pendrel="$PWD/$pendrel" ;;
esac
cd "$here" || exit 1

# An installed copy of these examples has no ../build: use pendrel on the PATH.
if [ -z "$PENDREL" ] && [ ! -x "$pendrel" ] && command -v pendrel >/dev/null 2>&1; then
    pendrel=$(command -v pendrel)
fi
if [ ! -x "$pendrel" ]; then
    echo "start.sh: cannot run $pendrel (build it, or set PENDREL)" >&2
    exit 1
fi

# The caller's whole visit: the drop file's time left was written once, for
# the first run, so every run counts it from here, not afresh after a door.
PENDREL_VISIT_START=$(date +%s) && export PENDREL_VISIT_START

while :; do
    rm -f DOOR.BAT
    "$pendrel" "$@"
    rc=$?
    if [ "$rc" -ne 157 ] || [ ! -f DOOR.BAT ]; then
        exit "$rc"
    fi
    # The menu gives its terminal back as it found it, and that may be a
    # raw one (some BBS servers hand a door a raw pty): make it an ordinary
    # terminal for the door, so that Enter ends a line and typing echoes
    # (control characters as they are: telnet's Enter, CR NUL, would
    # otherwise echo as "^@").
    if [ -t 0 ]; then stty sane -echoctl; fi
    sh DOOR.BAT
    rm -f DOOR.BAT
done
