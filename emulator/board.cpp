/*
 * Runs firmware on a Unicorn ARM CPU and keeps the board's devices in step with it. run() fires
 * the scheduled events that are due, enters a pending interrupt and lets the engine execute a
 * slice, during which the block hook charges time and stops the engine when something else must
 * happen. Hooks leave the CPU's registers alone and only take notes, such as stop_at_ and
 * pending_exception_, which are acted on once the engine has returned. Accesses outside ROM, RAM
 * and SRAM go to the devices over the bus. An image must be loaded before load_assets() and
 * boot(), which both rely on it.
 */
#include "board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/address_map.h"
#include "core/assets.h"
#include "devices/bdma.h"
#include "devices/buttons.h"
#include "devices/clock_power.h"
#include "devices/codec.h"
#include "devices/iis.h"
#include "devices/intc.h"
#include "devices/keypad.h"
#include "devices/lcd.h"
#include "devices/leds.h"
#include "devices/panel.h"
#include "devices/ports.h"
#include "devices/rtc.h"
#include "devices/segs.h"
#include "devices/sound_output.h"
#include "devices/system_config.h"
#include "devices/timers.h"
#include "devices/uart.h"
#include "devices/watchdog.h"
#include "monitor/monitor_layout.h"
#include "monitor/monitor_rom.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kRomBase = 0x00000000, kRomSize = 2u << 20;
constexpr std::uint32_t kRamBase = 0x0c000000, kRamSize = 8u << 20;
constexpr std::uint32_t kSramBase = 0x10000000, kSramSize = 8u << 10;
constexpr std::uint32_t kNoStop = 0xfffffffc;  // an address the CPU never reaches

// The CPSR bits that mask IRQ and FIQ: an interrupt is taken only while its bit is clear.
constexpr std::uint32_t kI = 1u << 7, kF = 1u << 6;

// After the monitor parks, the board runs on this long for the console to send its report.
constexpr Time kHaltDrain = 20 * kMillisecond;

// Regions with no memory behind them, answered by the bus: the rest of bank 0, the chip
// registers, the external banks 1..5, bank 6 above the RAM, bank 7, and the cache's tag area.
struct BusRegion {
    std::uint32_t base, size;
};
// Together with ROM, RAM and SRAM these tile 0 to 0x10005000 without gap or overlap: the RAM ends
// at 0x0c800000, where the fourth region starts, and that one ends at 0x0e000000, where the fifth
// starts. Unicorn refuses overlapping maps and wants bases and sizes in whole 4 KB pages.
constexpr BusRegion kBusRegions[] = {
    {0x00200000, 0x01a00000}, {0x01c00000, 0x00400000}, {0x02000000, 0x0a000000},
    {0x0c800000, 0x01800000}, {0x0e000000, 0x02000000}, {0x10002000, 0x00003000},
};

// The engine takes plain C function pointers, so each hook gets the board through its user pointer
// and forwards to a method.
void block_hook(uc_engine *, std::uint64_t address, std::uint32_t size, void *board) {
    static_cast<Board *>(board)->on_block(static_cast<std::uint32_t>(address), size);
}
void code_hook(uc_engine *, std::uint64_t address, std::uint32_t, void *board) {
    static_cast<Board *>(board)->on_code(static_cast<std::uint32_t>(address));
}
void interrupt_hook(uc_engine *, std::uint32_t number, void *board) {
    static_cast<Board *>(board)->on_interrupt(number);
}
bool unmapped_hook(uc_engine *, uc_mem_type type, std::uint64_t address, int, std::int64_t, void *board) {
    return static_cast<Board *>(board)->on_unmapped(type, static_cast<std::uint32_t>(address));
}

// Unicorn passes an offset from the start of the mapped region, so the region's base is added
// back: offset 0x14 in the region at 0x01c00000 is board address 0x01c00014.
std::uint64_t mmio_read(uc_engine *, std::uint64_t offset, unsigned size, void *user) {
    auto *region = static_cast<Board::MmioRegion *>(user);
    return region->board->on_mmio_read(region->base + static_cast<std::uint32_t>(offset), size);
}
void mmio_write(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value, void *user) {
    auto *region = static_cast<Board::MmioRegion *>(user);
    region->board->on_mmio_write(region->base + static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(value), size);
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

}  // namespace

