// The board's one place for inputs from outside, and the inputs scheduled to come.
#include <stdexcept>

#include "board/board.h"
#include "core/address_map.h"
#include "cpu/cpu_registers.h"
#include "devices/buttons.h"
#include "devices/keypad.h"
#include "devices/uart.h"

namespace tarvo {

namespace {

// Gathers several lambdas into one object whose call operator is overloaded by argument type, so
// that std::visit runs the lambda for the kind of input held. An input kind that no lambda accepts
// fails to compile.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets `Overloaded{...}` work out its base classes from the lambdas given, whose types cannot be
// written out.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// A device takes one whole, aligned access: 4 bytes at an address ending in 2 are refused, and so
// are 3 bytes anywhere. The sizes are tested first, so a size of 0 never reaches the remainder.
bool device_access(std::uint32_t address, std::size_t size) {
    return (size == 1 || size == 2 || size == 4) && address % size == 0;
}

// Goes from the last byte to the first, so the first ends up lowest: {0x34, 0x12} gives 0x12, then
// 0x1234. No bytes give 0; beyond four, the last bytes are shifted out.
std::uint32_t little_endian(const std::vector<std::uint8_t> &bytes) {
    std::uint32_t value = 0;
    for (std::size_t k = bytes.size(); k-- > 0;)
        value = value << 8 | bytes[k];
    return value;
}

}  // namespace

// Applies an input now and reports it to the listener. A bounce setting equal to the present one
// is dropped first, so it is neither applied nor reported.
void Board::receive(const OutsideInput &input) {
    if (auto *b = std::get_if<BounceSetting>(&input); b && b->on == bounce_)
        return;
    // Taken before the input is applied, so the listener gets the position the input came in at.
    Moment at = moment();
    apply(input);
    if (input_listener_)
        input_listener_({at, input});
}

// Changes the machine without telling the listener; inputs that must be reported go through
// receive().
void Board::apply(const OutsideInput &input) {
    std::visit(Overloaded{
                   [this](const KeyChange &k) {
                       if (is_key(k.input))
                           keypad_->set_key(index_of(k.input), k.down);
                       else
                           buttons_->set_button(index_of(k.input), k.down);
                   },
                   [this](const BounceSetting &b) {
                       // The board keeps its own copy beside those of the keypad and buttons:
                       // receive() compares with it to drop a setting that changes nothing.
                       bounce_ = b.on;
                       keypad_->set_bounce(b.on);
                       buttons_->set_bounce(b.on);
                   },
                   [this](const UartBytes &u) { (u.uart == 1 ? uart1_ : uart0_)->receive(u.bytes); },
                   [this](const MemoryWrite &w) {
                       // Memory takes the bytes as they are, whatever their number. Otherwise they
                       // go out as a single bus write, which holds four bytes at most;
                       // debugger_write_memory() checks that size beforehand.
                       if (memory_.memory_at(w.address, w.bytes.size()))
                           write_bytes(w.address, w.bytes);
                       else
                           bus_.write(w.address, little_endian(w.bytes), static_cast<unsigned>(w.bytes.size()));
                   },
                   [this](const RegisterWrite &r) { write_cpu_register(cpu_, r.number, r.value); },
               },
               input);
}

bool Board::debugger_write_memory(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
    bool to_memory = memory_.memory_at(address, bytes.size());
    bool to_device = device_access(address, bytes.size()) && bus_.device_at(address);
    // Refused before receive(), so a write that has no target never reaches the listener as an
    // input.
    if (bytes.empty() || (!to_memory && !to_device))
        return false;
    receive(MemoryWrite{address, bytes});
    return true;
}

// Whether the core takes the value is known by writing it: a value it takes is put back and
// written again as an input, so that the history holds it.
bool Board::debugger_write_register(unsigned number, std::uint32_t value) {
    auto old = read_cpu_register(cpu_, number);
    // A register that cannot be read is refused too, as there would be no old value to put back.
    if (!old || !write_cpu_register(cpu_, number, value))
        return false;
    write_cpu_register(cpu_, number, *old);
    receive(RegisterWrite{number, value});
    return true;
}

// ---- Inputs to come -----------------------------------------------------------------------------

void Board::receive_at(const Moment &at, OutsideInput input) {
    // A moment inside a block is kept by its instruction count, any other by its time; each kind
    // has its own queue and its own way of stopping the run.
    if (at.inside_block) {
        inputs_at_instruction_.emplace(at.instruction, std::move(input));
        watch_instruction(at.instruction);
        return;
    }
    inputs_at_time_.emplace(at.time, std::move(input));
    // An event there makes the run stop at the first instruction boundary at or after the time.
    scheduler_.at(at.time, [] {});
}

// Drops inputs up to and including the time given. For those kept by count, an equal count goes
// only if the moment is inside a block: at 100, with inputs at 99, 100 and 101, a moment inside
// drops two, another only the one at 99. Marks and events already set stay, and simply find
// nothing due.
void Board::drop_inputs_until(const Moment &at) {
    inputs_at_time_.erase(inputs_at_time_.begin(), inputs_at_time_.upper_bound(at.time));
    auto last = at.inside_block ? inputs_at_instruction_.upper_bound(at.instruction)
                                : inputs_at_instruction_.lower_bound(at.instruction);
    inputs_at_instruction_.erase(inputs_at_instruction_.begin(), last);
}

// The work is run by at_boundary_stop(), not by the event, which is empty and only makes the run
// stop.
void Board::at_boundary(Time at, std::function<void()> work) {
    work_at_time_.emplace(at, std::move(work));
    scheduler_.at(at, [] {});
}

void Board::watch_instruction(std::uint64_t count) {
    executor_.at_instruction(count, [this] {
        apply_instruction_inputs();
        return false;
    });
}

// At an instruction boundary the run stops at, after the events due: the inputs whose time has come, then the work.
void Board::at_boundary_stop() {
    check_handler_held();
    while (!inputs_at_time_.empty() && inputs_at_time_.begin()->first <= now()) {
        // Taken out of the queue before it is applied, so the loop still holds if receiving it
        // changes the queue.
        auto node = inputs_at_time_.extract(inputs_at_time_.begin());
        receive(node.mapped());
    }
    // Runs after the inputs, so the work sees their effect. Work that queues itself again must ask
    // for a time later than now(), or this loop does not end.
    while (!work_at_time_.empty() && work_at_time_.begin()->first <= now()) {
        auto node = work_at_time_.extract(work_at_time_.begin());
        node.mapped()();
    }
    if (boundary_listener_)
        boundary_listener_();
}

void Board::apply_instruction_inputs() {
    // Takes every input due, so when several marks stand at one count, the first applies them all
    // and the others find none.
    while (!inputs_at_instruction_.empty() && inputs_at_instruction_.begin()->first <= instructions()) {
        auto node = inputs_at_instruction_.extract(inputs_at_instruction_.begin());
        receive(node.mapped());
    }
}

}  // namespace tarvo
