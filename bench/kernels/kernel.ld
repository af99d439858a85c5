/* A benchmark kernel, the same image on the board and on QEMU: code and buffers in RAM at
   0x0c100000, entered at _start. The buffers start on a page of their own: a store into a page
   that holds translated code makes a translating engine check for changed code, many times the
   cost of the store, and that is not what the kernels measure. The pass count is a word just
   past the image, outside every loaded segment, so the host can set it once the image is loaded
   (QEMU would otherwise clear it with the image's zero-filled part when the machine resets). */
ENTRY(_start)

SECTIONS
{
  . = 0x0c100000;
  .text : { *(.text .text.*) }
  .bss ALIGN(0x1000) : { *(.bss .bss.*) }
  . = ALIGN(16);
  iterations = .;
}
