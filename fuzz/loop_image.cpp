/*
 * Turns a string of bytes into a small ARM firmware image made of loops, together with the times
 * of its inputs, saves and pauses and a description in words. Decisions are drawn from the bytes
 * in order, so adding, dropping or moving a draw changes what later bytes mean. make() lays out a
 * first branch, the two interrupt handlers and main, which sets up devices, fills the work
 * registers, runs one to four loops and ends. The pieces share a register convention: loop bodies
 * write r0 to r5 only, so limits, counts and base addresses survive them.
 */
#include "loop_image.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <random>

#include "arm_code.h"
#include "core/address_map.h"
#include "core/hex.h"
#include "cpu/psr.h"
#include "monitor/monitor_layout.h"

namespace tarvo::loops {

namespace {

using namespace arm;

// ---- Choices --------------------------------------------------------------------------------------

class Choices {
public:
    // Keeps a view of the bytes, not a copy, so they must outlive this object.
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // 0..n-1; 0 once the bytes are used up.
    u32 below(u32 n) {
        // Takes no byte when there is nothing to choose, and makes below(0) a valid call that
        // returns 0.
        if (n <= 1)
            return 0;
        // The number of bytes taken depends on n alone: one up to 256, two up to 65536, four above
        // that. With n = 10 a byte of 27 gives 7.
        u32 v = next();
        if (n > 256)
            v |= next() << 8;
        if (n > 65536)
            v |= next() << 16 | next() << 24;
        return v % n;
    }
    // Both ends are included: between(1, 4) is 1 + below(4), so 1 to 4, and it is `low` once the
    // bytes are used up.
    u32 between(u32 low, u32 high) { return low + below(high - low + 1); }
    // True about once in n; never once the bytes are used up.
    bool one_in(u32 n) { return below(n) == 1 % n; }
    template <class T, std::size_t N>
    T pick(const T (&items)[N]) {
        // The first item is what an exhausted input gets, so the order of a list sets its default.
        return items[below(N)];
    }

private:
    // Yields zeros past the end instead of failing, which is why an input of any length, even an
    // empty one, makes a whole image.
    u32 next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// ---- The data page ---------------------------------------------------------------------------------------

constexpr u32 kTicks = 0x00;                       // the interrupt handler's count
// Seven words, chosen as kCounters + 4 * below(7); the last, 0x1c, ends just below the saved
// return address.
constexpr u32 kCounters = 0x04;                    // the delays' count words, 0x04..0x1c
// Kept in memory because wait_idle() uses lr as a scratch register; ending() loads it back before
// main returns.
constexpr u32 kSavedLr = 0x20;                     // main's return address
// The stores in loop bodies start at this offset, so they cannot overwrite the interrupt count,
// the delay counts or the saved return address below it.
constexpr u32 kRandom = 0x40;                      // random words from here to the end of the page
// Lies inside the random words, so a body's own stores can land here as well as the DMA's.
constexpr u32 kAudio = 0x800, kAudioSize = 0x400;  // where the receive DMA writes, when it runs
// Every offset in the page fits the 12-bit immediate of a word or byte load, so r8 alone reaches
// all of it.
constexpr u32 kDataSize = 0x1000;

// What the work registers hold between loops: r0..r5 the loop bodies' own, r6 a limit, r7 an
// outer loop's count, r8 the data page, r9 and r10 device registers, r11 a word of ROM, r12 the
// loop's count or polled value.
constexpr u32 kDevicesRead[] = {
    map::INTPND,  map::INTMSK,   map::TCNTO0, map::TCNTO1,    map::TCNTO4,      map::TCNTB0,  map::TCON,
    map::UFSTAT0, map::UTRSTAT0, map::URXH0,  map::PDATG,     map::BDISRC0,     map::BDIDES0, map::IISMOD,
    map::IISPSR,  map::BCDSEC,   map::TICNT,  map::I_ISPR,    map::LCDCON1,     map::WTCNT,   map::CLKCON,
    map::BDCCNT0, map::IISFCON,  map::PDATC,  map::EXTINTPND, map::kKeypadBase,
};
// Device registers in which delay() may keep its count instead of RAM. It compares the value it
// reads back, so what the register does with a write decides how the loop goes.
constexpr u32 kDevicesCounted[] = {map::INTMSK, map::TCNTB2, map::TCMPB2, map::IISPSR, map::BDIDES1, map::UBRDIV1};
// Matches exact register addresses; an address that map::kRegisters does not list is reported as
// the keypad, which suits kKeypadBase in the list above.
constexpr const char *device_name(u32 address) {
    for (const auto &reg : map::kRegisters)
        if (reg.address == address)
            return reg.name;
    return "the keypad";
}

// ---- The generator ----------------------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(Choices &c) : c_(c) {}
    LoopImage make();

private:
    // ARM bodies: `idempotent` keeps every pass the same pass (sources never written in it).
    void body(unsigned length, bool idempotent);
    // Returns exactly one instruction word. `left` is how many more follow in the same body, and
    // bounds how far a forward branch may go.
    u32 body_instruction(bool idempotent, unsigned left);
    // The idempotent set leaves out r3 to r5, which are the only registers an idempotent body
    // writes, so no instruction reads a result of the pass before.
    u32 source(bool idempotent) {
        return idempotent ? c_.pick({r0, r1, r2, r6, r12}) : c_.pick({r0, r1, r2, r3, r4, r5, r6, r12});
    }
    // Neither set holds r6 to r12: a body that wrote one of those could destroy the loop's limit,
    // its count or a base address.
    u32 destination(bool idempotent) { return idempotent ? c_.pick({r3, r4, r5}) : c_.pick({r0, r1, r2, r3, r4, r5}); }
    // below(14) covers the real conditions 0 to 13. Three draws in four are unconditional, and so
    // is each one after the input runs out.
    u32 condition() { return c_.one_in(4) ? c_.below(14) : kAl; }
    u32 data_processing(bool idempotent);
    u32 multiply(bool idempotent);
    u32 load(bool idempotent);

    void interrupts();
    void handler(bool uart_receive);
    void fast_handler();
    Time input_moment(const LoopImage &image);
    void uart_input(LoopImage &image);
    void presses(LoopImage &image);
    void loop(bool nested);
    void maybe_cross_page();
    void wait_for_ticks();
    void wait_idle();
    void poll_device();
    void poll_ram();
    void write_registers(std::span<const std::pair<u32, u32>> writes);
    void audio_into_ram();
    void panel_on_data();
    void delay();
    void counter();
    void nested();
    void self_modifying();
    void thumb_loop();
    void thumb_body(unsigned length);
    void forever();
    void ending();
    void say(const std::string &text) { text_ += text; }

