/*
 * Builds the emulated board from its CPU, memory and device models, loads firmware into it and
 * runs it on virtual time. The constructor wires the parts, puts the monitor in ROM and resets;
 * loading an ELF then fills RAM and writes the entry address into the monitor's ROM, so that a
 * boot can run the monitor up to the firmware. Runs go through the executor, which calls back here
 * for resets, watched addresses and work at instruction boundaries. Assets must be loaded after
 * the ELF, because they are checked against its segments and added to its identity hash. A reset
 * clears the record of how the firmware ended, but leaves the loaded image in place.
 */
#include "board/board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/address_map.h"
#include "core/digest.h"
#include "core/hex.h"
#include "cpu/firmware_call.h"
#include "cpu/semihosting.h"
#include "devices/bdma.h"
#include "devices/buttons.h"
#include "devices/clock_power.h"
#include "devices/codec.h"
#include "devices/iis.h"
#include "devices/intc.h"
#include "devices/keypad.h"
#include "devices/lcd.h"
#include "devices/leds.h"
#include "devices/memory_controller.h"
#include "devices/panel.h"
#include "devices/ports.h"
#include "devices/rtc.h"
#include "devices/segs.h"
#include "devices/sound_output.h"
#include "devices/system_config.h"
#include "devices/timers.h"
#include "devices/uart.h"
#include "devices/watchdog.h"
#include "formats/assets.h"
#include "monitor/memory_setup.h"
#include "monitor/monitor_layout.h"
#include "monitor/monitor_rom.h"