Board::Board()
    : bus_([this] { return scheduler_.now(); }, DeviceLog(log_, "bus")),
      rom_(kRomSize, 0), ram_(kRamSize, 0), sram_(kSramSize, 0) {
    // The devices are built in the order of their references: those that hand out interrupt lines,
    // clock gates or pins come before the ones that take them.
    intc_ = std::make_unique<InterruptController>(DeviceLog(log_, "interrupt controller"),
                                                  [this] { interrupts_changed(); });
    clock_power_ = std::make_unique<ClockPower>(scheduler_, [this] { request_idle(); },
                                                DeviceLog(log_, "clock and power"));
    system_config_ = std::make_unique<SystemConfig>();
    ports_ = std::make_unique<Ports>(*this);
    uart0_ = std::make_unique<Uart>(*this, 0);
    uart1_ = std::make_unique<Uart>(*this, 1);
    watchdog_ = std::make_unique<Watchdog>(*this);
    leds_ = std::make_unique<Leds>(*this);
    segs_ = std::make_unique<SevenSegment>(*this);
    timers_ = std::make_unique<Timers>(*this);
    rtc_ = std::make_unique<Rtc>(*this);
    panel_ = std::make_unique<Panel>();
    lcd_ = std::make_unique<LcdController>(scheduler_, clock_power_->gate(6), RamView{ram_, kRamBase}, *panel_,
                                           DeviceLog(log_, "LCD controller"));
    iis_ = std::make_unique<Iis>(scheduler_, clock_power_->gate(14), *ports_, DeviceLog(log_, "IIS"));
    sound_ = std::make_unique<SoundOutput>(*iis_, DeviceLog(log_, "sound"));
    codec_ = std::make_unique<Codec>(*ports_, *iis_, *sound_, DeviceLog(log_, "UDA1341TS codec"));
    bdma_ = std::make_unique<Bdma>(clock_power_->gate(7), RamView{ram_, kRamBase},
                                   std::array{intc_->line(17), intc_->line(16)}, *iis_, DeviceLog(log_, "bridge DMA"));
    // The DMA and the codec both take the IIS in their constructors, so the IIS can be given its
    // links to them only now.
    iis_->connect(*bdma_, *codec_);
    keypad_ = std::make_unique<Keypad>(scheduler_, *ports_, DeviceLog(log_, "keypad"));
    buttons_ = std::make_unique<Buttons>(scheduler_, *ports_);
    clock_power_->on_change([this] { timers_->clock_changed(); });
    std::memcpy(rom_.data(), kMonitorRom, std::min<std::size_t>(kMonitorRomSize, rom_.size()));
    // From here the order matters: reset() sets CPU registers and resets devices, so it comes
    // last, when memory, hooks and bus are in place.
    map_memory();
    attach_devices();
    reset();
}

Board::~Board() = default;

void Board::map_memory() {
    uc_engine *uc = cpu_.engine();
    // The engine works on the vectors' own storage, so a copy into rom_ or ram_ is seen by the CPU
    // at once, and the vectors must not be resized while the engine lives.
    check_uc(uc_mem_map_ptr(uc, kRomBase, kRomSize, UC_PROT_ALL, rom_.data()), "mapping ROM");
    check_uc(uc_mem_map_ptr(uc, kRamBase, kRamSize, UC_PROT_ALL, ram_.data()), "mapping RAM");
    check_uc(uc_mem_map_ptr(uc, kSramBase, kSramSize, UC_PROT_ALL, sram_.data()), "mapping internal SRAM");
    for (const auto &r : kBusRegions) {
        // The engine keeps the raw pointer as user data for as long as the region is mapped.
        // Holding each region by unique_ptr keeps its address fixed when mmio_regions_ grows.
        auto region = std::make_unique<MmioRegion>(MmioRegion{this, r.base});
        auto *user = region.get();
        check_uc(uc_mmio_map(uc, r.base, r.size, mmio_read, user, mmio_write, user), "mapping the device space");
        mmio_regions_.push_back(std::move(region));
    }
    uc_hook hook;
    // A range that begins at 1 and ends at 0 is Unicorn's way to ask for a hook on the whole
    // address space.
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(block_hook), this, 1, 0),
             "installing the clock");
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(interrupt_hook), this, 1, 0),
             "installing the exception hook");
    check_uc(uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(unmapped_hook), this, 1, 0),
             "installing the abort hook");
    // Both stops are permanent: call_at() uses the first as the return address of the functions it
    // calls, and on_code() learns from the second that the monitor has parked.
    for (std::uint32_t address : {std::uint32_t{MON_CALL_RETURN}, std::uint32_t{MON_HALT}})
        add_breakpoint(address);
}

