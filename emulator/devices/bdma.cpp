/*
 * Moves data between RAM and the IIS FIFO, one unit at a time, as the IIS side requests it.
 * Setting the enable bit in BDICNT copies the initial registers to the current ones and marks the
 * channel Running; serve() then moves units until the request is met or the channel stops.
 * serving_ caches which channel answers each kind of request, so it must be refreshed whenever a
 * status, direction or request source changes. The IIS is brought up to date before a register
 * write or clock change takes effect, and is told when a channel starts or stops.
 */
#include "devices/bdma.h"

#include <string>

#include "core/address_map.h"
#include "core/hex.h"
#include "devices/iis.h"

namespace tarvo {

namespace {

// Dividing an offset by this gives the channel: 0x2c / 0x20 is 1, so BDICNT1 belongs to channel 1.
constexpr std::uint32_t kChannelStride = 0x20;
// BDCON: a command written (11 cancels), the channel's status read.
constexpr Field kCommand{"CMD", 0, 2}, kStatus{"STE", 4, 2};
constexpr unsigned kCancel = 3;
// BDISRC and BDIDES: the address, its step, and the unit's size (BDISRC: 00 byte, 01 half-word,
// 10 word) or the direction (BDIDES). The current address registers hold the address alone.
constexpr Field kAddress{"ADDR", 0, 28};
constexpr Field kSourceStep{"DAL", 28, 2}, kUnitSize{"DST", 30, 2};
constexpr Field kDestinationStep{"DAS", 28, 2}, kDirection{"TDM", 30, 2};
// BDICNT: the count in bytes, the enable, auto reload, the interrupt mode, the transfer mode and
// the request source. BDCCNT holds the count alone.
constexpr Field kCount{"ICNT", 0, 20}, kEnable{"EN", 20, 1}, kAutoReload{"AR", 21, 1}, kInterruptMode{"INTS", 22, 2},
    kTransferMode{"TMODE", 26, 2}, kRequestSource{"QSC", 30, 2};
constexpr Field kCurrentCount{"CCNT", 0, 20};

// Field codes.
enum Step : unsigned { Increment = 1, Decrement = 2, Fixed = 3 };
enum Direction : unsigned { MemoryToPeripheral = 1, PeripheralToMemory = 2, PeripheralToPeripheral = 3 };
constexpr unsigned kRequestIis = 1, kInterruptAtEnd = 3;

// Codes 0, 1 and 2 give 1, 2 and 4 bytes; start() turns code 3 away.
unsigned unit_bytes(std::uint32_t isrc) { return 1u << kUnitSize.of(isrc); }

std::string channel(unsigned n) { return "BDMA" + std::to_string(n); }

// The result is cut to the 28 address bits, so it wraps within them: 0x0ffffffe plus 2 gives 0. A
// fixed step returns the address as it is.
std::uint32_t stepped(std::uint32_t address, unsigned step, unsigned size) {
    if (step == Increment)
        return kAddress.of(address + size);
    if (step == Decrement)
        return kAddress.of(address - size);
    return address;
}

constexpr Field kBdconFields[] = {kCommand, kStatus};
constexpr Field kBdisrcFields[] = {kAddress, kSourceStep, kUnitSize};
constexpr Field kBdidesFields[] = {kAddress, kDestinationStep, kDirection};
constexpr Field kBdicntFields[] = {kCount, kEnable, kAutoReload, kInterruptMode, kTransferMode, kRequestSource};
constexpr Field kAddressFields[] = {kAddress};
constexpr Field kCountFields[] = {kCurrentCount};

}  // namespace

// A BDCON write is a command and a read gives the status; the current registers are written by
// the channel only.
const RegisterInfo Bdma::kRegisters[kChannels * kPerChannel] = {
    {0x00, "BDCON0", 0, 0, 0, kBdconFields},
    {0x04, "BDISRC0", 0, 0xffffffff, 0, kBdisrcFields},
    {0x08, "BDIDES0", 0, 0xffffffff, 0, kBdidesFields},
    {0x0c, "BDICNT0", 0, 0xffffffff, 0, kBdicntFields},
    {0x10, "BDCSRC0", 0, 0, 0, kAddressFields},
    {0x14, "BDCDES0", 0, 0, 0, kAddressFields},
    {0x18, "BDCCNT0", 0, 0, 0, kCountFields},
    {0x20, "BDCON1", 0, 0, 0, kBdconFields},
    {0x24, "BDISRC1", 0, 0xffffffff, 0, kBdisrcFields},
    {0x28, "BDIDES1", 0, 0xffffffff, 0, kBdidesFields},
    {0x2c, "BDICNT1", 0, 0xffffffff, 0, kBdicntFields},
    {0x30, "BDCSRC1", 0, 0, 0, kAddressFields},
    {0x34, "BDCDES1", 0, 0, 0, kAddressFields},
    {0x38, "BDCCNT1", 0, 0, 0, kCountFields},
};

Bdma::Bdma(ClockGate gate, RamView ram, std::array<IrqLine, kChannels> irqs, Iis &iis, DeviceLog log)
    : gate_(gate), ram_(ram), irqs_(irqs), iis_(iis), log_(std::move(log)), regs_(kRegisters),
      clocked_(gate_.running()) {
    // The callback keeps `this`, so the object must not move while the gate can still call it.
    gate_.on_change([this] { clock_changed(); });
}

void Bdma::reset() {
    regs_.reset();
    status_.fill(Status::Ready);
    // With every channel Ready, this leaves no channel serving either request.
    update_serving();
    clocked_ = gate_.running();
}

void Bdma::save(StateWriter &out) const { out(regs_, status_, serving_, clocked_); }

void Bdma::restore(StateReader &in) {
    in(regs_, status_, serving_, clocked_);
    for (Status s : status_)
        in.require(s <= Status::TerminalCount, "a bridge DMA channel in no state");
    // serve() uses these numbers to index the registers and statuses, so their range has to be
    // checked here.
    for (int n : serving_)
        in.require(n >= kNoChannel && n < static_cast<int>(kChannels), "a DMA request served by no channel");
}

bool Bdma::pure_read(std::uint32_t offset) const {
    int i = regs_.index_of(offset);
    // kRegisters lists both channels' registers in the same order, so the remainder names the
    // register whichever channel it belongs to.
    return i >= 0 && (i % kPerChannel == BDISRC || i % kPerChannel == BDIDES);
}

// The initial registers hold what the firmware wrote: their reads make no frames, as a pure
// read changes nothing.
std::uint32_t Bdma::read(std::uint32_t offset, unsigned size) {
    if (!pure_read(offset))
        iis_.catch_up();
    int i = regs_.index_of(offset);
    if (i < 0)
        return 0;
    unsigned n = offset / kChannelStride;
    // The status lives in status_, not in the register file, and is placed in bits 5..4 for the
    // read.
    std::uint32_t value = i % kPerChannel == BDCON ? kStatus.in(0, static_cast<std::uint32_t>(status_[n])) : regs_[i];
    return lane(value, offset, size);
}

void Bdma::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    // Units already due must move under the old settings before the write changes them.
    iis_.catch_up();
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    unsigned n = offset / kChannelStride;
    switch (i % kPerChannel) {
    case BDCON:
        // Lanes the write does not cover count as 0, so a byte write to the upper part of BDCON
        // carries no command.
        if (kCommand.of(merge_lanes(0, offset, value, size)) == kCancel)
            stop(n, Status::Ready);
        break;
    case BDICNT:
        // The merged word is passed on rather than stored here, because write_count() compares it
        // with the old enable bit still in the register.
        write_count(n, regs_.word_written(i, offset, value, size));
        break;
    default:
        regs_.write(i, offset, value, size);
        break;
    }
    // Rewriting the direction or request source of a running channel can change which channel
    // serves a request.
    update_serving();
}