namespace tarvo {

namespace {

using map::kRamBase, map::kRamSize;
// After the monitor parks, or the firmware ends the run, the board runs on this long for the
// console to send what it holds.
constexpr Time kHaltDrain = 20 * kMillisecond;
// Far longer than any interrupt handler runs: one that has not returned by then never will.
constexpr Time kHandlerHeld = 100 * kMillisecond;
// The interrupt sources no model raises: the ZDMA channels, SIO, IIC and the ADC.
constexpr std::uint32_t kUnmodelledSources = mask_of(IrqSource::Zdma0) | mask_of(IrqSource::Zdma1) |
                                             mask_of(IrqSource::Sio) | mask_of(IrqSource::Iic) |
                                             mask_of(IrqSource::Adc);

}  // namespace

// The callbacks capture `this` and read their members only when called. system_config_ is still
// null while memory_ is being built, so the data abort callback must not run before assemble() has
// set it.
Board::Board()
    : bus_([this] { return scheduler_.now(); }, DeviceLog(log_, "bus")),
      intc_(std::make_unique<InterruptController>(DeviceLog(log_, "interrupt controller"),
                                                  [this] { interrupts_changed(); })),
      memory_(
          bus_, [this] { return system_config_->data_abort_enabled(); }, DeviceLog(log_, "memory")),
      executor_(
          cpu_, memory_, scheduler_, *intc_, [this] { reset_parts(); }, DeviceLog(log_, "CPU")) {
    assemble();
    auto rom = memory_.rom();
    // Copied once here and not on reset, so the entry address and status word later written into
    // this ROM image survive every reset.
    std::memcpy(rom.data(), kMonitorRom, std::min<std::size_t>(kMonitorRomSize, rom.size()));
    executor_.set_park(MON_HALT, kHaltDrain);
    attach_host_services();
    executor_.set_boundary_work([this] { at_boundary_stop(); });
    // Comes last because a reset goes through reset_order_ and uses the memory controller and
    // system configuration that assemble() makes. No listener can be registered yet, so this reset
    // is heard by nobody outside.
    reset();
}

// The parts list: each part, the bus windows it answers (base, size, first offset), and its
// connections. A board reset resets the parts in this order.
void Board::assemble() {
    using namespace map;
    InterruptController &ic = *intc_;
    // The interrupt controller is owned by intc_ and not by parts_, so it is added directly. Being
    // first in the list, it is also the first to be reset.
    add(ic, {{kIntcBase, 0x44}});
    // Made before the UARTs, timers, LCD, IIS and DMA, whose constructor arguments call
    // clock_power_->gate().
    clock_power_ = part<ClockPower>(
        {{kClockPowerBase, 0x10}}, scheduler_, [this] { request_idle(); }, log("clock and power"));
    // One device answering at two places: the second window starts at offset 0x40000, so the
    // device can tell its first register from the first one of the other window, which has offset
    // 0. The callback needs both this part and the memory controller, so it must not fire until
    // both pointers are set.
    system_config_ =
        part<SystemConfig>({{kSysConfigBase, 0x10}, {kBusConfigBase, 0x4, 0x40000}}, [this] { timing_changed(); });
    memory_controller_ = part<MemoryController>({{kMemConBase, 0x34}}, [this] { timing_changed(); });
    ports_ = part<Ports>({{kPortsBase, 0x58}},
                         std::array{ic.line(IrqSource::Eint0), ic.line(IrqSource::Eint1), ic.line(IrqSource::Eint2),
                                    ic.line(IrqSource::Eint3)},
                         ic.line(IrqSource::Eint4567));
    // Both UARTs are given the same Uerr01 line for errors, while their receive and transmit lines
    // are their own.
    uart0_ = part<Uart>(
        {{kUart0Base, 0x30}}, scheduler_, clock_power_->gate(8),
        UartIrqs{ic.line(IrqSource::Urxd0), ic.line(IrqSource::Utxd0), ic.line(IrqSource::Uerr01)},
        [this](std::uint8_t byte) { uart_line_out(0, byte); }, log("UART0"));
    uart1_ = part<Uart>(
        {{kUart1Base, 0x30}}, scheduler_, clock_power_->gate(9),
        UartIrqs{ic.line(IrqSource::Urxd1), ic.line(IrqSource::Utxd1), ic.line(IrqSource::Uerr01)},
        [this](std::uint8_t byte) { uart_line_out(1, byte); }, log("UART1"));
    watchdog_ = part<Watchdog>({{kWatchdogBase, 0x0c}}, scheduler_, *clock_power_, ic.line(IrqSource::Wdt),
                               [this] { request_reset(); });
    // With no window list this picks the other part() overload, which registers the part for reset
    // without attaching it to the bus.
    leds_ = part<Leds>(*ports_);
    segs_ = part<SevenSegment>({{kSegsBase, 0x4}}, log("seven-segment display"));
    timers_ =
        part<Timers>({{kTimersBase, 0x50}}, scheduler_, clock_power_->gate(3),
                     std::array{ic.line(IrqSource::Timer0), ic.line(IrqSource::Timer1), ic.line(IrqSource::Timer2),
                                ic.line(IrqSource::Timer3), ic.line(IrqSource::Timer4), ic.line(IrqSource::Timer5)},
                     log("PWM timers"));
    rtc_ = part<Rtc>({{kRtcBase, 0x50}}, scheduler_, ic.line(IrqSource::Tick), ic.line(IrqSource::Rtc),
                     log("real-time clock"));
    // Made before the LCD controller, which takes a reference to it. The IIS, sound output and
    // codec below are in their order for the same reason.
    panel_ = part<Panel>();
    lcd_ = part<LcdController>({{kLcdBase, 0x48}}, scheduler_, clock_power_->gate(6), memory_.ram(), *panel_,
                               log("LCD controller"));
    iis_ = part<Iis>({{kIisBase, 0x14}}, scheduler_, clock_power_->gate(14), *ports_, log("IIS"));
    sound_ = part<SoundOutput>(*iis_);
    codec_ = part<Codec>(*ports_, *iis_, *sound_, log("UDA1341TS codec"));
    bdma_ = part<Bdma>({{kBdmaBase, 0x40}}, clock_power_->gate(7), memory_.ram(),
                       std::array{ic.line(IrqSource::Bdma0), ic.line(IrqSource::Bdma1)}, *iis_, log("bridge DMA"));
    keypad_ = part<Keypad>({{kKeypadBase, 0x20}}, scheduler_, *ports_, log("keypad"));
    buttons_ = part<Buttons>(scheduler_, *ports_);
    // The peers that talk to each other both ways.
    iis_->connect(*bdma_, *codec_);
}

// Parts on the bus come through here, so a device enters the reset list once however many windows
// it has.
void Board::add(Device &device, std::initializer_list<Window> windows) {
    for (const Window &w : windows)
        bus_.attach(w.base, w.size, device, w.first_offset);
    reset_order_.push_back(&device);
}

// The parts go in the reverse of the order they were made in, each before what it is wired to.
Board::~Board() {
    // A vector's own destructor promises no order for its elements, hence the loop. The interrupt
    // controller, memory and executor are members that outlive this body, so parts can still refer
    // to them while they are destroyed.
    while (!parts_.empty())
        parts_.pop_back();
}

// Devices cancel their own pending events; events of the board's user (input scripts,
// screenshots) stay on the clock. The board's history begins here.
void Board::reset() {
    // The power-on listener is told here and not in reset_parts(), which the executor also calls
    // for resets during a run; those do not start a new history.
    reset_parts();
    if (power_on_listener_)
        power_on_listener_();
}

// The common path of a power-on reset and of the resets the executor carries out. The order
// matters: devices first, then the settings that depend on them, then the CPU and executor, and
// the listeners last, when the board is fully reset.
void Board::reset_parts() {
    for (Part *part : reset_order_)
        part->reset();
    // Must follow the parts' reset, which would otherwise overwrite these values in the memory
    // controller. The timing is then worked out again from them.
    for (const monitor::MemorySetup &setup : monitor::kMemorySetup)
        memory_controller_->preset(setup.offset, setup.value);
    timing_changed();
    cpu_.reset();
    executor_.reset();
    // Allows the held-handler warning to be given once more after each reset.
    fatal_entered_ = handler_held_told_ = false;
    firmware_exit_.reset();
    for (auto &listener : reset_listeners_)
        listener();
}

void Board::set_timing(TimingMode mode) {
    timing_mode_ = mode;
    timing_changed();
}

// Gathers the settings afresh from both devices, since a change in either one alters the timing,
// and hands the executor the combined result with the current mode.
void Board::timing_changed() {
    MemorySettings settings;
    memory_controller_->settings(settings);
    system_config_->settings(settings);
    executor_.configure_timing(timing_mode_, settings);
}

// An interrupt handler that does not end as one must, far longer after the interrupt than any
// handler runs: the CPU is still in the interrupt's mode with it masked, or it is back out while
// the source is still in service (no write to I_ISPC: the source is never taken again). Said
// once, naming the handler.
void Board::check_handler_held() {
    const auto &taken = executor_.last_interrupt();
    // The wait is counted in board time: for an interrupt taken at 2.000 s nothing is examined
    // before 2.100 s. After a fatal error or the firmware's own exit the handler is no longer of
    // interest.
    if (handler_held_told_ || !taken || fatal_entered_ || firmware_exit_ || now() - taken->at < kHandlerHeld)
        return;
    bool fiq = taken->kind == Exception::Fiq;
    std::uint32_t cpsr = cpu_.cpsr();
    bool in_mode = psr::mode_of(cpsr) == (fiq ? psr::kFiq : psr::kIrq);
    // A handler that has unmasked its own kind of interrupt, as one does to allow nesting, does
    // not count as held even while it stays in the mode.
    bool held = in_mode && (cpsr & (fiq ? psr::kF : psr::kI));
    // Looked at only once the CPU has left the mode, because a source is rightly in service while
    // its handler runs. So `held` and `uncleared` are never both true, and `held` alone can choose
    // the wording below.
    bool uncleared = !in_mode && intc_->in_service(fiq) != 0;
    if (!held && !uncleared)
        return;
    handler_held_told_ = true;
    // The monitor goes from the vector through a handler slot: the source's own in vectored mode.
    std::uint32_t slot = MON_SLOTS + (fiq ? 0x1c : 0x18);
    // A vector other than 0x18 means an IRQ went through its source's own vector, so the source is
    // found by comparing vectors. Source bit 3, for example, gives the slot at MON_SLOTS + 0x2c.
    // FIQ skips the search and keeps its single slot.
    for (unsigned bit = 0; !fiq && taken->vector != 0x18 && bit < 26; ++bit)
        if (InterruptController::vector_of(bit) == taken->vector)
            slot = MON_SLOTS + 0x20 + 4 * bit;
    // read32() throws where there is no memory, so the slot is checked first and the handler is
    // reported as 0 if it is not in RAM.
    std::uint32_t handler = ram_at(slot, 4) ? read32(slot) : 0;
    auto name = image_.names.find(handler);
    std::string what = name != image_.names.end() ? name->second + " (" + hex(handler) + ")" : hex(handler);
    std::string mode = fiq ? "FIQ" : "IRQ";
    std::string since = std::to_string(kHandlerHeld / kMillisecond) + " ms after the " + mode + " taken at " +
                        std::to_string(to_seconds(taken->at)) + " s, ";
    warn(since +
         (held ? "the CPU is still in " + mode + " mode with " + mode + " masked" : "its source is still in service") +
         ": its handler " + what + " has not " + (held ? "returned as an interrupt handler must" : "cleared it") +
         " (a plain C function needs __attribute__((interrupt(\"" + mode +
         "\"))) and a write of its bit to I_ISPC, or intsrc_attach, which does both)");
}

// ---- Loading ----------------------------------------------------------------------------------

void Board::load_elf(const std::filesystem::path &elf) {
    // The reader refuses any segment outside the board's RAM, before it allocates anything.
    ElfImage image = read_elf(elf, {kRamBase, kRamSize});
    // The pointer from ram_at() is not tested for null, which relies on the range check made by
    // the reader.
    for (const auto &seg : image.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), memory_.ram_at(seg.address, seg.bytes.size()));
    // Replaced only after the read has succeeded, so a file that cannot be read leaves the former
    // image in place.
    image_ = std::move(image);
    std::uint32_t entry = image_.entry;
    std::memcpy(memory_.rom().data() + MON_ENTRY_ADDRESS, &entry, 4);
    // The comma expression sets the flag and returns false. In an image without this symbol
    // fatal_entered_ simply stays false.
    if (auto fatalerror = image_.find("fatalerror"))
        executor_.watch(*fatalerror, [this] { return fatal_entered_ = true, false; });
    // Starts the hash again from the image alone, so assets loaded earlier no longer count in it.
    identity_ = image_identity(image_);
}

