// The system calls newlib's stdio needs, on the board: standard input, output and error are the
// console on UART0, the heap lies between the end of .bss and the stacks (the linker script's
// _heap_start and _heap_end), and there are no files, processes or signals. Built as the library
// tarvo::stdio, apart from the drivers, for firmwares that link newlib.
#include <errno.h>
#include <sys/stat.h>

#include "uart.h"

extern "C" {

extern char _heap_start[];
extern char _heap_end[];

namespace {

constexpr int STDIN = 0;
constexpr int STDERR = 2;

bool is_console(int fd) { return fd >= STDIN && fd <= STDERR; }

char *heap_break = _heap_start;

}  // namespace

// Standard output and error go to UART0 byte for byte; blocks while its FIFO is full.
int _write(int fd, const char *buffer, int length) {
    if (!is_console(fd) || fd == STDIN) {
        errno = EBADF;
        return -1;
    }
    for (int i = 0; i < length; ++i)
        uart0_putchar(buffer[i]);
    return length;
}

// Standard input: waits for one byte, then takes those already received, up to `length` and a
// line's end, so a line-buffered getchar returns once a line is in.
int _read(int fd, char *buffer, int length) {
    if (fd != STDIN) {
        errno = EBADF;
        return -1;
    }
    int count = 0;
    while (count < length && (count == 0 || uart0_byte_ready())) {
        buffer[count] = uart0_getchar();
        if (buffer[count++] == '\n')
            break;
    }
    return count;
}

// Grows the heap by `increment` bytes; ENOMEM past _heap_end.
void *_sbrk(int increment) {
    if (increment > _heap_end - heap_break || increment < _heap_start - heap_break) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    char *previous = heap_break;
    heap_break += increment;
    return previous;
}

int _close(int) {
    errno = EBADF;
    return -1;
}

// The console is a character device, so newlib buffers it by lines.
int _fstat(int fd, struct stat *status) {
    if (!is_console(fd)) {
        errno = EBADF;
        return -1;
    }
    status->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int fd) {
    if (is_console(fd))
        return 1;
    errno = EBADF;
    return 0;
}

int _lseek(int, int, int) {
    errno = ESPIPE;
    return -1;
}

int _kill(int, int) {
    errno = EINVAL;
    return -1;
}

int _getpid(void) { return 1; }

// exit and abort end here: the board has nothing to return to, so it stays in this loop.
__attribute__((noreturn)) void _exit(int) {
    for (;;) {
    }
}

}  // extern "C"
