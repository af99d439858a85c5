// The whole board as data: its identity, its digest, and the machine as bytes and back, which
// the history keeps in checkpoints and save states; and exact positions.
#include <set>

#include "board/board.h"
#include "core/address_map.h"
#include "core/digest.h"
#include "core/state_io.h"
#include "cpu/cpu_registers.h"
#include "devices/panel.h"

namespace tarvo {

Stop Board::run_to_instruction(std::uint64_t count) { return executor_.run_to_instruction(count, kNever); }

std::array<std::span<std::uint8_t>, 3> Board::memory_regions() {
    return {memory_.rom(), memory_.ram().bytes, memory_.sram()};
}

// The CPU, the run, the clock, the board's own state, then every part in the order of the parts
// list: a part added later only needs its own save and restore.
std::vector<std::uint8_t> Board::machine_bytes() const {
    StateWriter out;
    out(cpu_.state(), executor_.machine(), scheduler_.state(), fatal_entered_, handler_held_told_, firmware_exit_,
        bounce_, static_cast<std::uint64_t>(console_.size()));
    for (const Part *part : reset_order_)
        part->save(out);
    return out.take();
}

std::uint64_t Board::restore_machine(std::span<const std::uint8_t> bytes) {
    StateReader in(bytes);
    CoreState core;
    Executor::Machine run;
    Scheduler::State clock;
    std::uint64_t console = 0;
    in(core, run, clock, fatal_entered_, handler_held_told_, firmware_exit_, bounce_, console);
    in.require(clock.position.mclk_hz != 0, "a clock of no frequency");
    cpu_.state() = core;
    scheduler_.restore(clock);
    for (Part *part : reset_order_)
        part->restore(in);
    in.require(in.at_end(), "it holds more than the board");
    // The bus's costs follow the memory controller's and SYSCFG's registers as restored; then
    // what the bus held (open rows, cached lines, buffered writes).
    timing_changed();
    executor_.restore(run);
    // The run's marks went with the run it replaced: the inputs still to come mark theirs again.
    for (const auto &pending : inputs_at_instruction_)
        watch_instruction(pending.first);
    return console;
}

void Board::resend_console() {
    if (console_sink_)
        for (char byte : console_.kept())
            console_sink_(static_cast<std::uint8_t>(byte));
}

void Board::rewound() {
    for (const auto &listener : rewind_listeners_)
        listener();
}

// ---- Digests --------------------------------------------------------------------------------------

std::uint64_t Board::identity() const { return Digest().add(identity_).add(entry_psr_).value(); }

std::uint64_t Board::state_digest() {
    Digest d;
    Moment at = moment();
    d.add(identity()).add(at.time).add(at.instruction).add(at.inside_block);
    for (unsigned n = 0; n < cpu_register_count(); ++n)
        d.add(read_cpu_register(cpu_, n).value_or(0));
    for (std::span<const std::uint8_t> region : memory_regions())
        d.add(region);
    std::set<Device *> seen;
    for (const auto &w : bus_.windows()) {
        if (!seen.insert(w.device).second)
            continue;
        d.add(w.device->name());
        for (const RegisterInfo &reg : w.device->registers())
            if (w.device->pure_read(reg.offset))
                d.add(w.device->read(reg.offset, 4));
    }
    d.add(panel_->pixels()).add(console_);
    // Under the board's timing, what the bus holds that makes the time of what comes next:
    // open rows, cached lines and buffered writes (as cycles still to go). The fixed timing
    // holds nothing.
    if (timing_mode_ == TimingMode::Board) {
        const BusTiming::State &bus = executor_.timing().state();
        std::uint64_t cycles = executor_.timing_state().cycles;
        for (std::uint32_t row : bus.open_row)
            d.add(row);
        for (std::uint32_t k = 0; k < bus.writes; ++k)
            d.add(bus.write_done[k] - std::min(bus.write_done[k], cycles));
        for (std::uint32_t line : bus.cache.line)
            d.add(line);
        d.add(std::span<const std::uint8_t>(bus.cache.age));
    }
    return d.value();
}

}  // namespace tarvo
