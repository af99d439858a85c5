// Start-up and system services: the board's fixed configuration, the banner, the bump
// allocator, the idle wait, the table of exception dummies and the fatal-error path.
#include "system.h"

#include "common_conf.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

uint32 mclk = CLKIN;

// The image layout, from the link step: addresses, and sizes given as the symbols' values.
extern "C" char _code_start[], _code_end[], _data_start[], _data_end[];
extern "C" char _code_size[], _data_size[], _total_size[], _image_end[];

// In system_handlers.S: moves the live stack to the SVC stack and returns in SVC mode.
extern "C" void sys_recovery(void);

// Reports a fault on the console, then blinks `code` on the display and both LEDs for ever.
// Its name is what a debugger (or the emulator) stops on to see that the system gave up.
extern "C" [[noreturn]] void fatalerror(uint8 code, const char *msg, uint32 addr);

namespace {

// 64 MHz from the 8 MHz input: (56 + 8) x 8 MHz / ((2 + 2) x 2^1).
constexpr uint32 PLL_MDIV = 0x38, PLL_PDIV = 2, PLL_SDIV = 1;
constexpr uint32 PLLCON_64MHZ =
    PLLCON_MDIV.bits(PLL_MDIV) | PLLCON_PDIV.bits(PLL_PDIV) | PLLCON_SDIV.bits(PLL_SDIV);
static_assert(PLLCON_64MHZ == 0x38021, "PLLCON word for 64 MHz");
static_assert((PLL_MDIV + 8) * CLKIN / ((PLL_PDIV + 2) << PLL_SDIV) == SYS_INIT_MCLK, "the PLL gives 64 MHz");

uint32 clk_normal = CLKIN;  // the normal-mode clock

uint32 read_cpsr() {
    uint32 psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr) : : "memory");
    return psr;
}

void write_cpsr_control(uint32 psr) { asm volatile("msr cpsr_c, %0" : : "r"(psr) : "memory"); }

uint32 address_of(const char *symbol) { return reinterpret_cast<uint32>(symbol); }

// ---- Handler slots ------------------------------------------------------------------------

struct DummySlot {
    reg32 slot;
    pf_t handler;
};

// In the order the slots are filled.
constexpr DummySlot DUMMY_SLOTS[] = {
    {pISR_SWI, isr_SWI_dummy},         {pISR_UNDEF, isr_UNDEF_dummy},
    {pISR_IRQ, isr_IRQ_dummy},         {pISR_FIQ, isr_FIQ_dummy},
    {pISR_PABORT, isr_PABORT_dummy},   {pISR_DABORT, isr_DABORT_dummy},
    {pISR_ADC, isr_ADC_dummy},         {pISR_RTC, isr_RTC_dummy},
    {pISR_UTXD1, isr_UTXD1_dummy},     {pISR_UTXD0, isr_UTXD0_dummy},
    {pISR_SIO, isr_SIO_dummy},         {pISR_IIC, isr_IIC_dummy},
    {pISR_URXD1, isr_URXD1_dummy},     {pISR_URXD0, isr_URXD0_dummy},
    {pISR_TIMER5, isr_TIMER5_dummy},   {pISR_TIMER4, isr_TIMER4_dummy},
    {pISR_TIMER3, isr_TIMER3_dummy},   {pISR_TIMER2, isr_TIMER2_dummy},
    {pISR_TIMER1, isr_TIMER1_dummy},   {pISR_TIMER0, isr_TIMER0_dummy},
    {pISR_UERR01, isr_UERR01_dummy},   {pISR_WDT, isr_WDT_dummy},
    {pISR_BDMA1, isr_BDMA1_dummy},     {pISR_BDMA0, isr_BDMA0_dummy},
    {pISR_ZDMA1, isr_ZDMA1_dummy},     {pISR_ZDMA0, isr_ZDMA0_dummy},
    {pISR_TICK, isr_TICK_dummy},       {pISR_PB, isr_PB_dummy},
    {pISR_ETHERNET, isr_ETHERNET_dummy}, {pISR_TS, isr_TS_dummy},
    {pISR_KEYPAD, isr_KEYPAD_dummy},   {pISR_USB, isr_USB_dummy},
};
static_assert(sizeof DUMMY_SLOTS / sizeof DUMMY_SLOTS[0] == 32, "one dummy per named slot but reset");

// pISR_RESET and the reserved word after pISR_DABORT are left as they are.
void install_dummy_isr() {
    for (const DummySlot &d : DUMMY_SLOTS)
        d.slot = reinterpret_cast<uint32>(d.handler);
}

// ---- Ports --------------------------------------------------------------------------------

struct PortSetting {
    reg32 reg;
    uint32 first_pass;
    uint32 second_pass;
};