// Setting the enable bit starts the channel afresh; clearing it stops it where it is.
void Bdma::write_count(unsigned n, std::uint32_t value) {
    // A write that leaves the bit set does not restart the channel: a new count waits for the next
    // load(), while the interrupt and reload modes are read at terminal count.
    bool was_enabled = kEnable.of(reg(n, BDICNT));
    // Stored before start() and stop(), which both work from the register.
    reg(n, BDICNT) = value;
    bool enabled = kEnable.of(value);
    if (enabled && !was_enabled)
        start(n);
    else if (!enabled && was_enabled)
        stop(n, Status::Ready);
}

// The initial registers stay as programmed, so auto reload can copy them again for the next block.
void Bdma::load(unsigned n) {
    reg(n, BDCSRC) = kAddress.of(reg(n, BDISRC));
    reg(n, BDCDES) = kAddress.of(reg(n, BDIDES));
    reg(n, BDCCNT) = kCount.of(reg(n, BDICNT));
}

// A refused start leaves the enable bit set and the status as it was; the bit must be cleared
// before a later write can count as a new start.
void Bdma::start(unsigned n) {
    std::string name = channel(n);
    std::uint32_t isrc = reg(n, BDISRC), ides = reg(n, BDIDES), icnt = reg(n, BDICNT);
    if (kUnitSize.of(isrc) == 3 || kSourceStep.of(isrc) == 0 || kDestinationStep.of(ides) == 0)
        return log_.warn_once(name + " reserved", name + " started with a reserved data size or address step (BDISRC " +
                                                      hex(isrc) + ", BDIDES " + hex(ides) + "); it does nothing");
    if (kDirection.of(ides) != MemoryToPeripheral && kDirection.of(ides) != PeripheralToMemory)
        return log_.warn_once(name + " direction",
                              name + ": direction " + std::to_string(kDirection.of(ides)) +
                                  " is not modelled; it does nothing",
                              LogKind::NotModelled);
    // Unlike the other checks this one does not return: the channel becomes Running, but
    // find_serving() passes it over, so no units move.
    if (kRequestSource.of(icnt) != kRequestIis)
        log_.warn_once(name + " source",
                       name + ": request source " + std::to_string(kRequestSource.of(icnt)) +
                           " is not modelled; only the IIS (01) requests units",
                       LogKind::NotModelled);
    // move_unit() tests the count only after moving a unit, so a count of 0 would still move one.
    if (kCount.of(icnt) == 0)
        return log_.warn_once(name + " count", name + " started with a count of 0; it does nothing");
    load(n);
    status_[n] = Status::Running;
    update_serving();
    // Told last, so that anything the IIS asks in return finds the registers, status and serving_
    // already settled.
    iis_.dma_changed();
}