    // Held by reference: the Choices object must outlive the generator, and its position moves on
    // with each draw.
    Choices &c_;
    Code code_{kCode};
    std::string text_;
    bool semihosting_ = false;
    // Set once a loop without an exit is emitted, so that make() adds no further loops behind it.
    bool forever_ = false;
    bool uart_receive_ = false;
    // Addresses of the handlers, recorded by make() as it emits them and written to the monitor's
    // slots by interrupts(); they must be known before that call.
    u32 irq_handler_ = 0, fiq_handler_ = 0;
    u32 unmasked_ =
        psr::kSvc | psr::kF;  // the status word of a loop with interrupts on: IRQ, and FIQ when a source has it
};

// Draws the operation, condition, flags bit, registers and operand form in separate statements,
// which fixes the order in which bytes are used. The result never names pc or a register the loops
// rely on as its destination.
u32 Generator::data_processing(bool idempotent) {
    u32 op = c_.below(16), cond = condition();
    // A compare without the S bit encodes a different instruction, so S is forced for tst, teq,
    // cmp and cmn. Their destination field must be zero, as must the first-operand field of mov
    // and mvn.
    bool s = is_compare(op) || c_.one_in(2);
    u32 rd = is_compare(op) ? 0 : destination(idempotent);
    u32 rn = op == Mov || op == Mvn ? 0 : source(idempotent);
    u32 form = c_.below(3), rm = source(idempotent), type = c_.below(4);
    if (form == 0) {
        // Drawn before the call because C++ leaves the order of argument evaluation open; two
        // draws in one argument list could swap between compilers and give another image for the
        // same bytes.
        u32 imm8 = c_.below(256);
        return dp_imm(cond, op, s, rd, rn, imm8, c_.below(16));
    }
    if (form == 1)
        return dp_shift(cond, op, s, rd, rn, rm, type, c_.below(32));
    return dp_shift_reg(cond, op, s, rd, rn, rm, type, source(idempotent));
}

// Makes mul or mla for kinds 0 and 1, and a long multiply for 2 to 5. Idempotent bodies stop at
// kind 3, since umlal and smlal add to their own destinations and would give a new result on each
// pass.
u32 Generator::multiply(bool idempotent) {
    u32 cond = condition(), s = c_.below(2), rs = source(idempotent);
    u32 kind = c_.below(idempotent ? 4 : 6);
    u32 rd = destination(idempotent), rm = source(idempotent), rn = source(idempotent);
    // The ARMv4 multiply does not allow its destination to be the same register as rm, so rm moves
    // to r0, or to r1 when the destination is r0.
    if (rm == rd)
        rm = rd == r0 ? r1 : r0;
    // The kind doubles as the accumulate bit, bit 21. The destination of a multiply sits in bits
    // 16 to 19, not in bits 12 to 15 as in data processing.
    if (kind < 2)  // mul, mla
        return cond << 28 | kind << 21 | s << 20 | rd << 16 | (kind ? rn : 0) << 12 | rs << 8 | 0x90 | rm;
    // The high and low halves must differ from each other and from rm. With hi = r2, lo is r3; if
    // rm is r3 too, the clash is resolved by the fixed set r4, r5 and r0.
    u32 hi = rd, lo = hi == r5 ? r3 : hi + 1;  // two distinct destinations, neither rm
    if (idempotent)
        hi = r3, lo = r4;
    else if (lo == rm || hi == rm)
        hi = r4, lo = r5, rm = r0;
    // Bit 1 of an entry selects signed and bit 0 accumulate. Kind 4 takes 0x5, so bit 21 is set
    // and bit 22 clear, which is umlal.
    u32 sign_accumulate[] = {0x4, 0x6, 0x5, 0x7};  // umull smull umlal smlal as U and A bits
    u32 ua = sign_accumulate[kind - 2];
    return cond << 28 | 0x00800090 | (ua >> 1 & 1) << 22 | (ua & 1) << 21 | s << 20 | hi << 16 | lo << 12 | rs << 8 |
           rm;
}

// Reads the data page, ROM near r11, or the device register that r9 or r10 points to. Device reads
// are always whole words at offset 0; the other two places get words, bytes, halfwords or signed
// loads.
u32 Generator::load(bool idempotent) {
    u32 rd = destination(idempotent), cond = condition();
    u32 place = c_.below(4), size = c_.below(5), half = c_.between(1, 3);
    if (place >= 2)  // a device register
        return mem(true, false, rd, place == 2 ? r9 : r10, 0, cond);
    u32 base = place == 0 ? r8 : r11;
    u32 span = place == 0 ? kDataSize : 0x100;
    if (size == 0)
        return mem(true, false, rd, base, static_cast<int>(c_.below(span / 4) * 4), cond);
    if (size == 1)
        return mem(true, true, rd, base, static_cast<int>(c_.below(span)), cond);
    // Halfword and signed loads have only an 8-bit offset, so they reach the first 256 bytes, up
    // to offset 254.
    return mem_half(true, half, rd, base, c_.below(128) * 2, cond);
}

// Out of 16 draws, six make data processing, two a multiply and four a load; the rest are one each
// of ldm, mrs, a forward branch and a store. Each case must return a single word, because the
// branch counts its distance in instructions.
u32 Generator::body_instruction(bool idempotent, unsigned left) {
    switch (c_.below(16)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return data_processing(idempotent);
    case 6:
    case 7:
        return multiply(idempotent);
    case 8:
    case 9:
    case 10:
    case 11:
        return load(idempotent);
    case 12: {  // ldm from the data page or ROM, any direction, no write-back
        u32 list = 0;
        for (u32 r : {r0, r1, r2, r3, r4, r5})
            if ((!idempotent || r >= r3) && c_.one_in(2))
                list |= 1u << r;
        // An empty register list is not a valid ldm, so one destination is put in.
        if (!list)
            list = 1u << destination(idempotent);
        // The two bits drawn are P and U, which give the four addressing directions. The downward
        // ones read words just below the base address.
        u32 pu = c_.below(4), base = c_.one_in(3) ? r11 : r8, cond = condition();
        return cond << 28 | 0x08100000 | pu << 23 | base << 16 | list;
    }
    case 13: {  // mrs rd, cpsr
        u32 cond = condition();
        return cond << 28 | 0x010f0000 | destination(idempotent) << 12;
    }
    case 14:
        // The branch field counts words from two instructions ahead, so skipping n instructions
        // needs n - 1. With left = 3 the field is at most 2, which lands just behind the body on
        // the loop's own code.
        if (left > 0) {  // a forward branch over some of what is left of the body
            u32 cond = condition();
            return cond << 28 | 0x0a000000 | (c_.between(1, left) - 1);
        }
        return data_processing(idempotent);
    default: {
        // A store could change what the next pass loads, so an idempotent body gets a load in its
        // place.
        if (idempotent)
            return load(idempotent);
        u32 size = c_.below(3), rd = source(false);  // a store to the random words
        if (size == 0)
            return str(rd, r8, static_cast<int>(kRandom + 4 * c_.below((kDataSize - kRandom) / 4)));
        if (size == 1)
            return mem(false, true, rd, r8, static_cast<int>(kRandom + c_.below(kDataSize - kRandom)));
        // 96 halfwords above kRandom end at offset 0xfe, the last that fits the 8-bit offset of
        // this encoding.
        return mem_half(false, 1, rd, r8, kRandom + 2 * c_.below(96));
    }
    }
}

// Passes down the number of instructions still to come, so a body of 4 calls with 3, 2, 1 and 0
// and no branch inside it can leave by more than its end. A length of 0 emits nothing.
void Generator::body(unsigned length, bool idempotent) {
    for (unsigned k = 0; k < length; ++k)
        code_.arm(body_instruction(idempotent, length - k - 1));
}

// ---- Interrupts ------------------------------------------------------------------------------------------

// The handler counts interrupts in the data page and sends a letter naming the count register
// r12 of the code it interrupted, so the console shows where each interrupt landed. It clears
// the buttons' pending bits first, as their shared source needs; with the UART's receive
// interrupt on it takes a byte from the receiver too.
void Generator::handler(bool uart_receive) {
    // The handler works in r0 to r3 only, the registers saved here. r12 is left untouched since
    // its interrupted value is what the letter reports.
    code_.arm(0xe92d000f);  // stmfd sp!, {r0-r3}
    if (uart_receive) {
        code_.constant(r0, map::URXH0);
        code_.arm(mem(true, true, r1, r0, 0));
    }
    code_.constant(r0, map::EXTINTPND);
    code_.arm(dp_imm(kAl, Mov, false, r1, 0, 0xf));
    code_.arm(str(r1, r0));
    code_.constant(r0, map::kIntcBase);
    // Reads which source is being served and writes the same bit back to clear it, so one handler
    // serves all the IRQ sources.
    code_.arm(ldr(r1, r0, 0x20));  // I_ISPR
    code_.arm(str(r1, r0, 0x24));  // I_ISPC
    code_.constant(r2, kData);
    code_.arm(ldr(r3, r2, kTicks));
    code_.arm(dp_imm(kAl, Add, false, r3, r3, 1));
    code_.arm(str(r3, r2, kTicks));
    // The low four bits become a letter from a to p: r12 = 18 gives 2, so `c`.
    code_.arm(dp_imm(kAl, And, false, r3, r12, 15));
    code_.arm(dp_imm(kAl, Add, false, r3, r3, 'a'));
    code_.constant(r0, map::UTXH0);
    code_.arm(mem(false, true, r3, r0, 0));
    code_.arm(0xe8bd000f);  // ldmfd sp!, {r0-r3}
    code_.arm(kReturnFromIrq);
}

// The FIQ handler, on FIQ mode's own r8..r12: counts like the IRQ handler and sends a `!`.
void Generator::fast_handler() {
    // FIQ mode has its own r8 to r12, so nothing needs saving. For the same reason the interrupted
    // r12 is out of sight here, and a fixed character is sent.
    code_.constant(r8, map::kIntcBase);
    code_.arm(ldr(r9, r8, 0x3c));  // F_ISPR
    code_.arm(str(r9, r8, 0x40));  // F_ISPC
    code_.constant(r10, kData);
    code_.arm(ldr(r11, r10, kTicks));
    code_.arm(dp_imm(kAl, Add, false, r11, r11, 1));
    code_.arm(str(r11, r10, kTicks));
    code_.constant(r8, map::UTXH0);
    code_.arm(dp_imm(kAl, Mov, false, r9, 0, '!'));
    code_.arm(mem(false, true, r9, r8, 0));
    code_.arm(kReturnFromIrq);
}

// Emits the writes in the order of the list, so a register that starts a device belongs at the
// end. The emitted code overwrites r0 and r1; make() fills those only after the devices are set
// up.
void Generator::write_registers(std::span<const std::pair<u32, u32>> writes) {
    for (auto [address, value] : writes) {
        code_.constant(r0, address);
        code_.constant(r1, value);
        code_.arm(str(r1, r0));
    }
}

// The IIS receiving and the bridge DMA moving its halfwords into the data page, with no end
// interrupt: the frames come in batches unless something reads the IIS or the DMA.
void Generator::audio_into_ram() {
    const std::pair<u32, u32> writes[] = {
        {map::IISPSR, 0x77},
        {map::IISMOD, 0x49},
        {map::IISFCON, 0x500},
        {map::BDISRC0, 0x71d18010},
        {map::BDIDES0, 0x90000000 | (kData + kAudio)},
        {map::BDICNT0, 0x44000000 | 0x100000 | kAudioSize},
        {map::IISCON, 0x13},
    };
    write_registers(writes);
    say("audio received into RAM; ");
}

// The LCD controller scanning the data page as a 320 x 240 16-grey picture, so the panel shows
// the interrupt count and the counters as they change.
void Generator::panel_on_data() {
    u32 clkval = c_.between(2, 5);
    u32 lineblank = c_.below(16);
    // Two pixels to a byte make 38400 bytes, far more than the data page: its 4096 bytes cover the
    // first 25 lines and part of the next, and the rest shows the RAM behind it.
    constexpr u32 kBuffer = kData, kBytes = 320 * 240 / 2;
    // The size fields hold 320 / 4 - 1 = 79 and 240 - 1 = 239. Addresses are given in halfwords,
    // hence the shifts by one, and a line is 320 * 4 / 16 = 80 halfwords. LCDCON1 is written last,
    // when the picture is fully described.
    const std::pair<u32, u32> writes[] = {
        {map::LCDCON2, lineblank << 21 | 79 << 10 | 239},
        {map::LCDSADDR1, 2u << 27 | (kBuffer >> 22 & 0x3f) << 21 | (kBuffer >> 1 & 0x1fffff)},
        {map::LCDSADDR2, (kBuffer + kBytes) >> 1 & 0x1fffff},
        {map::LCDSADDR3, 80},
        {map::LCDCON1, clkval << 12 | 1u << 5 | 1},
    };
    write_registers(writes);
    say("the panel on the data page, CLKVAL " + std::to_string(clkval) + "; ");
}

// Emits the setup of a random set of interrupt sources, then installs the handlers and opens the
// interrupt controller. `sources` gathers one controller bit for each source chosen; the slots,
// the FIQ choice and the mask all come from it, so a new source must set its bit there.
void Generator::interrupts() {
    u32 sources = uart_receive_ ? 1u << 7 : 0;
    u32 tcfg0 = 0, tcfg1 = 0, tcon_update = 0, tcon_start = 0;
    const u32 start_bit[] = {0, 8, 12, 16, 20, 24}, reload_bit[] = {3, 11, 15, 19, 23, 26};
    for (u32 n = 0; n < 6; ++n) {
        if (!c_.one_in(3))
            continue;
        // Two timers share each prescaler and their values are ORed together. Each value here is a
        // power of two less one, so the OR is the larger of the two (3 | 7 = 7) and a shared
        // prescaler can lengthen a period but not shorten it.
        u32 prescaler = c_.pick({0u, 1u, 3u, 7u, 15u});
        // Settings 0 to 3 divide by 2, 4, 8 and 16, and setting 4 by 32; timers 4 and 5 draw from
        // the first four only.
        u32 mux = c_.below(n < 4 ? 5 : 4);
        u32 divider = mux == 4 ? 32 : 2u << mux;
        // With prescaler 0 and divider 2 this is 2000 / 2 + 1 = 1001 counts, or 2002 cycles. The
        // bound on the next draw keeps the count within 16 bits, here from 1001 to 16215.
        u32 fewest = 2000 / ((prescaler + 1) * divider) + 1;  // no period under 2000 MCLK cycles
        u32 count = fewest + c_.below(std::min<u32>(65535 - fewest, 15 * fewest + 200));
        bool reload = !c_.one_in(4);
        tcfg0 |= prescaler << (8 * (n / 2));
        tcfg1 |= mux << (4 * n);
        code_.constant(r1, count);
        // Each timer's registers take 12 bytes, with the compare buffer 4 bytes after the count
        // buffer. Timer 5 has no compare buffer, so it is skipped below.
        code_.constant(r0, map::TCNTB0 + 12 * n);
        code_.arm(str(r1, r0));
        if (n < 5)
            code_.arm(str(r1, r0, 4));  // TCMPBn: the output pin is not watched
        // TCON is written twice: first with the manual update bit, one above the start bit, to
        // load the counts, then with that bit clear and the start bit set. Both values carry the
        // reload bit.
        tcon_update |= 1u << (start_bit[n] + 1) | u32{reload} << reload_bit[n];
        tcon_start |= 1u << start_bit[n] | u32{reload} << reload_bit[n];
        // Timer 0 is source 13 and timer 5 is source 8, so the numbers run downwards.
        sources |= 1u << (13 - n);
        say("timer " + std::to_string(n) + ": prescaler " + std::to_string(prescaler) + " mux " + std::to_string(mux) +
            " count " + std::to_string(count) + (reload ? " reloading" : " once") + "; ");
    }
    // Clock settings go in before the update and the start, so no timer runs with an old divider.
    // One base register serves all the writes, as TCFG1 and TCON follow TCFG0 at +4 and +8.
    if (tcon_start) {
        code_.constant(r0, map::TCFG0);
        code_.constant(r1, tcfg0);
        code_.arm(str(r1, r0));
        code_.constant(r1, tcfg1);
        code_.arm(str(r1, r0, 4));
        code_.constant(r1, tcon_update);
        code_.arm(str(r1, r0, 8));
        code_.constant(r1, tcon_start);
        code_.arm(str(r1, r0, 8));
    }
    if (c_.one_in(2)) {
        // Bit 7 turns the tick on and the low bits hold the period less one: 0x82 ticks every
        // 3/128 s.
        u32 ticnt = 0x80 | c_.below(4);
        code_.constant(r0, map::TICNT);
        code_.constant(r1, ticnt);
        code_.arm(str(r1, r0));
        sources |= 1u << 20;
        say("RTC tick every " + std::to_string((ticnt & 0x7f) + 1) + "/128 s; ");
    }
    if (c_.one_in(3)) {  // the keypad's key-down line (EINT1) and the buttons (EINT6, EINT7) on edges
        u32 extint = 0;
        for (u32 n = 0; n < 8; ++n)
            extint |= c_.pick({2u, 4u, 6u}) << (4 * n);
        code_.constant(r0, map::PCONG);
        code_.constant(r1, 0xffff);
        code_.arm(str(r1, r0));
        code_.constant(r0, map::EXTINT);
        code_.constant(r1, extint);
        code_.arm(str(r1, r0));
        sources |= 1u << 24 | 1u << 21;
        say("keys and buttons interrupt, EXTINT " + hex(extint) + "; ");
    }
    bool vectored = c_.one_in(2);
    // The lowest source bit becomes the FIQ: with sources 7 and 13 on, it is 7. The value 32 means
    // that no source does.
    u32 fast_source = sources && c_.one_in(4) ? static_cast<u32>(std::countr_zero(sources)) : 32;
    code_.constant(r0, irq_handler_);
    code_.constant(r1, MON_SLOTS);
    // The IRQ handler goes both into the general IRQ slot and into the slot of each source in use,
    // so it is reached in vectored and in non-vectored mode.
    code_.arm(str(r0, r1, 0x18));
    for (u32 bit = 0; bit < 26; ++bit)
        if (sources >> bit & 1)
            code_.arm(str(r0, r1, static_cast<int>(0x20 + 4 * bit)));
    code_.constant(r0, fiq_handler_);
    code_.arm(str(r0, r1, 0x1c));
    code_.constant(r0, map::kIntcBase);
    if (fast_source < 32) {
        code_.constant(r1, 1u << fast_source);
        code_.arm(str(r1, r0, 0x08));  // INTMOD
        // From here on loops with interrupts on leave the FIQ mask bit clear too; otherwise the
        // chosen source would never be served.
        unmasked_ = psr::kSvc;
        say("source " + std::to_string(fast_source) + " as FIQ; ");
    }
    // A set bit masks a source, and bit 26 masks them all. With timer 0 alone, source 13, the
    // value is 0x03ffdfff.
    code_.constant(r1, 0x07ffffff & ~(1u << 26 | sources));
    code_.arm(str(r1, r0, 0x0c));  // INTMSK
    // Bit 2 selects non-vectored mode. Bit 0 holds FIQ off, so it is cleared when a source uses
    // FIQ. This write comes last, after the handlers, modes and mask are in place.
    code_.arm(dp_imm(kAl, Mov, false, r1, 0, (vectored ? 0x1 : 0x5) & (fast_source < 32 ? ~1u : ~0u)));
    code_.arm(str(r1, r0, 0x00));  // INTCON
    say(vectored ? "vectored; " : "non-vectored; ");
}

// ---- Loops ---------------------------------------------------------------------------------------------------

// The loop about to be made starts a few instructions before a page of decoded code ends.
void Generator::maybe_cross_page() {
    if (!c_.one_in(4))
        return;
    // The 28 bytes are the longest run-up, six instructions, plus the branch that skip_to() emits,
    // so the target is always past that branch. From 0xfe4 the page end is 0x1000 and the earliest
    // start 0xfe8; from 0xff0 the page after is used. Callers must take the loop's head address
    // after this call.
    u32 page_end = (code_.here() + 28 + 0xfff) & ~0xfffu;
    code_.skip_to(page_end - 4 * c_.between(1, 6));
    say("across a page: ");
}

// Puts the present interrupt count plus `more` in r6 and loops until the count in memory gets
// there. With interrupts masked the count stands still, and the loop has no other way out.
void Generator::wait_for_ticks() {
    u32 more = c_.between(1, 6);
    u32 length = c_.below(6);
    bool idempotent = !c_.one_in(4);
    code_.arm(ldr(r6, r8, kTicks));
    code_.arm(dp_imm(kAl, Add, false, r6, r6, more));
    maybe_cross_page();
    u32 head = code_.here();
    body(length, idempotent);
    code_.arm(ldr(r12, r8, kTicks));
    code_.arm(dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0));
    // The unsigned-lower test ends at the target or beyond it, while the not-equal test ends only
    // if a pass reads exactly the target.
    u32 cond = c_.one_in(3) ? kNe : kCc;
    code_.arm(branch(cond, code_.here(), head));
    say("wait for " + std::to_string(more) + " interrupts (body " + std::to_string(length) + ")");
}

void Generator::poll_device() {
    u32 device = c_.pick(kDevicesRead);
    u32 length = c_.below(6);
    bool idempotent = !c_.one_in(4);
    // r9 stays on this device afterwards, so loads through r9 in later bodies read it too.
    code_.constant(r9, device);
    code_.arm(ldr(r6, r9));
    maybe_cross_page();
    u32 head = code_.here();
    body(length, idempotent);
    code_.arm(ldr(r12, r9));
    if (c_.one_in(2)) {
        code_.arm(dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0));
        code_.arm(branch(kEq, code_.here(), head));
        say(std::string("poll ") + device_name(device) + " until it changes (body " + std::to_string(length) + ")");
    } else {
        // For bit 5 the immediate is 2 and the rotate field (32 - 5 + 1) / 2 = 14, a rotation
        // right by 28 bits, which gives 1 << 5. Odd bits need the 2 because only even rotations
        // can be encoded.
        u32 bit = c_.below(32);
        // tst r12, #1 << bit: 1 or 2 rotated right by an even amount reaches every bit
        code_.arm(dp_imm(kAl, Tst, true, 0, r12, bit % 2 ? 2 : 1, (32 - bit + bit % 2) / 2 % 16));
        // With `eq` the loop runs while the bit is clear, with `ne` while it is set, so it may end
        // after one pass.
        u32 cond = c_.one_in(2) ? kEq : kNe;
        code_.arm(branch(cond, code_.here(), head));
        say(std::string("poll bit ") + std::to_string(bit) + " of " + device_name(device) + " (body " +
            std::to_string(length) + ")");
    }
}

