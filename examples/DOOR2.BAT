#!/bin/sh
# Door 2: today's date and time, and this month's calendar with today
# marked. Uses cal(1) when it is installed, else draws the month itself.

echo
echo "  Today is $(date '+%A, %d %B %Y'), and the time is $(date '+%H:%M')."
echo
if command -v cal >/dev/null 2>&1; then
    cal | sed 's/^/    /'
else
    # Day of the week of the first (0 Sunday), by Zeller's congruence.
    date '+%Y %m %d' | awk '{
        y = $1 + 0; m = $2 + 0; today = $3 + 0
        split("January February March April May June July August September October November December", names, " ")
        split("31 28 31 30 31 30 31 31 30 31 30 31", len, " ")
        if ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) len[2] = 29
        mm = m; yy = y
        if (mm < 3) { mm += 12; yy -= 1 }
        h = (1 + int(13 * (mm + 1) / 5) + yy % 100 + int((yy % 100) / 4) + int(int(yy / 100) / 4) + 5 * int(yy / 100)) % 7
        first = (h + 6) % 7
        printf "        %s %d\n", names[m], y
        print "    Su Mo Tu We Th Fr Sa"
        line = "    "
        for (i = 0; i < first; i++) line = line "   "
        for (d = 1; d <= len[m]; d++) {
            line = line sprintf(d == today ? "%2d*" : "%2d ", d)
            if ((first + d) % 7 == 0) { print line; line = "    " }
        }
        if (line != "    ") print line
    }'
fi
echo
printf '  Press Enter to return to the menu: '
read -r answer || exit 0
