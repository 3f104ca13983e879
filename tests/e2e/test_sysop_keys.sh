#!/bin/bash
# The sysop's keys on the local keyboard: End shows the key help, PgDn the
# caller's details with the password as asterisks, Home the caller line
# again, and F8 sends the caller back to the BBS with exit code 0.
. "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Row 24 and 25 of the window (the status bar).
bar() { screen | sed -n '24,25p'; }

# Polls until the status bar holds the text.
wait_bar() {
    local i
    for ((i = 0; i < 100; i++)); do
        bar | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "the status bar did not show \"$1\"; it shows:"$'\n'"$(bar)"
}

tmux_start "'$bin'; echo \$? > rc"
wait_screen "Which Door Would You Like To Enter ?"
wait_bar "(Local)"

keys End
wait_bar "[F5] = Dos Shell"
bar | grep -qF "[F8] = Twit" || fail "key help lacks F8 = Twit"
bar | grep -qF "[F10] = Chat" || fail "key help lacks F10 = Chat"
bar | grep -qF "[CF10] = Answer Page" || fail "key help lacks CF10 = Answer Page"
bar | grep -qF "(Local)" && fail "the caller line is still shown after End"

keys PgDn
wait_bar "Pwrd : "
# The example caller's password is LANTERN: seven asterisks, never the word.
bar | grep -qF "Pwrd : *******      " || fail "the password is not shown as 7 asterisks"
bar | grep -q "LANTERN" && fail "the password is shown in the clear"
bar | grep -qF "Portland, OR" || fail "the caller details lack the city"
bar | grep -qF "Page : 23" || fail "the caller details lack the page length"

keys Home
wait_bar "(Local)"
bar | grep -qF "Ada Thornbury" || fail "the caller line lacks the caller's name"
# The menu prompt is still there and the work area was not disturbed.
screen | grep -qF "Which Door Would You Like To Enter ?" || fail "the prompt was lost"

keys F8
wait_file rc
[ "$(cat rc)" = 0 ] || fail "F8 ended with exit code $(cat rc), expected 0"
[ ! -e DOOR.BAT ] || fail "F8 left a DOOR.BAT"
echo "PASS: End, PgDn, Home pages and F8 with exit code 0"