// Polls a word of the data page until it changes: the interrupt count, or where the receive DMA
// writes.
void Generator::poll_ram() {
    // At an offset in the audio area, a body that is not idempotent can store to the polled word
    // itself and so end the loop without the DMA.
    u32 offset = c_.one_in(2) ? kTicks : kAudio + 4 * c_.below(kAudioSize / 4);
    u32 length = c_.below(6);
    bool idempotent = !c_.one_in(4);
    code_.arm(ldr(r6, r8, static_cast<int>(offset)));
    maybe_cross_page();
    u32 head = code_.here();
    body(length, idempotent);
    code_.arm(ldr(r12, r8, static_cast<int>(offset)));
    code_.arm(dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0));
    code_.arm(branch(kEq, code_.here(), head));
    say("poll RAM at +" + hex(offset, 3) + " until it changes (body " + std::to_string(length) + ")");
}

// A software delay's exact shape, its count in the data page or in a device register.
void Generator::delay() {
    bool in_device = c_.one_in(4);
    u32 base = in_device ? r9 : r8;
    u32 offset = in_device ? 0 : kCounters + 4 * c_.below(7);
    if (in_device)
        code_.constant(r9, c_.pick(kDevicesCounted));
    static const char *const kShapes[] = {"down to", "down below", "up to", "up to at least"};
    u32 shape = c_.below(4);
    // One in four delays is very short, from 0 to 7 passes. With 0 passes and a not-equal test the
    // count starts at the limit and steps off it, so it would have to wrap round all 32 bits to
    // end.
    u32 passes = c_.below(4) == 0 ? c_.below(8) : c_.below(3000);
    bool down = shape < 2;
    u32 branch_cond = shape == 1 ? kCs : shape == 3 ? kCc : kNe;
    if (c_.one_in(8))
        branch_cond = c_.pick({kNe, kCs, kCc});  // a shape that need not end
    bool limit_in_register = c_.one_in(2);
    u32 imm8 = c_.below(256);
    u32 rot = c_.one_in(3) ? c_.pick({14u, 12u, 11u}) : 0;
    // Works out the value that the cmp instruction will compare with: imm8 = 5 and rot = 12 rotate
    // right by 24 bits, which gives 5 << 8 = 1280. Both must agree, or the start below would not
    // fit the loop.
    u32 limit = limit_in_register ? c_.below(1u << 20) : std::rotr(imm8, static_cast<int>(2 * rot));
    // Counting up starts at limit - passes, which must not fall below zero.
    if (!down)
        passes = std::min(passes, limit);
    // Counting down to 1280 in 100 passes starts at 1380. The `down below` shape goes on while the
    // count is at or above the limit, so it takes one more pass; with a limit of 0 that test
    // always holds.
    u32 start = down ? limit + passes : limit - passes;
    if (limit_in_register)
        code_.constant(r6, limit);
    code_.constant(r12, start);
    code_.arm(str(r12, base, static_cast<int>(offset)));
    maybe_cross_page();
    u32 head = code_.here();
    code_.arm(ldr(r12, base, static_cast<int>(offset)));
    code_.arm(dp_imm(kAl, down ? Sub : Add, false, r12, r12, 1));
    code_.arm(str(r12, base, static_cast<int>(offset)));
    // The count is loaded again after the store so that the test uses what memory or the device
    // now holds.
    code_.arm(ldr(r12, base, static_cast<int>(offset)));
    code_.arm(limit_in_register ? dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0)
                                : dp_imm(kAl, Cmp, true, 0, r12, imm8, rot));
    // The extra instruction sits between the compare and the branch, so if it sets the flags it
    // changes when the loop ends.
    bool extra = c_.one_in(6);
    if (extra)
        code_.arm(body_instruction(true, 0));
    code_.arm(branch(branch_cond, code_.here(), head));
    say(std::string("delay ") + kShapes[shape] + (limit_in_register ? " r6 = " : " #") + std::to_string(limit) +
        " from " + std::to_string(start) + (in_device ? " in a device register" : " in RAM") +
        (extra ? " with one more instruction" : ""));
}