void Board::attach_devices() {
    using namespace map;
    bus_.attach(kSysConfigBase, 0x10, *system_config_);
    bus_.attach(kBusConfigBase, 0x4, *system_config_, 0x40000);
    bus_.attach(kUart0Base, 0x30, *uart0_);
    bus_.attach(kUart1Base, 0x30, *uart1_);
    bus_.attach(kIisBase, 0x14, *iis_);
    bus_.attach(kPortsBase, 0x58, *ports_);
    bus_.attach(kWatchdogBase, 0x0c, *watchdog_);
    bus_.attach(kTimersBase, 0x50, *timers_);
    bus_.attach(kRtcBase, 0x50, *rtc_);
    bus_.attach(kClockPowerBase, 0x10, *clock_power_);
    bus_.attach(kIntcBase, 0x44, *intc_);
    bus_.attach(kLcdBase, 0x48, *lcd_);
    bus_.attach(kBdmaBase, 0x40, *bdma_);
    bus_.attach(kSegsBase, 0x4, *segs_);
    bus_.attach(kKeypadBase, 0x20, *keypad_);
}

// A code hook reaches only blocks translated after it was added: drop any translation of the
// address so the next pass through it sees the hook.
uc_hook Board::hook_code_at(std::uint32_t address) {
    uc_hook hook;
    check_uc(uc_hook_add(cpu_.engine(), &hook, UC_HOOK_CODE, reinterpret_cast<void *>(code_hook), this, address,
                         address),
             "installing a breakpoint");
    uc_ctl_remove_cache(cpu_.engine(), address, address + 4);
    return hook;
}

void Board::add_breakpoint(std::uint32_t address) {
    // One hook per address, however many times it is asked for. It is not removed again, so an
    // address once given to run_to() still calls on_code() later, but does not stop the CPU there
    // unless it is the target again.
    if (breakpoints_.insert(address).second)
        hook_code_at(address);
}

void Board::reset_devices() {
    for (Device *d : std::initializer_list<Device *>{
             intc_.get(), clock_power_.get(), system_config_.get(), ports_.get(), uart0_.get(), uart1_.get(),
             watchdog_.get(), leds_.get(), segs_.get(), timers_.get(), rtc_.get(), lcd_.get(), codec_.get(),
             iis_.get(), bdma_.get(), keypad_.get(), buttons_.get()})
        d->reset();
    sound_->reset();
}

// Devices cancel their own pending events; events of the board's user (input scripts,
// screenshots) stay on the clock.
void Board::reset() {
    reset_devices();
    // Supervisor mode (0x13) in ARM state with IRQ and FIQ both masked (0xc0), which is how an ARM
    // core comes out of reset; execution starts at address 0, in the monitor's ROM.
    cpu_.set_cpsr(0xd3);
    cpu_.set_pc(0);
    // Notes left from the run before must go, or the first slice after the reset would act on
    // them. The breakpoints and the loaded image stay, so the same firmware can start over.
    idle_ = reset_requested_ = false;
    fatal_entered_ = monitor_halted_ = false;
    pending_exception_.reset();
    skip_breakpoint_at_.reset();
}

// ---- Loading ----------------------------------------------------------------------------------

void Board::load_elf(const std::filesystem::path &elf) {
    ElfImage image = read_elf(elf);
    for (const auto &seg : image.segments) {
        // Summed in 64 bits so that it cannot wrap: a segment at 0xfffff000 of 0x2000 bytes ends
        // at 0x100001000, not at 0x1000. All segments are checked before the first is copied, so a
        // rejected image leaves RAM as it was.
        std::uint64_t end = std::uint64_t{seg.address} + seg.bytes.size();
        if (seg.address < kRamBase || end > std::uint64_t{kRamBase} + kRamSize)
            throw LoadError(elf.string() + ": a segment at " + hex(seg.address) + " lies outside RAM (" +
                            hex(kRamBase) + "-" + hex(kRamBase + kRamSize - 1) + ")");
    }
    for (const auto &seg : image.segments)
        std::copy(seg.bytes.begin(), seg.bytes.end(), ram_.begin() + (seg.address - kRamBase));
    image_ = std::move(image);
    std::uint32_t entry = image_.entry;
    // The entry point is patched into the monitor's ROM, and boot() counts on the monitor to get
    // there.
    std::memcpy(rom_.data() + MON_ENTRY_ADDRESS, &entry, 4);
    // An image without this symbol is accepted; the address is then empty and compares unequal to
    // every address in on_code(), so fatal_entered_ stays false.
    fatalerror_address_ = image_.find("fatalerror");
    if (fatalerror_address_)
        add_breakpoint(*fatalerror_address_);
    // The copy above went into ram_ without the engine knowing, so blocks translated from the
    // former contents must be dropped.
    uc_ctl_remove_cache(cpu_.engine(), kRamBase, kRamBase + kRamSize);
}