void Board::load_assets(const std::filesystem::path &map) {
    // Files are checked and copied one by one: when a later one overlaps the firmware and throws,
    // those before it are already in RAM and in the identity.
    for (const auto &file : read_asset_map(map, kRamBase, kRamSize)) {
        for (const auto &seg : image_.segments) {
            // The ends are computed in 64 bits so that a range reaching the top of the address
            // space cannot wrap to a small number.
            std::uint64_t seg_end = std::uint64_t{seg.address} + seg.bytes.size();
            std::uint64_t file_end = std::uint64_t{file.address} + file.bytes.size();
            // Ends are exclusive, so ranges that merely touch are accepted. With a segment of
            // 0x1000 bytes at 0x0c000000, a file at 0x0c001000 passes and one at 0x0c000ff0 is
            // refused.
            if (file.address < seg_end && seg.address < file_end)
                throw LoadError(map.string() + ": " + file.path.filename().string() + " at " + hex(file.address) +
                                " overlaps the firmware image (" + hex(seg.address) + "-" +
                                hex(static_cast<std::uint32_t>(seg_end)) + ")");
        }
        std::copy(file.bytes.begin(), file.bytes.end(), memory_.ram_at(file.address, file.bytes.size()));
        identity_ = asset_identity(identity_, file.address, file.bytes);
    }
}

