#!/bin/sh
# Door 1: the fortune of the day. One saying per day of the year, so every
# caller sees the same one today and a new one tomorrow.

set -- \
    "A lamp in the window is worth two on the shelf." \
    "The tide waits for no one, but the harbour master might." \
    "Every long file transfer ends; so does every short one." \
    "Fair winds come to those who check the weather first." \
    "A good log book remembers what a good sailor forgets." \
    "The modem that answers on the first ring has nothing to hide." \
    "Slow and steady wins the download." \
    "Keep your charts dry and your passwords secret." \
    "The fog lifts for those who keep the light burning." \
    "Today is a fine day to read the bulletins."

day=$(date +%j | sed 's/^0*//')
count=$#
shift $(( (${day:-1} - 1) % count ))

echo
echo "  Fortune of the Day, $(date '+%A, %B %d')"
echo "  ------------------------------------------------------------"
echo
echo "    $1"
echo
printf '  Press Enter to return to the menu: '
read -r answer || exit 0