// Must follow load_elf(): the overlap check goes by the segments of the loaded image, and with
// none loaded it has nothing to compare with.
void Board::load_assets(const std::filesystem::path &map) {
    for (const auto &file : read_asset_map(map, kRamBase, kRamSize)) {
        for (const auto &seg : image_.segments) {
            std::uint64_t seg_end = std::uint64_t{seg.address} + seg.bytes.size();
            std::uint64_t file_end = std::uint64_t{file.address} + file.bytes.size();
            // Both ranges exclude their end, so neighbours may touch: with a segment from
            // 0x0c000000 up to 0x0c010000, a file at 0x0c010000 is accepted and one at 0x0c00ffff
            // is refused.
            if (file.address < seg_end && seg.address < file_end)
                throw LoadError(map.string() + ": " + file.path.filename().string() + " at " + hex(file.address) +
                                " overlaps the firmware image (" + hex(seg.address) + "-" +
                                hex(static_cast<std::uint32_t>(seg_end)) + ")");
        }
        std::copy(file.bytes.begin(), file.bytes.end(), ram_.begin() + (file.address - kRamBase));
    }
}

void Board::set_entry_psr(std::uint32_t psr) {
    // The value lives in ROM, which reset() does not rewrite, so it holds for later boots too.
    entry_psr_ = psr;
    std::memcpy(rom_.data() + MON_ENTRY_PSR, &psr, 4);
}

// ---- Running ----------------------------------------------------------------------------------

Stop Board::run_for(Time duration) { return run(now() + duration, nullptr, std::nullopt); }

// The condition is tested between slices, not after each instruction, so the CPU may run on for a
// while after it has become true, at the latest until the next event or the limit.
Stop Board::run_until(const std::function<bool()> &done, Time timeout) {
    return run(now() + timeout, &done, std::nullopt);
}

Stop Board::run_to(std::uint32_t address, Time timeout) {
    // Already there counts as reached: nothing is executed, so calling this twice in a row does
    // not wait for a second pass.
    if (cpu_.pc() == address)
        return Stop::Breakpoint;
    add_breakpoint(address);
    return run(now() + timeout, nullptr, address);
}

Stop Board::run_to(std::string_view name, Time timeout) { return run_to(symbol(name), timeout); }

void Board::boot() {
    reset();
    // Stopping at the entry point means the monitor has done its part and the image's first
    // instruction is still to run.
    if (run_to(image_.entry, 1 * kSecond) != Stop::Breakpoint)
        throw std::runtime_error("the monitor did not reach the image's entry point " + hex(image_.entry));
}

// The order of the checks decides which result wins. Due events fire first, so the condition sees
// their effects and an event due exactly at the limit still happens; the condition comes before a
// breakpoint, and a breakpoint before the time limit.
Stop Board::run(Time limit, const std::function<bool()> *done, std::optional<std::uint32_t> target) {
    target_ = target;
    target_hit_ = false;
    breakpoint_hit_.reset();
    for (;;) {
        scheduler_.run_due();
        // A reset asked for during a slice waits until the engine has returned, because it
        // rewrites the PC and the CPSR; on_block() ends the slice for it.
        if (reset_requested_)
            reset();
        if (done && (*done)())
            return Stop::Condition;
        if (target_hit_ || breakpoint_hit_)
            return Stop::Breakpoint;
        if (monitor_halted_ && now() >= halt_drained_at_)
            return Stop::Halted;
        if (now() >= limit)
            return Stop::TimeUp;
        if (monitor_halted_) {
            // Parked in the monitor's endless loop: the CPU does nothing more, while the
            // devices finish what they were doing (the report leaving the console).
            scheduler_.advance_to(std::min({scheduler_.next_due(), halt_drained_at_, limit}));
            continue;
        }
        if (idle_) {
            // A request alone wakes the CPU, even one the CPSR masks; take_interrupts() then
            // decides whether it is entered or execution just goes on.
            if (intc_->irq_request() || intc_->fiq_request()) {
                idle_ = false;
            } else {
                // An idle CPU executes nothing, so time jumps: at 10 ms with the next event at 12
                // ms and the limit at 15 ms, the clock goes straight to 12 ms and the loop fires
                // that event.
                Time next = std::min(scheduler_.next_due(), limit);
                scheduler_.advance_to(next);
                continue;
            }
        }
        take_interrupts();
        execute_slice(limit);
    }
}