void Bdma::stop(unsigned n, Status status) {
    // Clearing the bit lets the next write that sets it be seen as a fresh start.
    reg(n, BDICNT) = kEnable.in(reg(n, BDICNT), 0);
    status_[n] = status;
    update_serving();
    // When a unit ends the channel, this call happens inside serve(), before serve() has returned
    // its count.
    iis_.dma_changed();
}

// The lowest-numbered running channel that the request is for.
int Bdma::find_serving(DmaRequest request) const {
    // Transmitting takes data from memory to the FIFO; receiving brings it back.
    unsigned wanted = request == DmaRequest::IisTransmit ? MemoryToPeripheral : PeripheralToMemory;
    for (unsigned n = 0; n < kChannels; ++n)
        if (status_[n] == Status::Running && kRequestSource.of(reg(n, BDICNT)) == kRequestIis &&
            kDirection.of(reg(n, BDIDES)) == wanted)
            return static_cast<int>(n);
    return kNoChannel;
}

// Saves serve() and units_to_interrupt() a search through the channels on each call.
void Bdma::update_serving() {
    for (auto request : {DmaRequest::IisTransmit, DmaRequest::IisReceive})
        serving_[static_cast<unsigned>(request)] = find_serving(request);
}

// A channel's initial registers and the serving channels change only between calls, or as the
// channel stops: its units move in one loop up to then.
unsigned Bdma::serve(DmaRequest request, unsigned units) {
    int serving = serving_[static_cast<unsigned>(request)];
    if (!clocked_ || serving == kNoChannel || units == 0)
        return 0;
    auto n = static_cast<unsigned>(serving);
    Transfer t = transfer(n);
    unsigned served = 0;
    // With auto reload the channel is still Running after its last unit, so the loop goes straight
    // on into the next block.
    do {
        move_unit(n, t);
        ++served;
    } while (served < units && status_[n] == Status::Running);
    return served;
}

std::optional<std::uint32_t> Bdma::units_to_interrupt(DmaRequest request) const {
    int serving = serving_[static_cast<unsigned>(request)];
    if (serving == kNoChannel)
        return std::nullopt;
    auto n = static_cast<unsigned>(serving);
    if (kInterruptMode.of(reg(n, BDICNT)) != kInterruptAtEnd)
        return std::nullopt;
    unsigned size = unit_bytes(reg(n, BDISRC));
    // Rounded up, as a short last unit still counts: 10 bytes in words give (10 + 3) / 4 = 3
    // units, matching move_unit()'s steps 10, 6, 2, 0.
    return (reg(n, BDCCNT) + size - 1) / size;
}

