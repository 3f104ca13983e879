#!/bin/sh
# Door 3: guess the number. The door picks a number from 1 to 100 and the
# caller has seven tries, with "higher" or "lower" after each wrong one.
# Only digits are taken as a guess; anything else is asked again.

secret=$(od -An -N2 -tu2 /dev/urandom 2>/dev/null | tr -d ' ')
if [ -z "$secret" ]; then
    secret=$(awk 'BEGIN { srand(); print int(rand() * 65536) }')
fi
secret=$(( secret % 100 + 1 ))

echo
echo "  Guess the Number"
echo "  I am thinking of a number from 1 to 100. You have seven tries."
echo
tries=0
guess=0
while [ "$tries" -lt 7 ]; do
    printf '  Try %d, your guess: ' $(( tries + 1 ))
    read -r guess || exit 0
    guess=$(printf '%s' "$guess" | tr -d '\r ')
    case $guess in
        '' | *[!0-9]* | ?????*)
            echo "  Please type a number from 1 to 100."
            continue ;;
    esac
    guess=$(printf '%s' "$guess" | sed 's/^0*//')  # 08 is eight, not octal
    guess=${guess:-0}
    if [ "$guess" -lt 1 ] || [ "$guess" -gt 100 ]; then
        echo "  Please type a number from 1 to 100."
        continue
    fi
    tries=$(( tries + 1 ))
    if [ "$guess" -eq "$secret" ]; then
        echo "  That's it! $secret in $tries tries."
        break
    elif [ "$guess" -lt "$secret" ]; then
        echo "  Higher than $guess."
    else
        echo "  Lower than $guess."
    fi
done
if [ "$guess" -ne "$secret" ]; then
    echo "  Out of tries: the number was $secret."
fi
echo
printf '  Press Enter to return to the menu: '
read -r answer || exit 0