// Enters at most one interrupt, FIQ before IRQ. A masked FIQ does not hold back an IRQ that is
// enabled. The controller is asked to acknowledge only when the CPU really takes the interrupt, so
// a masked request stays pending.
void Board::take_interrupts() {
    std::uint32_t cpsr = cpu_.cpsr();
    if (intc_->fiq_request() && !(cpsr & kF)) {
        std::uint32_t pc = cpu_.pc();
        cpu_.enter(Exception::Fiq, pc, intc_->acknowledge_fiq());
    } else if (intc_->irq_request() && !(cpsr & kI)) {
        std::uint32_t pc = cpu_.pc();
        cpu_.enter(Exception::Irq, pc, intc_->acknowledge_irq());
    }
}

void Board::execute_slice(Time limit) {
    // on_block() compares the clock with this copy, as the hook has no other way to learn the
    // limit of the present run.
    limit_ = limit;
    stop_requested_ = false;
    std::uint32_t pc = cpu_.pc();
    // A breakpoint just reported is passed over only when the CPU resumes right there.
    if (skip_breakpoint_at_ != pc)
        skip_breakpoint_at_.reset();
    stop_at_.reset();
    // Zero for both timeout and count means no limit, so the slice ends only through a hook that
    // stops the engine or through a fault.
    uc_err err = uc_emu_start(cpu_.engine(), pc, kNoStop, 0, 0);
    // A stop asked for by a hook leaves the block it was asked in unexecuted, but the engine
    // does not always bring the PC up to date across chained blocks: set it.
    if (stop_at_ && !pending_exception_ && err == UC_ERR_OK)
        cpu_.set_pc(*stop_at_);
    enter_trapped_exception(err);
}

// After the engine stopped: enters the exception an instruction raised, if any.
void Board::enter_trapped_exception(uc_err err) {
    if (pending_exception_) {
        // The note is cleared before the exception is entered, so that the next slice does not
        // enter it again. It takes precedence over the engine's error code, since the hook
        // recorded the address to report.
        auto e = *pending_exception_;
        pending_exception_.reset();
        cpu_.enter(e.kind, e.address);
    } else if (err != UC_ERR_OK) {
        handle_fault(err);
    }
}

void Board::handle_fault(uc_err err) {
    std::uint32_t pc = cpu_.pc();
    switch (err) {
    case UC_ERR_INSN_INVALID:
        cpu_.enter(Exception::Undefined, pc);
        return;
    case UC_ERR_FETCH_UNMAPPED:
        cpu_.enter(Exception::PrefetchAbort, pc);
        return;
    // These arrive when on_unmapped() has turned the access down, which it does while data aborts
    // are enabled.
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
        // The engine reports the start of the block that faulted, not the exact load or store.
        cpu_.enter(Exception::DataAbort, pc);
        return;
    // Anything else is not an exception the firmware could handle, so it ends the run with an
    // error instead of entering a vector.
    default:
        throw std::runtime_error(std::string("CPU engine stopped at ") + hex(pc) + ": " + uc_strerror(err));
    }
}

// Called before a block executes. It either stops the engine with the block still to run, or
// charges the block's whole time in advance, so a device access inside the block sees the clock at
// the block's end and a slice can pass its limit by part of a block.
void Board::on_block(std::uint32_t address, std::uint32_t size) {
    // step() does its own accounting and must get its one instruction executed even when an event
    // is due.
    if (stepping_)
        return;
    // This first test is cheap and spares reading the CPSR for each block while no interrupt is
    // about.
    bool interrupt_due = interrupts_changed_ || intc_->irq_request() || intc_->fiq_request();
    if (interrupt_due) {
        interrupts_changed_ = false;
        std::uint32_t cpsr = cpu_.cpsr();
        // Only a request the CPU would accept may stop the slice. Stopping for a masked one would
        // leave take_interrupts() with nothing to do, and the same block would be stopped again
        // and again without progress.
        interrupt_due = (intc_->irq_request() && !(cpsr & kI)) || (intc_->fiq_request() && !(cpsr & kF));
    }
    if (interrupt_due || idle_ || stop_requested_ || reset_requested_ ||
        now() >= std::min(limit_, scheduler_.next_due())) {
        stop_at_ = address;
        uc_emu_stop(cpu_.engine());
        return;
    }
    // Counts four bytes per instruction: a block of 20 bytes adds 5 instructions and 5 *
    // kCyclesPerInstruction cycles.
    std::uint64_t count = size / 4;
    instructions_ += count;
    scheduler_.advance_cycles(count * kCyclesPerInstruction);
}

