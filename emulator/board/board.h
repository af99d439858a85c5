// The emulated S3CEV40 board, and the API tests and front ends drive it through.
//
// One Board holds the CPU, RAM and ROM, the monitor, the virtual clock and every device. It
// loads a firmware ELF and the asset map, runs on board time (until a time, a symbol or a
// condition), calls firmware functions by their source names, reads and writes memory, CPU and
// device registers, and presses keys and buttons.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/input.h"
#include "core/log.h"
#include "core/outside_input.h"
#include "core/scheduler.h"
#include "core/trace.h"
#include "cpu/cpu.h"
#include "cpu/executor.h"
#include "cpu/memory_map.h"
#include "formats/elf.h"

namespace tarvo {

class InterruptController;
class ClockPower;
class SystemConfig;
class MemoryController;
class Ports;
class Uart;
class Watchdog;
class Leds;
class SevenSegment;
class Timers;
class Rtc;
class LcdController;
class Panel;
class Iis;
class Bdma;
class Codec;
class SoundOutput;
class Keypad;
class Buttons;
class Semihosting;

// How the firmware ended a run by itself.
struct FirmwareExit {
    enum class Way : std::uint8_t { MainReturned, Semihosting } way;
    std::uint32_t value;  // main's r0, or the status the semihosting exit gave
    TARVO_STATE_FIELDS(way, value)
};

// The console's latest bytes, and the count of all it ever sent. Once kKept bytes have been
// sent it keeps between kKept and twice that many, the oldest going kKept at a time, so a run
// of any length holds at most 2 * kKept; the rest went to the console's sink as it came.
class ConsoleWindow {
public:
    static constexpr std::size_t kKept = std::size_t{1} << 20;

    void push_back(char byte) {
        if (kept_.size() == 2 * kKept) {
            kept_.erase(0, kKept);
            dropped_ += kKept;
        }
        kept_.push_back(byte);
    }
    // Every byte sent, kept or not.
    std::size_t size() const { return dropped_ + kept_.size(); }
    // Back to the first `sent` bytes sent (no more than there are): those of them still kept stay.
    void resize(std::size_t sent) {
        if (sent < dropped_)
            dropped_ = sent;
        kept_.resize(std::min(kept_.size(), sent - dropped_));
    }
    const std::string &kept() const { return kept_; }
    // As a save state holds it: the bytes kept, and the count of all sent.
    void restore(std::string kept, std::size_t sent) {
        kept_ = std::move(kept);
        dropped_ = sent - std::min(sent, kept_.size());
    }
    // What a digest of the board hashes: the bytes kept.
    operator std::string_view() const { return kept_; }

private:
    std::string kept_;
    std::size_t dropped_ = 0;
};

// The status word main is entered with by default: SVC mode, IRQ and FIQ masked.
inline constexpr std::uint32_t kEntryPsrSvc = psr::kReset;

class Board {
public:
    Board();
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // ---- Loading (throw LoadError with a message naming the file) ---------------------------
    void load_elf(const std::filesystem::path &elf);
    void load_assets(const std::filesystem::path &map);
    const ElfImage &image() const { return image_; }
    // The status word the monitor enters main with (mode and masks).
    void set_entry_psr(std::uint32_t psr);
    // Power-on reset: every device back to its reset state, the CPU at the monitor's reset vector.
    // RAM keeps its contents.
    void reset();
    // `listener` runs after every reset of the devices: this one, the watchdog's and the
    // firmware's own.
    void on_reset(std::function<void()> listener) { reset_listeners_.push_back(std::move(listener)); }

