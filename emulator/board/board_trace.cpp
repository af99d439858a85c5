// The board's trace: what the firmware does to the devices, its interrupts and exceptions, and
// what the board does not model or the firmware gets wrong, as one line an event (core/trace.h).
#include "board/board.h"
#include "core/address_map.h"
#include "core/hex.h"
#include "devices/intc.h"
#include "devices/interrupt_sources.h"

namespace tarvo {

namespace {

// The manual's name of the register at `address` (UCON0, not the model's UCON), if it has one.
const char *manual_name(std::uint32_t address) {
    // The low two bits are dropped, so a byte access in the middle of a word finds the register of
    // that word.
    for (const auto &r : map::kRegisters)
        if (r.address == (address & ~3u))
            return r.name;
    return nullptr;
}

// Looks up the model's register by its offset in the device, rounded down to a word: 0x22 finds
// the one at 0x20. Null if the device lists none there.
const RegisterInfo *register_at(const Device &device, std::uint32_t offset) {
    for (const auto &reg : device.registers())
        if (reg.offset == (offset & ~3u))
            return &reg;
    return nullptr;
}

}  // namespace

void Board::start_trace(unsigned kinds, std::FILE *out, TraceFilter filter) {
    // Comes before the tests below, which ask the trace which kinds are on.
    trace_.start(kinds, out);
    trace_.set_filter(std::move(filter));
    // One observer serves three kinds, since trace_access() sorts each access into them; with none
    // of the three on, the bus gets no observer here.
    if (trace_.on(TraceKind::Io) || trace_.on(TraceKind::Unimp) || trace_.on(TraceKind::Guest))
        bus_.set_observer([this](const Bus::Window *w, std::uint32_t address, std::uint32_t value, unsigned size,
                                 bool write) { trace_access(w, address, value, size, write); });
    if (trace_.on(TraceKind::Irq))
        intc_->set_observer([this](unsigned bit, bool edge, bool active) {
            // An edge is told as a pulse whatever `active` says; the level matters only for a
            // line.
            std::string what = edge ? "pulse" : active ? "line raised" : "line lowered";
            trace_.line(TraceKind::Irq, now(), cpu_.pc(),
                        std::string("request ") + irq_source_name(bit) + " (" + what + ")");
        });
    // Needed for either kind, because trace_exception() files interrupts under Irq and the other
    // exceptions under Exc.
    if (trace_.on(TraceKind::Irq) || trace_.on(TraceKind::Exc))
        executor_.set_exception_observer(
            [this](Exception e, std::uint32_t at, std::uint32_t vector) { trace_exception(e, at, vector); });
    if (trace_.on(TraceKind::Unimp) || trace_.on(TraceKind::Guest))
        log_.set_observer([this](LogKind kind, const std::string &message) {
            // Whatever the log does not mark as not modelled counts as the firmware's doing.
            trace_.line(kind == LogKind::NotModelled ? TraceKind::Unimp : TraceKind::Guest, now(), cpu_.pc(), message);
        });
}

// Turns one bus access into at most two lines: a complaint if no register is there, then the
// access itself if the filter wants it.
void Board::trace_access(const Bus::Window *w, std::uint32_t address, std::uint32_t value, unsigned size, bool write) {
    auto pc = executor_.running_instruction();
    std::string access = std::string(write ? "write " : "read ") + std::to_string(size) + " at " + hex(address);
    // Without a window there is no device to name, so this must return before `w` is used below.
    if (!w) {
        trace_.line(TraceKind::Guest, now(), pc, access + ": nothing answers there");
        return;
    }
    // A window may begin partway into its device: with base 0x1000 and first offset 0x20, address
    // 0x1004 is offset 0x24.
    std::uint32_t offset = address - w->base + w->first_offset;
    const RegisterInfo *reg = register_at(*w->device, offset);
    // A device that lists no registers at all is not complained about.
    if (!reg && !w->device->registers().empty())
        trace_.line(TraceKind::Unimp, now(), pc,
                    access + ": " + std::string(w->device->name()) + " has no register there");
    const char *manual = manual_name(address);
    // The manual's name comes first, then the model's, then the device's; the filter is asked with
    // the name that is printed.
    std::string name = manual ? manual : reg ? reg->name : std::string(w->device->name());
    if (!trace_.wants_io(address, w->device->name(), name))
        return;
    // Two hex digits for each byte accessed, so a halfword shows four.
    trace_.line(TraceKind::Io, now(), pc,
                std::string(write ? "W " : "R ") + name + " " + hex(address) + " = " + hex(value, 2 * size) + " (" +
                    std::to_string(size) + ")");
}

void Board::trace_exception(Exception e, std::uint32_t at, std::uint32_t vector) {
    bool interrupt = e == Exception::Irq || e == Exception::Fiq;
    std::string data = e == Exception::DataAbort ? ", data address " + hex(executor_.abort_address()) : "";
    trace_.line(interrupt ? TraceKind::Irq : TraceKind::Exc, now(), at,
                std::string(interrupt ? "enter " : "exception ") + exception_name(e) + " at " + hex(at) + ", to " +
                    hex(vector) + data);
    // Only interrupts are followed to their return.
    if (!interrupt || !trace_.on(TraceKind::Irq))
        return;
    // The handler returns when the CPU is back at the interrupted instruction in the mode it
    // was interrupted in.
    std::uint32_t mode = psr::mode_of(cpu_.spsr());
    // The mode is copied now, because SPSR may hold something else by the time the handler
    // returns.
    executor_.watch_until(at, [this, e, at, mode] {
        // Reaching the address in another mode is not the return, so the watch goes on.
        if (psr::mode_of(cpu_.cpsr()) != mode)
            return false;
        trace_.line(TraceKind::Irq, now(), at, std::string("return from ") + exception_name(e) + " to " + hex(at));
        return true;
    });
}

}  // namespace tarvo