void Board::on_code(std::uint32_t address) {
    // The CPU resumes on the instruction it stopped at, so the hook fires there again. Passing
    // over it once lets the instruction execute; the next pass stops as usual.
    if (skip_breakpoint_at_ == address) {
        skip_breakpoint_at_.reset();
        return;
    }
    // Entering this function is only noted; the firmware carries on.
    if (fatalerror_address_ == address)
        fatal_entered_ = true;
    // Only the first arrival sets the deadline, or a later pass through the parking loop would
    // push it back.
    if (address == MON_HALT && !monitor_halted_) {
        monitor_halted_ = true;
        halt_drained_at_ = now() + kHaltDrain;
    }
    // While stepping, a breakpoint on the instruction being stepped must not keep it from
    // executing.
    bool user_break = !stepping_ && user_breakpoints_.count(address);
    bool stop = address == MON_HALT || (target_ && *target_ == address) || user_break;
    if (target_ && *target_ == address)
        target_hit_ = true;
    if (user_break)
        breakpoint_hit_ = address;
    if (stop) {
        // on_block() looks at this flag too, so if the engine goes on to another block, that block
        // is stopped as well.
        stop_requested_ = true;
        stop_at_ = address;
        skip_breakpoint_at_ = address;
        uc_emu_stop(cpu_.engine());
    }
}

// Unicorn's exception numbers for ARM: 1 undefined instruction, 2 SWI, 3 prefetch abort,
// 4 data abort, 7 breakpoint (not an ARMv4T instruction: taken as undefined).
void Board::on_interrupt(std::uint32_t number) {
    std::uint32_t pc = cpu_.pc();
    switch (number) {
    // The PC is already past the SWI here, while the address wanted is that of the instruction
    // itself: for a SWI at 0x0c000100 the PC reads 0x0c000104 and 0x0c000100 is noted.
    case 2: pending_exception_ = {Exception::Swi, pc - 4}; break;
    case 3: pending_exception_ = {Exception::PrefetchAbort, pc}; break;
    case 4: pending_exception_ = {Exception::DataAbort, pc}; break;
    default: pending_exception_ = {Exception::Undefined, pc}; break;
    }
    // The exception is not entered inside the hook, where the engine is still running;
    // enter_trapped_exception() does it after the stop.
    uc_emu_stop(cpu_.engine());
}

bool Board::on_unmapped(int type, std::uint32_t address) {
    unmapped_address_ = address;
    // Refusing makes the engine stop with an unmapped error, which handle_fault() turns into a
    // prefetch or data abort.
    if (type == UC_MEM_FETCH_UNMAPPED || system_config_->data_abort_enabled())
        return false;
    // With data aborts disabled the access goes nowhere: answer it like the open bus.
    std::uint32_t page = address & ~0xfffu;
    // The whole 4 KB page around the address is mapped to the bus, for example 0x20001000 for an
    // access at 0x20001234, and the engine then completes the access. Later accesses to that page
    // go to the bus without coming through here.
    auto region = std::make_unique<MmioRegion>(MmioRegion{this, page});
    auto *user = region.get();
    bool mapped = uc_mmio_map(cpu_.engine(), page, 0x1000, mmio_read, user, mmio_write, user) == UC_ERR_OK;
    mmio_regions_.push_back(std::move(region));
    return mapped;
}

std::uint32_t Board::on_mmio_read(std::uint32_t address, unsigned size) { return bus_.read(address, size); }

void Board::on_mmio_write(std::uint32_t address, std::uint32_t value, unsigned size) {
    bus_.write(address, value, size);
}

// ---- Calls into the firmware ----------------------------------------------------------------

std::uint32_t Board::call(std::string_view function, std::initializer_list<std::uint32_t> args, Time timeout) {
    return call_at(symbol(function), args, timeout, std::string(function));
}

std::uint32_t Board::call(std::uint32_t address, std::initializer_list<std::uint32_t> args, Time timeout) {
    return call_at(address, args, timeout, hex(address));
}

