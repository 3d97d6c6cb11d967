#!/bin/bash
# Win At Chess: searches every position of an EPD suite (tests/data/wac.epd by
# default) for a fixed time and counts the positions whose "bm" move the
# engine plays. The EPD moves are in SAN; they are matched against the
# engine's own legal moves ("perft 1") with the board read from the FEN.
#   usage: tools/wac.sh <engine binary> [milliseconds per position, default 1000] [epd file]
set -euo pipefail

engine=${1:?usage: $0 <engine binary> [ms per position] [epd file]}
movetime=${2:-1000}
epd=${3:-$(dirname "$0")/../tests/data/wac.epd}
[ -x "$engine" ] || { echo "not executable: $engine" >&2; exit 2; }
[ -r "$epd" ] || { echo "cannot read: $epd" >&2; exit 2; }

coproc ENGINE { exec "$engine"; }
engine_pid=$ENGINE_PID
trap 'kill "$engine_pid" 2>/dev/null || true' EXIT
# Plain copies of the coprocess pipes: command substitutions do not see the originals.
exec {from_engine}<&"${ENGINE[0]}" {to_engine}>&"${ENGINE[1]}"
send() { printf '%s\n' "$1" >&"$to_engine"; }
# Prints the engine lines up to and including the first that starts with $1.
read_until() {
    local line
    while IFS= read -r line <&"$from_engine"; do
        printf '%s\n' "$line"
        [[ $line == "$1"* ]] && return 0
    done
    echo "engine ended while waiting for $1" >&2
    exit 1
}

# SAN moves -> the matching legal moves in coordinate form, one per line.
# Arguments: the FEN board field, the side to move, the SAN list, the legal moves.
san_to_moves() {
    awk -v board="$1" -v side="$2" -v sans="$3" -v legal="$4" '
    BEGIN {
        # Piece letter on every square, a1 = 0.
        rank = 7; file = 0
        for (i = 1; i <= length(board); i++) {
            c = substr(board, i, 1)
            if (c == "/") { rank--; file = 0 }
            else if (c ~ /[1-8]/) file += c
            else { sq[rank * 8 + file] = toupper(c); file++ }
        }
        n = split(legal, moves, " ")
        k = split(sans, list, " ")
        for (j = 1; j <= k; j++) {
            san = list[j]
            gsub(/[+#!?]/, "", san)
            if (san == "O-O" || san == "0-0") { print (side == "w" ? "e1g1" : "e8g8"); continue }
            if (san == "O-O-O" || san == "0-0-0") { print (side == "w" ? "e1c1" : "e8c8"); continue }
            promo = ""
            if (match(san, /=?[QRBN]$/) && substr(san, 1, 1) ~ /[a-h]/) {
                promo = tolower(substr(san, length(san), 1))
                san = substr(san, 1, RSTART - 1)
            }
            piece = "P"
            if (substr(san, 1, 1) ~ /[KQRBN]/) { piece = substr(san, 1, 1); san = substr(san, 2) }
            gsub(/x/, "", san)
            dest = substr(san, length(san) - 1)
            hint = substr(san, 1, length(san) - 2)   # file and/or rank of the origin
            for (m = 1; m <= n; m++) {
                mv = moves[m]
                if (substr(mv, 3, 2) != dest || substr(mv, 5) != promo) continue
                from = (substr(mv, 2, 1) - 1) * 8 + index("abcdefgh", substr(mv, 1, 1)) - 1
                if (sq[from] != piece) continue
                ok = 1
                for (h = 1; h <= length(hint); h++) {
                    c = substr(hint, h, 1)
                    if (c ~ /[a-h]/ && substr(mv, 1, 1) != c) ok = 0
                    if (c ~ /[1-8]/ && substr(mv, 2, 1) != c) ok = 0
                }
                if (ok) print mv
            }
        }
    }'
}

solved=0
total=0
unmatched=0
failed_ids=()
while IFS= read -r line; do
    [ -z "$line" ] && continue
    read -r board side castling ep _ <<<"$line"
    fen="$board $side $castling $ep 0 1"
    sans=$(sed -n 's/.* bm \([^;]*\);.*/\1/p' <<<"$line")
    id=$(sed -n 's/.*id "\([^"]*\)".*/\1/p' <<<"$line")
    send "position fen $fen"
    send "perft 1"
    legal=$(read_until "TOTAL" | awk '/^[a-h][1-8][a-h][1-8][nbrq]? [0-9]+$/ { printf "%s ", $1 }')
    wanted=$(san_to_moves "$board" "$side" "$sans" "$legal" | tr '\n' ' ')
    if [ -z "$wanted" ]; then
        echo "$id: could not match \"$sans\"" >&2
        unmatched=$((unmatched + 1))
    fi
    send "go movetime $movetime"
    best=$(read_until "bestmove" | awk '/^bestmove/ { print $2 }')
    total=$((total + 1))
    if [[ " $wanted " == *" $best "* ]]; then
        solved=$((solved + 1))
    else
        failed_ids+=("$id")
    fi
    printf '\r%d/%d solved' "$solved" "$total" >&2
done <"$epd"
send "quit"
printf '\n' >&2

echo "solved $solved of $total at $movetime ms per position ($(basename "$epd"))"
[ "$unmatched" -gt 0 ] && echo "SAN moves not matched: $unmatched positions"
echo "not solved: ${failed_ids[*]:-none}"