// The monitor takes the word from ROM when it enters main, so a change has no effect on firmware
// already running until the next boot.
void Board::set_entry_psr(std::uint32_t psr) {
    entry_psr_ = psr;
    std::memcpy(memory_.rom().data() + MON_ENTRY_PSR, &psr, 4);
}

// ---- Running ----------------------------------------------------------------------------------

Stop Board::run_for(Time duration) { return executor_.run(now() + duration, nullptr, std::nullopt); }

// The condition is passed by address and belongs to the caller, so it is valid only during this
// run. The timeout is relative and becomes an absolute time here.
Stop Board::run_until(const std::function<bool()> &done, Time timeout) {
    return executor_.run(now() + timeout, &done, std::nullopt);
}

Stop Board::run_to(std::uint32_t address, Time timeout) {
    // Already being there counts as arrival and runs nothing. To come round to the same address
    // again, step off it first.
    if (cpu_.pc() == address)
        return Stop::Breakpoint;
    return executor_.run(now() + timeout, nullptr, address);
}

Stop Board::run_to(std::string_view name, Time timeout) { return run_to(symbol(name), timeout); }

void Board::boot() {
    reset();
    // Bit 0 of an entry address marks Thumb code and is not part of where the instruction lies: an
    // entry of 0x0c000101 is reached at 0x0c000100.
    if (run_to(image_.entry & ~1u, 1 * kSecond) != Stop::Breakpoint)
        throw std::runtime_error("the monitor did not reach the image's entry point " + hex(image_.entry));
}

