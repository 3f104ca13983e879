#!/bin/sh
# Door 4: how the machine running the BBS is doing: its name, system,
# time up and load, read from uname(1) and /proc where they exist.

echo
echo "  System Status"
echo "  ------------------------------------------------------------"
echo "    Machine  : $(uname -n 2>/dev/null || echo unknown)"
echo "    System   : $(uname -sr 2>/dev/null || echo unknown)"
if [ -r /proc/uptime ]; then
    awk '{ s = int($1); printf "    Up for   : %d days, %d hours, %d minutes\n", s / 86400, s % 86400 / 3600, s % 3600 / 60 }' /proc/uptime
fi
if [ -r /proc/loadavg ]; then
    awk '{ printf "    Load     : %s %s %s (1, 5 and 15 minutes)\n", $1, $2, $3 }' /proc/loadavg
fi
echo "    Time     : $(date '+%H:%M %Z')"
echo
printf '  Press Enter to return to the menu: '
read -r answer || exit 0