// Runs a firmware function as a caller in the firmware would: arguments in r0 to r3 and on the
// stack, the result in r0. Devices and interrupts go on during the call, and board time passes.
std::uint32_t Board::call_at(std::uint32_t address, std::initializer_list<std::uint32_t> args, Time timeout,
                             const std::string &what) {
    if (args.size() > 8)
        throw std::invalid_argument("call " + what + ": at most 8 arguments");
    std::uint32_t saved[16];
    // Index 15 is the PC, so restoring all sixteen also puts the CPU back where it was
    // interrupted.
    for (unsigned n = 0; n < 16; ++n)
        saved[n] = cpu_.r(n);
    std::uint32_t saved_cpsr = cpu_.cpsr();
    std::uint32_t sp = saved[13];
    std::vector<std::uint32_t> values(args);
    // Arguments beyond the fourth go on the stack, the fifth lowest; keep 8-byte alignment.
    if (values.size() > 4) {
        sp -= 4 * static_cast<std::uint32_t>(values.size() - 4);
        // Rounding down leaves any padding above the arguments. With seven arguments and sp at
        // 0x0c7ffff8, three words give 0x0c7fffec, rounded to 0x0c7fffe8; the fifth argument goes
        // there, the sixth at 0x0c7fffec and the seventh at 0x0c7ffff0.
        sp &= ~7u;
        for (std::size_t k = 4; k < values.size(); ++k)
            write32(sp + 4 * static_cast<std::uint32_t>(k - 4), values[k]);
    }
    for (std::size_t k = 0; k < values.size() && k < 4; ++k)
        cpu_.set_r(static_cast<unsigned>(k), values[k]);
    cpu_.set_r(13, sp);
    // The function returns to an address that carries a permanent breakpoint, which run() below
    // takes as its target.
    cpu_.set_r(14, MON_CALL_RETURN);
    cpu_.set_pc(address);
    // Otherwise a breakpoint on the function's first instruction would be passed over if the CPU
    // had last stopped right there.
    skip_breakpoint_at_.reset();
    Stop stop = run(now() + timeout, nullptr, MON_CALL_RETURN);
    if (stop != Stop::Breakpoint)
        throw std::runtime_error("call " + what + " did not return within " + std::to_string(to_seconds(timeout)) +
                                 " s of board time (pc " + hex(cpu_.pc()) + ")");
    // The status word stays as the function left it (a function may enable interrupts on
    // purpose); the registers come back when the mode is still the caller's.
    std::uint32_t result = cpu_.r(0);
    if ((cpu_.cpsr() & 0x1f) == (saved_cpsr & 0x1f)) {
        for (unsigned n = 0; n < 16; ++n)
            cpu_.set_r(n, saved[n]);
    } else {
        // In another mode r13 and r14 are that mode's own banked registers, so writing the
        // caller's values would overwrite the wrong ones; only the PC is put back.
        cpu_.set_pc(saved[15]);
    }
    return result;
}

// Executes one instruction outside run(). A pending interrupt the CPU accepts is entered first, so
// the step then executes the first instruction at its vector.
void Board::step() {
    scheduler_.run_due();
    // An idle CPU is woken, so that the step executes something rather than waiting for an
    // interrupt.
    idle_ = false;
    take_interrupts();
    stepping_ = true;
    uc_err err = uc_emu_start(cpu_.engine(), cpu_.pc(), kNoStop, 0, 1);
    stepping_ = false;
    // on_block() returned early for this instruction, so its count and its time are added here.
    instructions_ += 1;
    scheduler_.advance_cycles(kCyclesPerInstruction);
    enter_trapped_exception(err);
    // A breakpoint on the instruction now reached is passed over when the run resumes from here,
    // as the CPU has already been stopped on it.
    skip_breakpoint_at_ = cpu_.pc();
}

// Setting a breakpoint twice or clearing one that is not set changes nothing. Unlike
// add_breakpoint(), this keeps the hook's handle, so the hook can be taken out again.
void Board::set_breakpoint(std::uint32_t address, bool on) {
    auto it = user_breakpoints_.find(address);
    if (on && it == user_breakpoints_.end()) {
        user_breakpoints_.emplace(address, hook_code_at(address));
    } else if (!on && it != user_breakpoints_.end()) {
        uc_hook_del(cpu_.engine(), it->second);
        user_breakpoints_.erase(it);
    }
}