// ---- Calls into the firmware ----------------------------------------------------------------

std::uint32_t Board::call(std::string_view function, std::initializer_list<std::uint32_t> args, Time timeout) {
    // The monitor's MON_CALL_RETURN address serves as the place the function returns to. An
    // unknown name throws from symbol() before the CPU is touched.
    return call_firmware(cpu_, executor_, memory_, now(), {symbol(function), MON_CALL_RETURN, std::string(function)},
                         args, timeout);
}

std::uint32_t Board::call(std::uint32_t address, std::initializer_list<std::uint32_t> args, Time timeout) {
    // Without a name, the address in hex stands for the function.
    return call_firmware(cpu_, executor_, memory_, now(), {address, MON_CALL_RETURN, hex(address)}, args, timeout);
}

void Board::raise(Exception e, std::uint32_t address, Time timeout) {
    if (run_to(address, timeout) != Stop::Breakpoint)
        throw std::runtime_error("raise: " + hex(address) + " was not reached");
    // The CPU now stands at the address with the instruction there not yet run, which is the state
    // the exception is entered from.
    cpu_.enter(e, address);
}

// ---- Memory -----------------------------------------------------------------------------------

std::uint32_t Board::symbol(std::string_view name) const {
    if (auto address = image_.find(name))
        return *address;
    throw std::out_of_range("no symbol `" + std::string(name) + "` in the firmware image");
}

std::vector<std::uint8_t> Board::read_bytes(std::uint32_t address, std::size_t count) {
    // The whole range is asked for at once, so a read that is partly outside memory throws and
    // returns nothing. Device registers are read with device_read() instead.
    const std::uint8_t *p = memory_.memory_at(address, count);
    if (!p)
        throw std::out_of_range("read of " + std::to_string(count) + " bytes at " + hex(address) + ": no memory there");
    return std::vector<std::uint8_t>(p, p + count);
}

void Board::write_bytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
    std::uint8_t *p = memory_.memory_at(address, bytes.size());
    if (!p)
        throw std::out_of_range("write of " + std::to_string(bytes.size()) + " bytes at " + hex(address) +
                                ": no memory there");
    std::copy(bytes.begin(), bytes.end(), p);
}