    // ---- Running on board time ------------------------------------------------------------
    Stop run_for(Time duration);
    Stop run_until(const std::function<bool()> &done, Time timeout);
    Stop run_to(std::uint32_t address, Time timeout);
    Stop run_to(std::string_view symbol, Time timeout);
    // Resets and runs the monitor until the image's entry point is reached.
    void boot();
    // Calls a firmware function with up to 8 word arguments and returns r0. The CPU's registers
    // are saved around the call, so a running program carries on afterwards as it was; the
    // status word is left as the function set it.
    // Throws std::runtime_error if it does not return within `timeout`.
    std::uint32_t call(std::string_view function, std::initializer_list<std::uint32_t> args = {},
                       Time timeout = 30 * kSecond);
    std::uint32_t call(std::uint32_t address, std::initializer_list<std::uint32_t> args = {},
                       Time timeout = 30 * kSecond);
    // Executes one instruction (after entering a pending interrupt, if the core takes one).
    void step() { executor_.step(); }
    // Breakpoints of a debugger: runs stop with Stop::Breakpoint when the CPU reaches one.
    void set_breakpoint(std::uint32_t address, bool on) { executor_.set_breakpoint(address, on); }
    std::optional<std::uint32_t> breakpoint_hit() const { return executor_.breakpoint_hit(); }
    // A debugger's watchpoints and range steps (see executor.h).
    bool add_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
        return executor_.add_watchpoint(kind, address, length);
    }
    bool remove_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length) {
        return executor_.remove_watchpoint(kind, address, length);
    }
    std::optional<WatchHit> watch_hit() const { return executor_.watch_hit(); }
    Stop run_range(Time duration, std::uint32_t begin, std::uint32_t end) {
        return executor_.run_range(now() + duration, begin, end);
    }
    // Runs to `address` and then enters `e` as if the instruction there had caused it.
    void raise(Exception e, std::uint32_t address, Time timeout = 10 * kSecond);
    Time now() const { return scheduler_.now(); }
    std::uint64_t instructions() const { return executor_.instructions(); }
    // Loops the firmware only waits in are counted without running them (on by default); the
    // board behaves the same either way, instruction for instruction.
    void set_fast_forward(bool on) { executor_.set_fast_forward(on); }
    std::uint64_t skipped_instructions() const { return executor_.skipped_instructions(); }
    // The CPU stopped by the IDLE request, waiting for an interrupt.
    bool idle() const { return executor_.idle(); }
    // Whether the firmware has entered its fatal-error path (the function `fatalerror`).
    bool fatal_entered() const { return fatal_entered_; }
    // The monitor parked after reporting an unexpected exception.
    bool monitor_halted() const { return executor_.parked() && !firmware_exit_; }

    // ---- Memory, symbols, registers --------------------------------------------------------
    std::uint32_t symbol(std::string_view name) const;  // throws std::out_of_range
    std::optional<std::uint32_t> find_symbol(std::string_view name) const { return image_.find(name); }
    std::uint8_t read8(std::uint32_t address);
    std::uint16_t read16(std::uint32_t address);
    std::uint32_t read32(std::uint32_t address);
    void write8(std::uint32_t address, std::uint8_t value);
    void write16(std::uint32_t address, std::uint16_t value);
    void write32(std::uint32_t address, std::uint32_t value);
    std::vector<std::uint8_t> read_bytes(std::uint32_t address, std::size_t count);
    void write_bytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes);
    std::string read_string(std::uint32_t address, std::size_t max = 4096);
    // RAM as host memory (0x0c000000..0x0c7fffff); a null pointer outside it.
    std::uint8_t *ram_at(std::uint32_t address, std::size_t count = 1) { return memory_.ram_at(address, count); }
    RamView ram() { return memory_.ram(); }
    Cpu &cpu() { return cpu_; }
    // Device registers through the bus (logged like a CPU access when logging is on).
    std::uint32_t device_read(std::uint32_t address, unsigned size = 4) { return bus_.read(address, size); }
    void device_write(std::uint32_t address, std::uint32_t value, unsigned size = 4) {
        bus_.write(address, value, size);
    }

    // ---- Observation ------------------------------------------------------------------------
    Scheduler &scheduler() { return scheduler_; }
    Bus &bus() { return bus_; }
    // The console's latest bytes (all of a short run's; see ConsoleWindow), how many it has sent
    // in all, and a sink that gets each byte as it leaves.
    const std::string &console() const { return console_.kept(); }
    std::size_t console_sent() const { return console_.size(); }
    void set_console_sink(std::function<void(std::uint8_t)> sink) { console_sink_ = std::move(sink); }
    void console_put(std::uint8_t byte);
    // Warnings about things the firmware did that the board does not support or ignores.
    const std::vector<std::string> &warnings() const { return log_.messages(); }
    void set_print_warnings(bool on) { log_.set_print(on); }
    void warn(const std::string &message);
    Log &log() { return log_; }
    // An instrument that hears of every instruction the CPU runs (cpu/instruction_observer.h),
    // until removed; the run stays the same.
    void add_observer(InstructionObserver &observer) { executor_.add_observer(observer); }
    void remove_observer(InstructionObserver &observer) { executor_.remove_observer(observer); }
    // Trace lines of `kinds` (see core/trace.h) to `out`, which stays open as long as the board.
    void start_trace(unsigned kinds, std::FILE *out, TraceFilter filter = {});

    // ---- Devices ------------------------------------------------------------------------------
    InterruptController &intc() { return *intc_; }
    ClockPower &clock_power() { return *clock_power_; }
    SystemConfig &system_config() { return *system_config_; }
    MemoryController &memory_controller() { return *memory_controller_; }
    // How instructions and accesses take time: the board's timing (the default: cycle types,
    // the memory controller's wait states, cache and write buffer) or the fixed four cycles an
    // instruction. Set it before running; a run keeps it.
    void set_timing(TimingMode mode);
    TimingMode timing() const { return timing_mode_; }
    const BusTiming &bus_timing() const { return executor_.timing(); }
    Ports &ports() { return *ports_; }
    Uart &uart0() { return *uart0_; }
    Uart &uart1() { return *uart1_; }
    Uart &uart(unsigned n) const;  // UART0 or UART1
    Watchdog &watchdog() { return *watchdog_; }
    Leds &leds() { return *leds_; }
    SevenSegment &segs() { return *segs_; }
    Timers &timers() { return *timers_; }
    Rtc &rtc() { return *rtc_; }
    LcdController &lcd() { return *lcd_; }
    Panel &panel() { return *panel_; }
    Iis &iis() { return *iis_; }
    Bdma &bdma() { return *bdma_; }
    Codec &codec() { return *codec_; }
    SoundOutput &sound() { return *sound_; }
    Keypad &keypad() { return *keypad_; }
    Buttons &buttons() { return *buttons_; }

    // ---- Outside inputs (board_inputs.cpp) ----------------------------------------------------
    // The one place where everything from outside reaches the board (a key or button pressed or
    // released, bytes reaching a UART, the contacts' bounce, a debugger's write): applied where
    // the run stands (between two instructions) and told to the input listener. A bounce
    // setting it already has changes nothing. Bytes sent to a UART arrive on its line at its rate.
    void receive(const OutsideInput &input);
    // A debugger's writes: memory (ROM, RAM, SRAM) or one device register of 1, 2 or 4 bytes
    // at an address of that alignment; a register by the debugger's number. False, with nothing
    // written, where there is no such memory or register or the value is refused.
    bool debugger_write_memory(std::uint32_t address, const std::vector<std::uint8_t> &bytes);
    bool debugger_write_register(unsigned number, std::uint32_t value);
    // An input to come: at the first instruction boundary at or after its time, once the events
    // due there have run (a moment given by its instruction count: before that instruction).
    void receive_at(const Moment &at, OutsideInput input);
    // `work` runs at the first instruction boundary at or after `at`, after the inputs there.
    void at_boundary(Time at, std::function<void()> work);
    // Inputs to come that are due by `at` are dropped (a state loaded already holds them).
    void drop_inputs_until(const Moment &at);
    // Where the run stands now.
    Moment moment() const { return {now(), instructions(), false}; }

    // ---- The machine as data (board_machine.cpp), for the history (replay/history.h) -----------
    // Runs until the CPU stands before instruction `count` (Stop::Breakpoint),
    // passing over breakpoints; or the board halts.
    Stop run_to_instruction(std::uint64_t count);
    // The firmware image, its assets and the entry mode, as one hash.
    std::uint64_t identity() const;
    // A hash of the whole machine: the moment, the CPU's registers of every mode, memory, every
    // device register whose read changes nothing, the panel and the console.
    std::uint64_t state_digest();
    // ROM, RAM and SRAM as host memory.
    std::array<std::span<std::uint8_t>, 3> memory_regions();
    // The CPU, the run, the clock, the board's own state and every part, as bytes, and back
    // (memory is the caller's; the console's count of bytes sent is returned). Restoring replaces
    // the present state without telling the devices' listeners, and keeps the inputs to come.
    // Throws StateError for bytes that cannot be a machine of this board.
    std::vector<std::uint8_t> machine_bytes() const;
    std::uint64_t restore_machine(std::span<const std::uint8_t> bytes);
    ConsoleWindow &console_window() { return console_; }
    // The console's kept bytes again to its sink (a state loaded).
    void resend_console();
    // Running again what already ran: the console's sink hears nothing.
    void set_replaying(bool on) { quiet_ = on; }
    // The run's machinery, for the history's runs to an instruction and scans for stops.
    Executor &executor() { return executor_; }
    // What a history hears (one at a time): each input taken, with its moment; each power-on
    // reset (where a history begins); each instruction boundary a run stops at.
    void set_input_listener(std::function<void(const TimedInput &)> l) { input_listener_ = std::move(l); }
    void set_power_on_listener(std::function<void()> l) { power_on_listener_ = std::move(l); }
    void set_boundary_listener(std::function<void()> l) { boundary_listener_ = std::move(l); }
    // `listener` hears every time the board was put back in time (going back, or a state
    // loaded): the devices then stand as they were there, restored without telling their own
    // listeners. Told by the history once the board stands where it went.
    void on_rewound(std::function<void()> listener) { rewind_listeners_.push_back(std::move(listener)); }
    void rewound();

    // ---- Serial lines, semihosting and the firmware's own end ------------------------------------
    // Bytes sent to UART n that have not yet arrived on its line.
    std::size_t uart_pending(unsigned n) const;
    // `listener` gets each byte as it leaves UART n's line (UART0's also go to the console).
    void set_uart_listener(unsigned n, std::function<void(std::uint8_t)> listener);
    // Semihosting (off by default, when every SWI is the firmware's own): SWI 0x123456 (ARM)
    // and SWI 0xAB (Thumb) ask the host for its services instead.
    void set_semihosting(bool on);
    // How the firmware ended the run, once it has: main returned, or a semihosting exit. The CPU
    // then stops for good, and the devices run on for a moment while the console sends what it
    // holds.
    const std::optional<FirmwareExit> &firmware_exit() const { return firmware_exit_; }