// Brings the CPU to the address first, so that the exception looks as if the instruction there had
// raised it.
void Board::raise(Exception e, std::uint32_t address, Time timeout) {
    if (run_to(address, timeout) != Stop::Breakpoint)
        throw std::runtime_error("raise: " + hex(address) + " was not reached");
    cpu_.enter(e, address);
}

// ---- Memory -----------------------------------------------------------------------------------

std::uint32_t Board::symbol(std::string_view name) const {
    if (auto address = image_.find(name))
        return *address;
    throw std::out_of_range("no symbol `" + std::string(name) + "` in the firmware image");
}

// Gives a pointer only when the whole range lies in RAM: two bytes at 0x0c7fffff would end at
// 0x0c800001, past the end, and give nullptr. Writes through the pointer do not drop translated
// code as write_bytes() does.
std::uint8_t *Board::ram_at(std::uint32_t address, std::size_t count) {
    if (address < kRamBase || std::uint64_t{address} + count > std::uint64_t{kRamBase} + kRamSize)
        return nullptr;
    return ram_.data() + (address - kRamBase);
}

std::vector<std::uint8_t> Board::read_bytes(std::uint32_t address, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // Going through the engine reaches ROM and SRAM as well as RAM.
    if (uc_mem_read(cpu_.engine(), address, bytes.data(), count) != UC_ERR_OK)
        throw std::out_of_range("read of " + std::to_string(count) + " bytes at " + hex(address) + ": no memory there");
    return bytes;
}

// Code the CPU has already translated is translated again after a write over it.
void Board::write_bytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
    if (uc_mem_write(cpu_.engine(), address, bytes.data(), bytes.size()) != UC_ERR_OK)
        throw std::out_of_range("write of " + std::to_string(bytes.size()) + " bytes at " + hex(address) +
                                ": no memory there");
    uc_ctl_remove_cache(cpu_.engine(), address, address + bytes.size());
}

std::uint8_t Board::read8(std::uint32_t address) { return read_bytes(address, 1)[0]; }
std::uint16_t Board::read16(std::uint32_t address) {
    auto b = read_bytes(address, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
std::uint32_t Board::read32(std::uint32_t address) {
    auto b = read_bytes(address, 4);
    // Little-endian: the bytes 78 56 34 12 give 0x12345678. The top byte is widened to unsigned
    // first, because shifting it as an int could reach the sign bit.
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

// Stops at the terminator or after `max` characters, whichever comes first; running off the end of
// memory before either throws, through read8().
std::string Board::read_string(std::uint32_t address, std::size_t max) {
    std::string s;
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
    // The text is kept whether or not a sink is set, so a sink attached late misses only its own
    // calls.
    console_.push_back(static_cast<char>(byte));
    if (console_sink_)
        console_sink_(byte);
}

void Board::warn(const std::string &message) { log_.report(LogKind::GuestError, "", message); }

// ---- Input ------------------------------------------------------------------------------------

namespace {

// The index is 0 to 15 for the keypad, and 0 (left) or 1 (right) for the push buttons.
struct InputName {
    bool keypad;
    unsigned index;
};

std::optional<InputName> parse_input(std::string_view name) {
    if (name == "pb-left")
        return InputName{false, 0};
    if (name == "pb-right")
        return InputName{false, 1};
    if (name.size() == 4 && name.starts_with("key")) {
        char c = name[3];
        if (c >= '0' && c <= '9')
            return InputName{true, static_cast<unsigned>(c - '0')};
        // Hex digits in lower case only: `keyc` gives 'c' - 'a' + 10 = 12, while `keyC` is no
        // input name.
        if (c >= 'a' && c <= 'f')
            return InputName{true, static_cast<unsigned>(c - 'a' + 10)};
    }
    return std::nullopt;
}

InputName input_or_throw(std::string_view name) {
    auto input = parse_input(name);
    if (!input)
        throw std::invalid_argument("unknown key `" + std::string(name) + "` (want key0..keyf, pb-left, pb-right)");
    return *input;
}

}  // namespace

bool Board::is_input_name(std::string_view name) { return parse_input(name).has_value(); }

// The key stays down until release() is called with the same name. An unknown name throws before
// any input changes.
void Board::press(std::string_view name) {
    InputName in = input_or_throw(name);
    if (in.keypad)
        keypad_->set_key(in.index, true);
    else
        buttons_->set_button(in.index, true);
}

void Board::release(std::string_view name) {
    InputName in = input_or_throw(name);
    if (in.keypad)
        keypad_->set_key(in.index, false);
    else
        buttons_->set_button(in.index, false);
}

}  // namespace tarvo