void Generator::counter() {
    u32 passes = c_.between(1, 400);
    u32 length = c_.between(1, 8);
    // Counts r12 down to zero, or else up from zero to a limit. Bodies may read r12 and r6 but
    // never write them, so the number of passes is exact in both forms.
    if (c_.one_in(2)) {
        code_.constant(r12, passes);
        maybe_cross_page();
        u32 head = code_.here();
        body(length, false);
        code_.arm(dp_imm(kAl, Sub, true, r12, r12, 1));
        code_.arm(branch(kNe, code_.here(), head));
        say("count " + std::to_string(passes) + " down (body " + std::to_string(length) + ")");
        return;
    }
    bool in_register = c_.one_in(2);
    code_.arm(dp_imm(kAl, Mov, false, r12, 0, 0));
    if (in_register)
        code_.constant(r6, passes);
    else
        passes = std::min<u32>(passes, 255);
    maybe_cross_page();
    u32 head = code_.here();
    body(length, false);
    code_.arm(dp_imm(kAl, Add, false, r12, r12, 1));
    code_.arm(in_register ? dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0) : dp_imm(kAl, Cmp, true, 0, r12, passes));
    // The count starts below the limit and rises by one, so all three conditions end after the
    // same number of passes.
    u32 cond = c_.pick({kNe, kCc, 0xbu /* lt */});
    code_.arm(branch(cond, code_.here(), head));
    say("count " + std::to_string(passes) + " up (body " + std::to_string(length) + ")");
}