// EXTINT: first every line on the falling edge; then the board's own: the keypad (EINT1), the
// touch screen (EINT2) and the push buttons (EINT6, EINT7) on the falling edge, the rest on the
// low level.
constexpr uint32 falling_edge(uint8 line) { return EXTINT_EINT(line).bits(EXTINT_FALLING_EDGE); }
constexpr uint32 EXTINT_ALL_FALLING = falling_edge(0) | falling_edge(1) | falling_edge(2) | falling_edge(3) |
                                      falling_edge(4) | falling_edge(5) | falling_edge(6) | falling_edge(7);
constexpr uint32 EXTINT_BOARD = falling_edge(1) | falling_edge(2) | falling_edge(6) | falling_edge(7);
static_assert(EXTINT_ALL_FALLING == 0x22222222 && EXTINT_BOARD == 0x22000220, "EXTINT words of port_init");

// Each port's data register is set before its configuration. In the pull-up registers a 1
// switches that pin's pull-up off.
constexpr PortSetting PORT_SETTINGS[] = {
    {PDATA, 0xffffffff, 0xffffffff}, {PCONA, 0xfe, 0xfe},
    {PDATB, 0xffffffff, 0xffffffff}, {PCONB, 0x14f, 0x14f},  // PB9, PB10 (LEDs) outputs
    {PDATC, 0xffffffff, 0xffffffff}, {PCONC, 0x55555555, 0x5ff555ff},
    {PUPC, 0xffffffff, 0x94fb},
    {PDATD, 0xffffffff, 0xffffffff}, {PCOND, 0x5555, 0xaaaa},
    {PUPD, 0xffffffff, 0xff},
    {PDATE, 0xffffffff, 0xffffffff}, {PCONE, 0x15555, 0x255a9},  // PE1, PE2 on UART0
    {PUPE, 0xffffffff, 0xfb},
    {PDATF, 0xffffffff, 0xffffffff}, {PCONF, 0x2555, 0x251a},
    {PUPF, 0xffffffff, 0x74},
    {PDATG, 0xffffffff, 0xffffffff}, {PCONG, 0x5555, 0xf5ff},  // PG0-3, PG6-7 EINTs
    {PUPG, 0xffffffff, 0x30},
    {SPUCR, 0x7, 0x7},
    {EXTINT, EXTINT_ALL_FALLING, EXTINT_BOARD},
};
static_assert(sizeof PORT_SETTINGS / sizeof PORT_SETTINGS[0] == 21, "21 port registers");

// Every register with its first-pass value, then every register again with its second.
void port_init() {
    for (const PortSetting &s : PORT_SETTINGS)
        s.reg = s.first_pass;
    for (const PortSetting &s : PORT_SETTINGS)
        s.reg = s.second_pass;
}

// ---- Banner -------------------------------------------------------------------------------

const char *mode_name(uint32 mode) {
    switch (mode) {
    case USRMODE: return "USR";
    case FIQMODE: return "FIQ";
    case IRQMODE: return "IRQ";
    case SVCMODE: return "SVC";
    case ABTMODE: return "ABT";
    case UNDMODE: return "UND";
    case SYSMODE: return "SYS";
    default: return "";
    }
}

const char *masked_text(bool disabled) { return disabled ? "Deshabilitadas" : "Habilitadas"; }

const char *cache_text(uint32 mode) {
    switch (mode) {
    case 0: return "Deshabilitada";
    case 1: return "4 KB";
    case 3: return "8 KB";
    default: return "";
    }
}

// "<n / 1024>KB (<n>", the start of every size line.
void put_size(uint32 bytes) {
    uart0_putint(static_cast<int32>(bytes / 1024));
    uart0_puts("KB (");
    uart0_putint(static_cast<int32>(bytes));
}

// The first and the last address of an area that ends before `end`.
void put_bounds(uint32 start, uint32 end) {
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(start);
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(end - 1);
}

static_assert(UART0_IO_METHOD == POOLING, "the console driver is polled");

