#!/bin/sh
# Post-link checks of a board image: `main` at the load address, and no instruction the
# ARM7TDMI (ARMv4T) lacks. Usage: check_image.sh IMAGE.elf IMAGE.lst
set -eu
elf=$1; lst=$2
main=$(arm-none-eabi-nm "$elf" | awk '$3 == "main" { print $1 }')
if [ "$main" != "0c100000" ]; then
  echo "$elf: main is at 0x$main, want 0x0c100000" >&2; exit 1
fi
# ARMv5 and later only: blx, clz, bkpt, ldrd/strd, pld, qadd/qsub family, smla/smul halfword forms.
bad=$(grep -E '^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(blx|clz|bkpt|ldrd|strd|pld|qadd|qsub|qdadd|qdsub|smla[bt]|smul[bt]|smlal[bt]|smulw|smlaw)\b' "$lst" || true)
if [ -n "$bad" ]; then
  echo "$elf: instructions the ARM7TDMI does not have:" >&2; echo "$bad" >&2; exit 1
fi
