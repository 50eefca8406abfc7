# Timing two commands side by side, for bench/ab and bench/modes, which
# source this file.

# Seconds that the command "$@" takes.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the commands $2 and $3 (each a function taking no arguments) $1 times
# each, and prints their medians, A's then B's. Each round swaps who goes
# first: the run that follows another pays for the writeback of the output
# just written (a quarter of a second on 250 MB here), and it must not
# always be the same one.
side_by_side() {
  local rounds=$1 a=$2 b=$3 times
  times=$(mktemp -d)
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2 == 0)); then
      seconds "$a" >> "$times/a"
      seconds "$b" >> "$times/b"
    else
      seconds "$b" >> "$times/b"
      seconds "$a" >> "$times/a"
    fi
  done
  echo "$(median < "$times/a") $(median < "$times/b")"
  rm -rf "$times"
}