// Sleeps in IDLE mode (CLKCON bit 2) until an interrupt, until a number of them have come.
void Generator::wait_idle() {
    u32 more = c_.between(1, 4);
    u32 length = c_.below(4);
    code_.arm(ldr(r6, r8, kTicks));
    code_.arm(dp_imm(kAl, Add, false, r6, r6, more));
    maybe_cross_page();
    u32 head = code_.here();
    body(length, false);
    // lr serves as the address register because r0 to r12 all have a use by now; main's return
    // address is safe in the data page.
    code_.constant(lr, map::CLKCON);
    code_.arm(ldr(r12, lr));
    code_.arm(dp_imm(kAl, Orr, false, r12, r12, 4));
    code_.arm(str(r12, lr));
    code_.arm(ldr(r12, r8, kTicks));
    code_.arm(dp_shift(kAl, Cmp, true, 0, r12, r6, 0, 0));
    code_.arm(branch(kCc, code_.here(), head));
    say("sleep until " + std::to_string(more) + " interrupts (body " + std::to_string(length) + ")");
}

void Generator::nested() {
    u32 outer = c_.between(1, 8);
    code_.arm(dp_imm(kAl, Mov, false, r7, 0, outer));
    u32 head = code_.here();
    say(std::to_string(outer) + " times { ");
    // The inner loop picks from a shorter list without nested, Thumb and endless loops. A Thumb
    // loop counts in r7, which holds the outer count here, and a second level of nesting would
    // overwrite it as well.
    loop(true);
    say(" }");
    code_.arm(dp_imm(kAl, Sub, true, r7, r7, 1));
    code_.arm(branch(kNe, code_.here(), head));
}

