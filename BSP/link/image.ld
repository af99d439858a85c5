/* The board image: loaded into RAM at 0x0c100000 and entered at main, which comes first.
   Order: code, read-only data, initialised data, the frame buffer, zero-initialised data.
   There is no start-up code: nothing may need a constructor, and the loader zeroes .bss. */
ENTRY(main)

MEMORY
{
  RAM (rwx) : ORIGIN = 0x0c100000, LENGTH = 0x00150000  /* up to the preloaded assets */
}

SECTIONS
{
  .text : {
    _code_start = .;
    _image_start = .;
    KEEP(*(.text.main))
    KEEP(*(.text.startup.main))
    *(.text.startup .text.startup.*)
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    . = ALIGN(4);
    _code_end = .;
    _data_start = .;
  } > RAM

  .rodata : {
    *(.rodata .rodata.*)
    *(.ARM.exidx* .ARM.extab*)
    . = ALIGN(4);
  } > RAM

  .data : {
    *(.data .data.*)
    . = ALIGN(4);
  } > RAM

  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) } > RAM
  ASSERT(SIZEOF(.init_array) == 0, "a global needs a constructor, but nothing runs constructors on this board")

  .lcdbuffer : {
    . = ALIGN(4);
    _lcdbuffer_start = .;
    KEEP(*(.lcdbuffer))
    . = ALIGN(4);
    _lcdbuffer_end = .;
  } > RAM

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
    _data_end = .;
    _image_end = .;
    end = .;
  } > RAM

  /* The heap of a firmware that links newlib (the BSP's _sbrk): from the end of .bss up to
     64 KB below the monitor's stacks, whose lowest top is the user stack's at 0x0c7ff000; the
     64 KB are the stack main runs on. */
  _heap_start = ALIGN(end, 8);
  _heap_end = 0x0c7ff000 - 0x10000;
  ASSERT(_heap_start <= _heap_end, "the image reaches into the stacks")

  _code_size = _code_end - _code_start;
  _data_size = (_data_end - _data_start) - (_lcdbuffer_end - _lcdbuffer_start);
  _total_size = _code_size + _data_size;

  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
