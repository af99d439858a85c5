#!/bin/sh
# The README's picture of the board's waveforms: the key reader example (examples/keys.c) run with
# key 5 pressed at 600 ms and released at 800 ms, its lines written with --vcd, opened in GTKWave
# under Xvfb and grabbed as a PNG. It shows the key's contact and the key-down line falling with
# the EINT1 request it raises, then the scan that finds the key: row 1 driven, column 1 low.
# A VCD that GTKWave cannot open, or a picture it does not write, fails the script.
#
#   bench/vcd_picture.sh [BUILD_DIR [PICTURE]]   (defaults: build, docs/keypress-waveforms.png)
#
# Needs gtkwave and xvfb (xvfb-run), and a build (./tarvo build).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
picture=${2:-$root/docs/keypress-waveforms.png}
for tool in gtkwave xvfb-run; do
    command -v "$tool" >/dev/null || { echo "vcd_picture: $tool is missing (apt-get install gtkwave xvfb)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '600 press key5\n800 release key5\n' >"$work/keys.txt"
"$build/emulator/tarvo-emu" --headless --elf "$build/firmware/keys.elf" --run-for 1 --input "$work/keys.txt" \
    --uart-out "$work/console.txt" --vcd "$work/keys.vcd:keypad,irq.EINT1" 2>"$work/run.txt" ||
    { cat "$work/run.txt" >&2; exit 1; }

# The view: the signals (vectors in hexadecimal), wide enough to read their names.
cat >"$work/keys.gtkw" <<'EOF'
[size] 1100 320
[pos] 0 0
[sst_expanded] 0
[signals_width] 230
@28
board.keypad.nkey_down
@22
board.keypad.keys[15:0]
@28
board.irq.EINT1
@22
board.keypad.rows[3:0]
board.keypad.columns[3:0]
EOF
# From just before the press to just after the scan that reads the key (at 630 ms).
cat >"$work/grab.tcl" <<EOF
gtkwave::setZoomRangeTimes 595000000000 640000000000
gtkwave::/File/Grab_To_File $work/waves.png
gtkwave::/File/Quit
EOF
(cd "$work" && xvfb-run -a -s "-screen 0 1280x800x24" gtkwave -S grab.tcl keys.vcd keys.gtkw >gtkwave.txt 2>&1) ||
    { cat "$work/gtkwave.txt" >&2; exit 1; }
[ -s "$work/waves.png" ] || { echo "vcd_picture: GTKWave wrote no picture" >&2; cat "$work/gtkwave.txt" >&2; exit 1; }
mkdir -p "$(dirname "$picture")"
cp "$work/waves.png" "$picture"
echo "vcd_picture: $picture"
