#!/bin/sh
# Post-link checks of a board image: `main` at the load address, and only instructions that the
# ARM7TDMI has (ARMv4T), in ARM state and in Thumb state. Usage: check_image.sh IMAGE.elf IMAGE.lst
# where IMAGE.lst is the image's `objdump -d` listing.
set -eu
elf=$1; lst=$2
main=$(arm-none-eabi-nm "$elf" | awk '$3 == "main" { print $1 }')
if [ "$main" != "0c100000" ]; then
  echo "$elf: main is at 0x$main, want 0x0c100000" >&2; exit 1
fi

# Each instruction line of the listing is "address:<TAB>encoding <TAB>mnemonic<TAB>operands"; the
# encoding tells the state: 8 hex digits ARM, 4 Thumb, two groups of 4 a 32-bit Thumb instruction,
# of which ARMv4T has only bl. A mnemonic passes when it is an ARMv4T one of its state, with an
# optional flag-setting s and condition (in Thumb, only branches take a condition). udf passes:
# the ARM7TDMI takes it as an undefined instruction, which is what __builtin_trap wants. Data in
# the code (.word and the like) passes; anything the disassembler could not decode does not.
bad=$(awk -F '\t' '
BEGIN {
  cond = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
  arm = "^(and|eor|sub|rsb|add|adc|sbc|rsc|tst|teq|cmp|cmn|orr|mov|bic|mvn|lsl|lsr|asr|ror|rrx|adr|nop" \
        "|mul|mla|umull|umlal|smull|smlal" \
        "|ldr|str|ldrb|strb|ldrt|strt|ldrbt|strbt|ldrh|strh|ldrsb|ldrsh|swp|swpb" \
        "|ldm|stm|ldm(ia|ib|da|db|fd|fa|ed|ea)|stm(ia|ib|da|db|fd|fa|ed|ea)|push|pop" \
        "|b|bl|bx|svc|swi|mrs|msr|cdp|ldc|ldcl|stc|stcl|mcr|mrc|udf)s?" cond "$"
  thumb = "^(lsl|lsr|asr|ror|add|adc|sub|sbc|rsb|neg|mov|mvn|cmp|cmn|and|eor|orr|bic|tst|mul|adr|nop" \
          "|ldr|ldrb|ldrh|ldrsb|ldrsh|str|strb|strh|ldm|ldmia|stm|stmia|push|pop|bx|svc|swi|udf)s?(\\.n)?$"
  thumb_branch = "^b" cond "(\\.n)?$"
}
$1 ~ /^ *[0-9a-f]+:$/ && NF >= 3 {
  encoding = $2; sub(/ +$/, "", encoding)
  op = $3; sub(/ .*/, "", op)
  if (op ~ /^\./ && op != ".inst")
    next
  if (encoding ~ /^[0-9a-f]+$/ && length(encoding) == 8)
    ok = op ~ arm
  else if (encoding ~ /^[0-9a-f]+$/ && length(encoding) == 4)
    ok = (op ~ thumb || op ~ thumb_branch) && encoding !~ /^bf/
  else if (encoding ~ /^[0-9a-f]+ [0-9a-f]+$/ && length(encoding) == 9)
    ok = op == "bl"
  else
    ok = 0
  if (!ok)
    print
}' "$lst")
if [ -n "$bad" ]; then
  echo "$elf: instructions the ARM7TDMI does not have:" >&2; echo "$bad" | head -n 20 >&2; exit 1
fi