void show_sys_info() {
    uart0_puts("*******************************************\n");
    uart0_puts("\nTarvo Firmware 0.01");
    uart0_puts("\nJuego del bombero y su BSP para la placa S3CEV40\n");
    uart0_puts("\nCompilado: ");
    uart0_puts(__DATE__);
    uart0_puts(" (");
    uart0_puts(__TIME__);
    uart0_puts(")");
    uart0_puts("\n- Compilador ......... ");
    uart0_puts("GCC " __VERSION__);
    uart0_puts("\n- Plataforma ......... Embest S3CEV40");
    uart0_puts("\n- Procesador ......... ");
    uart0_puts(CPU);
    uart0_puts(" (ARM7TDMI)");
    uart0_puts("\n    Estado ........... ");
    uint32 psr = read_cpsr();
    uart0_puts(psr & CPSR_THUMB ? "Thumb" : "ARM");
    uart0_puts("\n    Modo ............. ");
    uart0_puts(mode_name(psr & MODEMASK));
    uart0_puts("\n    Int. IRQ ......... ");
    uart0_puts(masked_text(psr & CPSR_IRQ_DISABLED));
    uart0_puts("\n    Int. FIQ ......... ");
    uart0_puts(masked_text(psr & CPSR_FIQ_DISABLED));
    uart0_puts("\n- Frecuencia ......... ");
    uart0_putint(static_cast<int32>(mclk / 1000000));
    uart0_puts(" MHz");
    uart0_puts("\n- Memoria Cache ...... ");
    uart0_puts(cache_text(SYSCFG.field(SYSCFG_CM)));
    uart0_puts("\n- Memoria ROM ........ ");
    uart0_putint(ROM_SIZE);
    uart0_puts(" MB");
    uart0_puts("\n- Memoria RAM ........ ");
    uart0_putint(RAM_SIZE);
    uart0_puts(" MB");
    uart0_puts("\n- Consola ............ UART0 (");
    uart0_puts("por pooling)\n");

    uint32 total = address_of(_total_size);
    uart0_puts("\nMemoria total usada: ");
    put_size(total);
    uart0_puts(" B, ");
    uart0_putint(static_cast<int32>(total * 100 / RAM_BYTES));  // per cent of the RAM, in 32 bits
    uart0_puts("%)");
    uart0_puts("\n- Programa ........... ");
    put_size(address_of(_code_size));
    uart0_puts(" B)");
    put_bounds(address_of(_code_start), address_of(_code_end));
    uart0_puts("\n- Datos globales ..... ");
    put_size(address_of(_data_size));
    uart0_puts(" B)");
    put_bounds(address_of(_data_start), address_of(_data_end));
    uart0_puts("\n\n*******************************************\n");
}

// One phase of the fatal blink: an empty count the optimiser must keep.
void fatal_blink_wait() {
    for (volatile uint32 i = 0; i < 100000; i = i + 1) {
    }
}

}  // namespace

// Built with a frame pointer: sys_recovery finds this frame through it when it moves the stack.
__attribute__((optimize("no-omit-frame-pointer"))) void sys_init(void) {
    WTCON = 0;
    INTMSK = 0xffffffff;
    if ((read_cpsr() & MODEMASK) != SVCMODE)
        sys_recovery();
    LOCKTIME = 0xfff;
    PLLCON = PLLCON_64MHZ;
    clk_normal = SYS_INIT_MCLK;
    CLKSLOW = 0x8;
    CLKCON = 0x7ff8;  // every device clocked, no idle, sleep or stop request
    mclk = clk_normal;
    SBUSCON = 0x8000001b;
    SYSCFG = 0;  // cache off
    I_PMST = 0x1f1b;
    I_PSLV = 0x1b1b1b1b;
    INTMOD = 0;  // every source an IRQ
    install_dummy_isr();
    EXTINTPND = 0xffffffff;
    I_ISPC = 0xffffffff;
    INTCON = 0x1;  // vectored, IRQ line on, FIQ line off
    write_cpsr_control(read_cpsr() & ~CPSR_IRQ_DISABLED);
    write_cpsr_control(read_cpsr() | CPSR_FIQ_DISABLED);
    port_init();
    segs_init();
    uart0_init();
    show_sys_info();
}

// Blocks start at the heap pointer rounded up to a word; nothing is given back.
void *getmem(uint32 nbytes) {
    static char *heap_base = _image_end;
    uint32 start = (reinterpret_cast<uint32>(heap_base) + 3) & ~3u;
    heap_base = reinterpret_cast<char *>(start + nbytes);
    return reinterpret_cast<void *>(start);
}

// The core's clock stops at the idle request and runs again when an interrupt arrives.
void sleep(void) {
    CLKCON |= CLKCON_IDLE;
    CLKCON &= ~CLKCON_IDLE;
}

extern "C" void fatalerror(uint8 code, const char *msg, uint32 addr) {
    uart0_puts("\n\n*** ERROR FATAL: ");
    uart0_puts(msg);
    uart0_puts("\n*** DIRECCION: 0x");
    uart0_puthex(addr);
    PCONB = 0x14f;  // PB9 and PB10 (the LEDs) outputs, the rest as at start-up
    for (;;) {
        segs_putchar(code);
        PDATB = 0x000;  // both LEDs on
        fatal_blink_wait();
        SEGS = SEGS_OFF;
        PDATB = 0x600;  // both LEDs off
        fatal_blink_wait();
    }
}
