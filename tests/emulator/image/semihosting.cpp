// An image for the semihosting and exit tests: the first byte UART0 receives picks what it
// does, so one image serves every case.
//   x  SYS_EXIT, the application's normal end          f  SYS_EXIT with a failure reason
//   e  SYS_EXIT_EXTENDED with status 42                t  the same from Thumb state, status 5
//   w  the console writes, then exits with the count of the checks of bad calls that failed
//   k  SYS_READC, then exits with the byte read as its status
//   c  SYS_CLOCK and SYS_TIME across 50 ms of board time: exits with 0 when they moved as it did
//   r  main returns 7                                  n  main returns 256
// It keeps the monitor's line settings and reads UART0 by polling.
#include "s3c44b0x.h"

extern "C" uint32 semihost_arm(uint32 operation, uint32 argument);
extern "C" uint32 semihost_thumb(uint32 operation, uint32 argument);

namespace {

constexpr uint32 SYS_WRITEC = 0x03, SYS_WRITE0 = 0x04, SYS_WRITE = 0x05, SYS_READC = 0x07, SYS_CLOCK = 0x10,
                 SYS_TIME = 0x11, SYS_EXIT = 0x18, SYS_EXIT_EXTENDED = 0x20;
constexpr uint32 ApplicationExit = 0x20026, RunTimeErrorUnknown = 0x20023;
constexpr uint32 kFailed = 0xffffffff;

char uart_byte() {
    while ((UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0) {
    }
    return static_cast<char>(URXH0);
}

void exit_with(uint32 status, uint32 (*call)(uint32, uint32) = semihost_arm) {
    uint32 block[2] = {ApplicationExit, status};
    call(SYS_EXIT_EXTENDED, reinterpret_cast<uint32>(block));
}

// Each check of a bad call that does not give the answer wanted counts one.
uint32 write_to_console() {
    char c = 'a';
    semihost_arm(SYS_WRITEC, reinterpret_cast<uint32>(&c));
    semihost_arm(SYS_WRITE0, reinterpret_cast<uint32>("bc"));
    const char *text = "de\n";
    uint32 block[3] = {1, reinterpret_cast<uint32>(text), 3};
    uint32 failures = semihost_arm(SYS_WRITE, reinterpret_cast<uint32>(block)) != 0;
    uint32 elsewhere[3] = {7, reinterpret_cast<uint32>(text), 3};
    failures += semihost_arm(SYS_WRITE, reinterpret_cast<uint32>(elsewhere)) != 3;  // nothing written
    failures += semihost_arm(SYS_WRITE0, 0) != kFailed;                             // not in RAM
    uint32 outside[3] = {1, 0x01d00000, 3};
    failures += semihost_arm(SYS_WRITE, reinterpret_cast<uint32>(outside)) != kFailed;
    failures += semihost_arm(0x99, 0) != kFailed;  // unknown
    return failures;
}

// 50 ms of board time by the clock's own count: CLOCK moves by 5, TIME stays at 0.
uint32 clock_check() {
    uint32 start = semihost_arm(SYS_CLOCK, 0);
    while (semihost_arm(SYS_CLOCK, 0) < start + 5) {
    }
    return semihost_arm(SYS_TIME, 0) == 0 && semihost_arm(SYS_CLOCK, 0) == start + 5 ? 0 : 1;
}

}  // namespace

int main(void) {
    switch (uart_byte()) {
    case 'x':
        semihost_arm(SYS_EXIT, ApplicationExit);
        break;
    case 'f':
        semihost_arm(SYS_EXIT, RunTimeErrorUnknown);
        break;
    case 'e':
        exit_with(42);
        break;
    case 't':
        exit_with(5, semihost_thumb);
        break;
    case 'w':
        exit_with(write_to_console());
        break;
    case 'k':
        exit_with(semihost_arm(SYS_READC, 0));
        break;
    case 'c':
        exit_with(clock_check());
        break;
    case 'r':
        return 7;
    case 'n':
        return 256;
    }
    for (;;) {
    }
}