// A loop that writes its count's low byte into the immediate of one of its own instructions,
// one it runs later in the same pass or one it ran earlier (seen again in the next pass).
void Generator::self_modifying() {
    u32 passes = c_.between(1, 255);
    u32 before = c_.between(2, 4);
    u32 after = c_.below(4);
    bool earlier = c_.one_in(2);
    u32 op = c_.pick({Add, Eor, Sub, Orr, Bic});
    u32 rd = destination(false), rn = source(false), imm8 = c_.below(256);
    // The immediate is the lowest byte of the word, and in little-endian memory that byte is at
    // the instruction's own address, so a single strb there changes only the immediate.
    u32 target_word = dp_imm(kAl, op, false, rd, rn, imm8, c_.below(16));
    code_.constant(r12, passes);
    maybe_cross_page();
    u32 head = code_.here();
    u32 target = 0, store = 0;
    if (earlier) {
        target = code_.here();
        code_.arm(target_word);
        body(before, false);
        store = code_.here();
        // Holds the place of the store, which is encoded once the target's address is known; it
        // must remain exactly one word. Forward branches stop at the end of their own body, so
        // none can jump over the store or the target.
        code_.arm(0);
        body(after, false);
    } else {
        store = code_.here();
        code_.arm(0);
        body(before, false);
        target = code_.here();
        code_.arm(target_word);
        body(after, false);
    }
    // pc reads as the instruction's address plus 8. With two instructions between them, a later
    // target is 12 bytes after the store and gets offset 4, and an earlier one is 12 bytes before
    // it and gets -20.
    code_.patch(store, mem(false, true, r12, pc, static_cast<int>(target) - static_cast<int>(store + 8)));
    code_.arm(dp_imm(kAl, Sub, true, r12, r12, 1));
    code_.arm(branch(kNe, code_.here(), head));
    say("rewrite " + std::string(earlier ? "an earlier" : "a later") + " instruction, " + std::to_string(passes) +
        " passes");
}

// The Thumb counterpart of body(). Each instruction uses seven bytes of input whatever its kind.
// r2 is never a destination since it may hold the loop's limit, and r4 to r7 are left alone as
// bases and count.
void Generator::thumb_body(unsigned length) {
    const u16 loads[] = {kTLdr, kTLdrb, kTLdrh};
    for (unsigned k = 0; k < length; ++k) {
        unsigned left = length - k - 1;
        // Every choice an instruction needs, made in one order: rd one the loop may change
        // (r0, r1, r3), rs and rn any of r0..r3.
        u32 kind = c_.below(10), op = c_.below(16), rd = c_.pick({r0, r1, r3}), rs = c_.below(4), rn = c_.below(4);
        u32 imm = c_.below(256), base = c_.pick({r4, r5, r6});
        switch (kind) {
        case 0:
            code_.thumb(static_cast<u16>(op % 3 << 11 | (imm & 31) << 6 | rs << 3 | rd));
            break;
        case 1:
            code_.thumb(static_cast<u16>(0x1800 | op % 4 << 9 | rn << 6 | rs << 3 | rd));
            break;
        case 2:
            code_.thumb(t_imm8(op % 4, rd, imm));
            break;
        case 5:  // a load: r4 the data page, r5 its random words, r6 a device register
            // A device is read only as a whole word at offset 0; the other two bases take any size
            // and offset.
            code_.thumb(base == r6 ? t_mem(kTLdr, rd, r6, 0) : t_mem(loads[op % 3], rd, base, imm));
            break;
        case 6:
            // Stores go through r5 only, above the counts and the saved return address. `op` picks
            // the size: odd a word, 2 more than a multiple of four a byte, a multiple of four a
            // halfword.
            code_.thumb(t_mem(op % 2 ? kTStr : op % 4 ? kTStrb : kTStrh, rs, r5, imm));
            break;
        case 7:
            if (left > 0) {
                // The field is imm % left and skips one instruction more than its value, as pc is
                // two halfwords ahead. The last instruction of a body has nothing to skip and
                // falls through to an ALU operation.
                code_.thumb(static_cast<u16>(0xd000 | op % 14 << 8 | (1 + imm % left - 1)));
                break;
            }
            [[fallthrough]];
        default:
            code_.thumb(t_alu(op, rd, rs));
            break;
        }
    }
}