private:
    // What the devices' wiring calls.
    void interrupts_changed() { executor_.interrupts_changed(); }
    void request_idle() { executor_.request_idle(); }
    void request_reset() { executor_.request_reset(); }
    // Where a part answers on the bus: base, size, and the offset the window starts at.
    struct Window {
        std::uint32_t base, size, first_offset = 0;
    };
    void assemble();
    // Makes a device with its connections, attaches it at its windows and registers it for reset.
    template <std::derived_from<Device> Model, typename... Wires>
    Model *part(std::initializer_list<Window> windows, Wires &&...wires) {
        Model *model = own(std::make_unique<Model>(std::forward<Wires>(wires)...));
        add(*model, windows);
        return model;
    }
    // Makes a part that is not on the bus with its connections and registers it for reset.
    template <std::derived_from<Part> Model, typename... Wires>
    Model *part(Wires &&...wires) {
        Model *model = own(std::make_unique<Model>(std::forward<Wires>(wires)...));
        reset_order_.push_back(model);
        return model;
    }
    template <typename Model>
    Model *own(std::unique_ptr<Model> owned) {
        Model *model = owned.get();
        parts_.push_back(std::move(owned));
        return model;
    }
    void add(Device &device, std::initializer_list<Window> windows);
    void trace_access(const Bus::Window *w, std::uint32_t address, std::uint32_t value, unsigned size, bool write);
    void trace_exception(Exception e, std::uint32_t at, std::uint32_t vector);
    DeviceLog log(const char *device) { return DeviceLog(log_, device); }
    void attach_host_services();
    void uart_line_out(unsigned n, std::uint8_t byte);
    void end_by_firmware(FirmwareExit exit);
    void reset_parts();
    void timing_changed();
    void apply(const OutsideInput &input);
    void at_boundary_stop();
    void check_handler_held();
    void apply_instruction_inputs();
    void watch_instruction(std::uint64_t count);

    Log log_;
    Trace trace_;
    Cpu cpu_;
    Scheduler scheduler_;
    Bus bus_;
    ElfImage image_;
    std::uint32_t entry_psr_ = kEntryPsrSvc;

    std::unique_ptr<InterruptController> intc_;  // made first: the CPU's interrupt input
    std::vector<std::unique_ptr<Part>> parts_;   // the others, in the order they were made
    std::vector<Part *> reset_order_;
    std::vector<std::function<void()>> reset_listeners_;
    ClockPower *clock_power_ = nullptr;
    SystemConfig *system_config_ = nullptr;
    MemoryController *memory_controller_ = nullptr;
    Ports *ports_ = nullptr;
    Uart *uart0_ = nullptr, *uart1_ = nullptr;
    Watchdog *watchdog_ = nullptr;
    Leds *leds_ = nullptr;
    SevenSegment *segs_ = nullptr;
    Timers *timers_ = nullptr;
    Rtc *rtc_ = nullptr;
    Panel *panel_ = nullptr;
    LcdController *lcd_ = nullptr;
    SoundOutput *sound_ = nullptr;
    Codec *codec_ = nullptr;
    Iis *iis_ = nullptr;
    Bdma *bdma_ = nullptr;
    Keypad *keypad_ = nullptr;
    Buttons *buttons_ = nullptr;

    MemoryMap memory_;
    Executor executor_;

    ConsoleWindow console_;
    std::function<void(std::uint8_t)> console_sink_;

    bool fatal_entered_ = false;
    bool handler_held_told_ = false;

    std::unique_ptr<Semihosting> semihosting_;
    std::array<std::function<void(std::uint8_t)>, 2> uart_listeners_;
    std::optional<FirmwareExit> firmware_exit_;
    // Outside inputs, and what the history hears.
    std::function<void(const TimedInput &)> input_listener_;
    std::function<void()> power_on_listener_, boundary_listener_;
    std::multimap<Time, OutsideInput> inputs_at_time_;
    std::multimap<std::uint64_t, OutsideInput> inputs_at_instruction_;
    std::multimap<Time, std::function<void()>> work_at_time_;
    bool bounce_ = false;
    bool quiet_ = false;  // running again what already ran: the console's sink hears nothing
    std::uint64_t identity_ = 0;
    std::vector<std::function<void()>> rewind_listeners_;
    TimingMode timing_mode_ = TimingMode::Board;
};

}  // namespace tarvo