std::uint8_t Board::read8(std::uint32_t address) { return read_bytes(address, 1)[0]; }
std::uint16_t Board::read16(std::uint32_t address) {
    auto b = read_bytes(address, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint32_t Board::read32(std::uint32_t address) {
    auto b = read_bytes(address, 4);
    // Little-endian, so the bytes 00 01 00 0c give 0x0c000100. The top byte is widened to unsigned
    // first, because 0x80 or more shifted left by 24 does not fit a signed int.
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}
void Board::write8(std::uint32_t address, std::uint8_t value) { write_bytes(address, {value}); }
void Board::write16(std::uint32_t address, std::uint16_t value) {
    write_bytes(address, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}
void Board::write32(std::uint32_t address, std::uint32_t value) {
    write_bytes(address, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

std::string Board::read_string(std::uint32_t address, std::size_t max) {
    std::string s;
    // Reads byte by byte, so a string that ends just before the end of memory is still readable
    // where a block of `max` bytes would throw. Without a terminator the first `max` characters
    // are returned.
    for (std::size_t k = 0; k < max; ++k) {
        char c = static_cast<char>(read8(address + static_cast<std::uint32_t>(k)));
        if (c == '\0')
            break;
        s.push_back(c);
    }
    return s;
}

// ---- Observation ------------------------------------------------------------------------------

void Board::console_put(std::uint8_t byte) {
    // Kept even while replaying, since the console's contents are part of the board's state; only
    // the sink is silenced.
    console_.push_back(static_cast<char>(byte));
    if (console_sink_ && !quiet_)
        console_sink_(byte);
}

void Board::warn(const std::string &message) { log_.report(LogKind::GuestError, "", message); }

// ---- Serial lines, semihosting and the firmware's own end ------------------------------------

// The monitor's return address for main is watched like `fatalerror`; semihosting is made
// ready, and claims SWIs once switched on.
void Board::attach_host_services() {
    intc_->set_modelled_sources(~kUnmodelledSources);
    executor_.watch(MON_MAIN_RETURNED, [this] {
        // By the ARM calling convention r0 holds main's return value at this point.
        end_by_firmware({FirmwareExit::Way::MainReturned, cpu_.r(0)});
        return false;
    });
    semihosting_ =
        std::make_unique<Semihosting>(cpu_, memory_.ram(), scheduler_,
                                      Semihosting::Host{[this](std::string_view text) {
                                                            // Semihosting text goes straight to the console
                                                            // without passing UART0's line, so a UART listener
                                                            // does not hear it. Input, on the other hand, is
                                                            // taken from UART0.
                                                            for (char c : text)
                                                                console_put(static_cast<std::uint8_t>(c));
                                                        },
                                                        [this] { return uart0_->take_byte(); },
                                                        [this](std::uint32_t status) {
                                                            end_by_firmware({FirmwareExit::Way::Semihosting, status});
                                                        }},
                                      DeviceLog(log_, "semihosting"));
}

void Board::set_semihosting(bool on) {
    // Only the claim on SWIs is switched; the Semihosting object exists from construction on and
    // is kept when this is turned off.
    if (on)
        executor_.set_swi_claim(
            [this](std::uint32_t address, bool thumb) { return semihosting_->claim(address, thumb); });
    else
        executor_.set_swi_claim(nullptr);
}

void Board::end_by_firmware(FirmwareExit exit) {
    // The first ending stands: anything reported after it is ignored until a reset clears
    // firmware_exit_.
    if (firmware_exit_)
        return;
    firmware_exit_ = exit;
    // monitor_halted() tells this park from the monitor's own by firmware_exit_, which is why both
    // are set together.
    executor_.park_here(kHaltDrain);
}

Uart &Board::uart(unsigned n) const { return n == 0 ? *uart0_ : *uart1_; }

// Bytes from outside reach the UART through the board's one place for outside inputs.
std::size_t Board::uart_pending(unsigned n) const { return uart(n).host_pending(); }

void Board::set_uart_listener(unsigned n, std::function<void(std::uint8_t)> listener) {
    // at() throws std::out_of_range for a number above 1, and an empty function removes the
    // listener.
    uart_listeners_.at(n) = std::move(listener);
}

// Called from the UARTs' wiring with 0 or 1, so the index needs no check. UART0's byte reaches the
// console before its listener.
void Board::uart_line_out(unsigned n, std::uint8_t byte) {
    if (n == 0)
        console_put(byte);
    if (uart_listeners_[n])
        uart_listeners_[n](byte);
}

}  // namespace tarvo