// Entered by BX with no symbol saying it is Thumb code; left by `bx pc`.
void Generator::thumb_loop() {
    // Shape 0 counts r7 down, shape 1 is a delay with its count in the data page, and shape 2
    // waits for interrupts. All the setup is done in ARM state, before the switch.
    u32 length = c_.below(7);
    u32 shape = c_.below(3);
    code_.constant(r4, kData);
    code_.constant(r5, kData + kRandom);
    code_.arm(mov_reg(r6, r9));
    u32 offset = kCounters + 4 * c_.below(7);
    u32 passes = c_.between(1, 2000);
    u32 limit = c_.below(256);
    // Only the delay may count up. The draw comes first in the expression, so it uses its byte for
    // the other shapes too.
    bool down = !c_.one_in(2) || shape != 1;
    if (!down)
        passes = std::min(passes, limit);
    if (shape == 1) {
        code_.constant(r2, limit);
        code_.constant(r12, down ? limit + passes : limit - passes);
        code_.arm(str(r12, r8, static_cast<int>(offset)));
    } else if (shape == 2) {
        code_.arm(ldr(r2, r8, kTicks));
        code_.arm(dp_imm(kAl, Add, false, r2, r2, c_.between(1, 4)));
    }
    bool limit_in_register = c_.one_in(2);
    // Despite its name this is the condition on which the loop repeats: it is the condition of the
    // branch back to the head.
    u32 exit_cond = down ? c_.pick({kNe, kCs}) : c_.pick({kNe, kCc});
    maybe_cross_page();
    // pc reads 8 bytes ahead, which is the instruction after the bx, and the added 1 sets bit 0,
    // which makes bx enter Thumb state.
    code_.arm(dp_imm(kAl, Add, false, r12, pc, 1));  // the next instruction but one, in Thumb state
    code_.arm(bx(r12));
    // The move takes 8 bits: 300 passes become 44. A multiple of 256 would leave 0, which the
    // first subtraction would wrap round, so it becomes 1.
    if (shape == 0)
        code_.thumb(t_imm8(0, r7, passes & 0xff ? passes & 0xff : 1));
    u32 head = code_.here();
    thumb_body(length);
    switch (shape) {
    case 0:
        code_.thumb(t_imm8(3, r7, 1));  // sub r7, #1
        code_.thumb(t_branch(kNe, code_.here(), head));
        say("Thumb: count down (body " + std::to_string(length) + ")");
        break;
    case 1:
        // Thumb word loads scale their offset by 4, so the byte offset is divided: 0x1c becomes 7.
        code_.thumb(t_mem(kTLdr, r7, r4, offset / 4));
        code_.thumb(t_imm8(down ? 3 : 2, r7, 1));
        code_.thumb(t_mem(kTStr, r7, r4, offset / 4));
        code_.thumb(t_mem(kTLdr, r7, r4, offset / 4));
        code_.thumb(limit_in_register ? t_alu(10, r7, r2) : t_imm8(1, r7, limit));
        code_.thumb(t_branch(exit_cond, code_.here(), head));
        say(std::string("Thumb: delay ") + (down ? "down" : "up") + " to " + std::to_string(limit) + ", " +
            std::to_string(passes) + " passes (body " + std::to_string(length) + ")");
        break;
    default:
        code_.thumb(t_mem(kTLdr, r7, r4, kTicks / 4));
        code_.thumb(t_alu(10, r7, r2));
        code_.thumb(t_branch(kCc, code_.here(), head));
        say("Thumb: wait for interrupts (body " + std::to_string(length) + ")");
        break;
    }
    // `bx pc` goes on in ARM state at its own address plus 4, which must be a multiple of 4. The
    // padding aligns the bx, and the nop behind it fills the halfword that is jumped over.
    if (code_.here() % 4)
        code_.thumb(kTNop);
    code_.thumb(kTBxPc);
    code_.thumb(kTNop);
}

void Generator::forever() {
    u32 length = c_.below(4);
    maybe_cross_page();
    u32 head = code_.here();
    body(length, !c_.one_in(3));
    code_.arm(branch(kAl, code_.here(), head));
    forever_ = true;
    say("forever (body " + std::to_string(length) + ")");
}

// Sets the interrupt masks for the loop, then picks its kind. The status word stays as set here
// until the next loop or the ending changes it. Masked loops hold off FIQ as well as IRQ.
void Generator::loop(bool nested_inside) {
    bool masked = c_.one_in(3);
    code_.arm(msr_control(masked ? psr::kSvc | psr::kMasks : unmasked_));
    if (masked)
        say("masked: ");
    // The kinds from 7 up cannot go inside another loop, so nested() must keep finding them at the
    // end of the list.
    switch (c_.below(nested_inside ? 7 : 10)) {
    case 0:
        wait_for_ticks();
        break;
    case 1:
        delay();
        break;
    case 2:
        poll_device();
        break;
    case 3:
        counter();
        break;
    case 4:
        self_modifying();
        break;
    case 5:
        wait_idle();
        break;
    case 6:
        poll_ram();
        break;
    case 7:
        nested();
        break;
    case 8:
        thumb_loop();
        break;
    default:
        forever();
        break;
    }
}

void Generator::ending() {
    // Sends the low bytes of r0 to r5 to the console before the end, so that results computed in
    // the loops become visible output. Only r12 is overwritten for it.
    code_.constant(r12, map::kUart0Base);
    for (u32 r = r0; r <= r5; ++r)
        code_.arm(mem(false, true, r, r12, 0x20));  // UTXH0
    switch (c_.below(5)) {
    case 0:
        code_.arm(ldr(lr, r8, kSavedLr));
        code_.arm(bx(lr));
        say("; main returns");
        break;
    case 1:
        code_.arm(kUndefined);
        say("; an undefined instruction");
        break;
    case 2:
        // The ARM semihosting exit call: the operation number in r0, the reason in r1 and the SWI
        // number that ARM state uses. The flag set below tells the caller, through LoopImage, that
        // the image needs semihosting.
        code_.arm(dp_imm(kAl, Mov, false, r0, 0, 0x18));
        code_.constant(r1, 0x20026);
        code_.arm(0xef123456);
        semihosting_ = true;
        say("; a semihosting exit");
        break;
    case 3:
        // Stops with interrupts masked, so the handlers no longer run; the default case stops with
        // the masks as the last loop left them.
        code_.arm(msr_control(psr::kSvc | psr::kMasks));
        code_.arm(branch(kAl, code_.here(), code_.here()));
        say("; stopped for good");
        break;
    default:
        code_.arm(branch(kAl, code_.here(), code_.here()));
        say("; b .");
        break;
    }
}

// ---- The image ------------------------------------------------------------------------------------------------