inline Bdma::Transfer Bdma::transfer(unsigned n) const {
    std::uint32_t isrc = reg(n, BDISRC), ides = reg(n, BDIDES);
    return {unit_bytes(isrc), kSourceStep.of(isrc), kDestinationStep.of(ides),
            kDirection.of(ides) == MemoryToPeripheral};
}

inline void Bdma::move_unit(unsigned n, const Transfer &t) {
    // These are references, so each step lands in the current registers that the firmware can
    // read.
    std::uint32_t &source = reg(n, BDCSRC), &destination = reg(n, BDCDES), &count = reg(n, BDCCNT);
    std::uint32_t value = 0;
    // A failed read skips the write, and either failure stops the channel with its current
    // addresses and count unchanged.
    if (!read_unit(n, source, t.size, !t.to_peripheral, value) ||
        !write_unit(n, destination, t.size, t.to_peripheral, value))
        return stop(n, Status::Ready);
    source = stepped(source, t.source_step, t.size);
    destination = stepped(destination, t.destination_step, t.size);
    // Held at 0 because the count need not be a multiple of the unit: 2 bytes left with a 4-byte
    // unit would otherwise wrap.
    count = count > t.size ? count - t.size : 0;
    if (count == 0)
        terminal_count(n);
}

void Bdma::terminal_count(unsigned n) {
    unsigned mode = kInterruptMode.of(reg(n, BDICNT));
    if (mode == kInterruptAtEnd)
        irqs_[n].pulse();
    else if (mode != 0)
        log_.warn_once(channel(n) + " interrupt",
                       channel(n) + ": interrupt mode " + std::to_string(mode) + " is not modelled; no interrupt",
                       LogKind::NotModelled);
    // The reload picks up whatever the initial registers hold now, so an address rewritten during
    // one block takes effect with the next. The status stays Running and the enable bit stays set.
    if (kAutoReload.of(reg(n, BDICNT)))
        load(n);
    else
        stop(n, Status::TerminalCount);
}

// The peripheral side of a unit must be the IIS FIFO; anything else stops the channel.
inline bool Bdma::is_iis_fifo(unsigned n, std::uint32_t address) {
    // The match is exact, so a transfer of several units needs a fixed step on this side: after an
    // increment the second unit no longer addresses the FIFO.
    if (address == map::IISFIF)
        return true;
    warn_not_iis_fifo(n, address);
    return false;
}

void Bdma::warn_not_iis_fifo(unsigned n, std::uint32_t address) {
    log_.warn_once(channel(n) + " peripheral",
                   channel(n) + " addresses peripheral " + hex(address) + ", which is not modelled; the channel stops",
                   LogKind::NotModelled);
}

inline std::uint8_t *Bdma::memory(unsigned n, std::uint32_t address, unsigned size) {
    // The size is passed too, so the whole unit is checked and not just its first byte.
    std::uint8_t *p = ram_.at(address, size);
    if (!p)
        warn_outside_ram(n, address);
    return p;
}

void Bdma::warn_outside_ram(unsigned n, std::uint32_t address) {
    log_.warn_once(channel(n) + " memory",
                   channel(n) + " addresses " + hex(address) + ", outside RAM; the channel stops");
}

inline bool Bdma::read_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t &value) {
    if (peripheral) {
        if (!is_iis_fifo(n, address))
            return false;
        // One FIFO read per unit, whatever the unit's size.
        value = iis_.dma_read();
        return true;
    }
    const std::uint8_t *p = memory(n, address, size);
    if (!p)
        return false;
    value = 0;
    // Built byte by byte, lowest address first, so neither host byte order nor alignment matters:
    // 34 12 gives 0x1234.
    for (unsigned k = 0; k < size; ++k)
        value |= std::uint32_t{p[k]} << (8 * k);
    return true;
}

inline bool Bdma::write_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t value) {
    if (peripheral) {
        if (!is_iis_fifo(n, address))
            return false;
        // The FIFO takes 16 bits, so a word unit of 0x12345678 delivers 0x5678.
        iis_.dma_write(static_cast<std::uint16_t>(value));
        return true;
    }
    std::uint8_t *p = memory(n, address, size);
    if (!p)
        return false;
    for (unsigned k = 0; k < size; ++k)
        p[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return true;
}

// The units asked for before the change move with the clock they were asked under; a clock back
// on serves the requests waiting.
void Bdma::clock_changed() {
    // serve() tests clocked_, which must keep its old value until this returns.
    iis_.catch_up();
    clocked_ = gate_.running();
    iis_.dma_changed();
}

}  // namespace tarvo