template <typename T>
void append(std::vector<std::uint8_t> &out, const T &value) {
    // Copies the object as it lies in memory, so T must be trivially copyable and the host
    // little-endian to match the header.
    const auto *p = reinterpret_cast<const std::uint8_t *>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Wraps code and data in a minimal ELF file with two load segments and no sections or symbols. The
// entry point is the first word of the code, which make() fills with the branch to main.
std::vector<std::uint8_t> executable(const std::vector<std::uint8_t> &code, const std::vector<std::uint8_t> &data) {
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_entry = kCode;
    eh.e_phoff = sizeof(Elf32_Ehdr);
    eh.e_ehsize = sizeof(Elf32_Ehdr);
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = 2;
    // The headers take 52 + 2 * 32 = 116 bytes, so 1000 bytes of code put the data at offset 1116.
    // The appends below must keep this order: header, program headers, code, data.
    const u32 code_at = sizeof(Elf32_Ehdr) + 2 * sizeof(Elf32_Phdr), data_at = code_at + static_cast<u32>(code.size());
    std::vector<std::uint8_t> out;
    append(out, eh);
    u32 code_size = static_cast<u32>(code.size()), data_size = static_cast<u32>(data.size());
    // The code segment is writable because self_modifying() stores into it.
    append(out, Elf32_Phdr{PT_LOAD, code_at, kCode, kCode, code_size, code_size, PF_R | PF_W | PF_X, 4});
    append(out, Elf32_Phdr{PT_LOAD, data_at, kData, kData, data_size, data_size, PF_R | PF_W, 4});
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A moment in the run for an input from outside: now and then the very moment a state is saved.
Time Generator::input_moment(const LoopImage &image) {
    // Needs the run length and both save times, so make() must set them before it asks for any
    // input.
    if (c_.one_in(5))
        return c_.one_in(2) ? image.save_at : image.save_again_at;
    return c_.below(static_cast<u32>(image.run / kMicrosecond)) * kMicrosecond;
}

// A few short lines of text reach UART0 from outside while the image runs.
void Generator::uart_input(LoopImage &image) {
    for (u32 k = c_.below(4); k > 0; --k) {
        Time at = input_moment(image);
        std::string text(c_.between(1, 12), '\0');
        for (char &ch : text)
            ch = static_cast<char>('A' + c_.below(26));
        image.uart_input.emplace_back(at, text);
        say("; \"" + text + "\" at " + std::to_string(at / kMicrosecond) + " us");
    }
}

// A few keys and buttons go down and come up again while the image runs.
void Generator::presses(LoopImage &image) {
    for (u32 k = c_.below(3); k > 0; --k) {
        auto input = static_cast<Input>(c_.below(kInputCount));
        Time down = input_moment(image);
        // The release may share the moment of the press, or fall after the end of the run.
        Time up = down + c_.below(10000) * kMicrosecond;
        image.presses.emplace_back(down, pressed(input));
        image.presses.emplace_back(up, released(input));
        say("; " + std::string(input_name(input)) + " from " + std::to_string(down / kMicrosecond) + " to " +
            std::to_string(up / kMicrosecond) + " us");
    }
}

LoopImage Generator::make() {
    uart_receive_ = c_.one_in(4);
    // The handlers come first so that their addresses are known when main installs them, which
    // leaves main's own address unknown until later.
    code_.arm(0);  // b main, once main's place is known
    irq_handler_ = code_.here();
    handler(uart_receive_);
    fiq_handler_ = code_.here();
    fast_handler();
    u32 main = code_.here();
    code_.patch(kCode, branch(kAl, kCode, main));
    code_.constant(r8, kData);
    // Must come before the loops, since wait_idle() overwrites lr.
    code_.arm(str(lr, r8, kSavedLr));
    bool fast_clock = c_.one_in(3);
    if (fast_clock) {
        code_.constant(r0, map::PLLCON);
        code_.constant(r1, 0x38021);
        code_.arm(str(r1, r0));
        say("64 MHz; ");
    }
    if (uart_receive_)
        say("UART0 receive interrupt; ");
    interrupts();
    if (c_.one_in(3))
        audio_into_ram();
    if (c_.one_in(3))
        panel_on_data();
    // Comes after the device setup, which uses r0 and r1. The multiplied constant keeps the
    // registers apart when the input is used up: r0 gets 0, r1 0x5a5a5a5a and r2 0xb4b4b4b4.
    for (u32 r = r0; r <= r5; ++r)
        code_.constant(r, c_.below(0xffffffffu) ^ 0x5a5a5a5a * r);
    code_.constant(r9, c_.pick(kDevicesRead));
    code_.constant(r10, c_.pick(kDevicesRead));
    // A word address from 0x40 to 0xffc, the base for reads of ROM.
    code_.constant(r11, 0x40 + c_.below(0x3f0) * 4);
    say("loops: ");
    unsigned loops = c_.between(1, 4);
    for (unsigned k = 0; k < loops && !forever_; ++k) {
        if (k)
            say(", ");
        loop(false);
    }
    ending();

    std::vector<std::uint8_t> data(kDataSize, 0);
    // One drawn seed fills the page, so the input need not hold 4 KiB. The words below kRandom
    // stay zero, so the interrupt count starts from 0.
    std::mt19937 fill(c_.below(0xffffffffu));
    for (u32 k = kRandom; k < kDataSize; ++k)
        data[k] = static_cast<std::uint8_t>(fill());

    LoopImage image;
    image.elf = executable(code_.bytes(), data);
    image.semihosting = semihosting_;
    // A faster clock does more work in each millisecond, so those runs are shorter.
    image.run = (fast_clock ? c_.between(3, 15) : c_.between(8, 45)) * kMillisecond;
    // The added 1 is a single unit of Time, so the first save is never at 0 and falls just off a
    // whole microsecond.
    image.save_at = 1 + c_.below(static_cast<u32>(image.run / kMicrosecond)) * kMicrosecond;
    // Never before the first save. When less than a microsecond of the run is left, below(0) gives
    // 0 and both saves fall at the same moment.
    image.save_again_at =
        image.save_at + c_.below(static_cast<u32>((image.run - image.save_at) / kMicrosecond)) * kMicrosecond;
    image.resume_fast_forward = !c_.one_in(3);
    for (Time &pause : image.pauses)
        pause = c_.below(static_cast<u32>(image.run / kNanosecond)) * kNanosecond;
    // The inputs may fall on a save time, so they are drawn after the saves. Both calls add to
    // text_, so the description is put together last.
    uart_input(image);
    presses(image);
    image.description = text_ + "; run " + std::to_string(image.run / kMillisecond) + " ms, saved at " +
                        std::to_string(image.save_at / kMicrosecond) + " us and again at " +
                        std::to_string(image.save_again_at / kMicrosecond) + " us";
    return image;
}

}  // namespace

// The choices are only read during the call; the image returned owns its data and keeps no link to
// them.
LoopImage make_loop_image(std::span<const std::uint8_t> choices) {
    Choices c(choices);
    return Generator(c).make();
}

}  // namespace tarvo::loops
