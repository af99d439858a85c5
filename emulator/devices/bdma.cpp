#include "devices/bdma.h"

#include <string>

#include "core/address_map.h"
#include "core/hex.h"
#include "devices/iis.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kChannelStride = 0x20;
constexpr std::uint32_t kAddressMask = 0x0fffffff, kCountMask = 0xfffff;
constexpr std::uint32_t kEnable = 1u << 20, kAutoReload = 1u << 21;
constexpr std::uint32_t kCommand = 3u, kCancel = 3u;
constexpr unsigned kStatusShift = 4;

// Field codes.
enum Step : unsigned { Increment = 1, Decrement = 2, Fixed = 3 };
enum Direction : unsigned { MemoryToPeripheral = 1, PeripheralToMemory = 2, PeripheralToPeripheral = 3 };
constexpr unsigned kRequestIis = 1, kInterruptAtEnd = 3;

unsigned unit_code(std::uint32_t isrc) { return isrc >> 30; }
unsigned source_step(std::uint32_t isrc) { return (isrc >> 28) & 3u; }
unsigned direction(std::uint32_t ides) { return ides >> 30; }
unsigned destination_step(std::uint32_t ides) { return (ides >> 28) & 3u; }
unsigned request_source(std::uint32_t icnt) { return icnt >> 30; }
unsigned interrupt_mode(std::uint32_t icnt) { return (icnt >> 22) & 3u; }
unsigned unit_bytes(std::uint32_t isrc) { return 1u << unit_code(isrc); }

std::string channel(unsigned n) { return "BDMA" + std::to_string(n); }

std::uint32_t stepped(std::uint32_t address, unsigned step, unsigned size) {
    if (step == Increment)
        return (address + size) & kAddressMask;
    if (step == Decrement)
        return (address - size) & kAddressMask;
    return address;
}

constexpr Field kBdconFields[] = {{"CMD", 0, 2}, {"STE", 4, 2}};
constexpr Field kBdisrcFields[] = {{"ADDR", 0, 28}, {"DAL", 28, 2}, {"DST", 30, 2}};
constexpr Field kBdidesFields[] = {{"ADDR", 0, 28}, {"DAS", 28, 2}, {"TDM", 30, 2}};
constexpr Field kBdicntFields[] = {{"ICNT", 0, 20}, {"EN", 20, 1},    {"AR", 21, 1},
                                       {"INTS", 22, 2}, {"TMODE", 26, 2}, {"QSC", 30, 2}};
constexpr Field kAddressFields[] = {{"ADDR", 0, 28}};
constexpr Field kCountFields[] = {{"CCNT", 0, 20}};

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
    gate_.on_change([this] { clock_changed(); });
}

void Bdma::reset() {
    regs_.reset();
    status_.fill(Status::Ready);
    update_serving();
    clocked_ = gate_.running();
}

void Bdma::save(StateWriter &out) const { out(regs_, status_, serving_, clocked_); }

void Bdma::restore(StateReader &in) {
    in(regs_, status_, serving_, clocked_);
    for (Status s : status_)
        in.require(s <= Status::TerminalCount, "a bridge DMA channel in no state");
    for (int n : serving_)
        in.require(n >= kNoChannel && n < static_cast<int>(kChannels), "a DMA request served by no channel");
}

bool Bdma::pure_read(std::uint32_t offset) const {
    int i = regs_.index_of(offset);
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
    std::uint32_t value = i % kPerChannel == BDCON ? static_cast<std::uint32_t>(status_[n]) << kStatusShift : regs_[i];
    return lane(value, offset, size);
}

void Bdma::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    iis_.catch_up();
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    unsigned n = offset / kChannelStride;
    switch (i % kPerChannel) {
    case BDCON:
        if ((merge_lanes(0, offset, value, size) & kCommand) == kCancel)
            stop(n, Status::Ready);
        break;
    case BDICNT:
        write_count(n, regs_.word_written(i, offset, value, size));
        break;
    default:
        regs_.write(i, offset, value, size);
        break;
    }
    update_serving();
}

// Setting the enable bit starts the channel afresh; clearing it stops it where it is.
void Bdma::write_count(unsigned n, std::uint32_t value) {
    bool was_enabled = reg(n, BDICNT) & kEnable;
    reg(n, BDICNT) = value;
    bool enabled = value & kEnable;
    if (enabled && !was_enabled)
        start(n);
    else if (!enabled && was_enabled)
        stop(n, Status::Ready);
}

void Bdma::load(unsigned n) {
    reg(n, BDCSRC) = reg(n, BDISRC) & kAddressMask;
    reg(n, BDCDES) = reg(n, BDIDES) & kAddressMask;
    reg(n, BDCCNT) = reg(n, BDICNT) & kCountMask;
}

void Bdma::start(unsigned n) {
    std::string name = channel(n);
    std::uint32_t isrc = reg(n, BDISRC), ides = reg(n, BDIDES), icnt = reg(n, BDICNT);
    if (unit_code(isrc) == 3 || source_step(isrc) == 0 || destination_step(ides) == 0)
        return log_.warn_once(name + " reserved", name + " started with a reserved data size or address step (BDISRC " +
                                                      hex(isrc) + ", BDIDES " + hex(ides) + "); it does nothing");
    if (direction(ides) != MemoryToPeripheral && direction(ides) != PeripheralToMemory)
        return log_.warn_once(name + " direction",
                              name + ": direction " + std::to_string(direction(ides)) +
                                  " is not modelled; it does nothing",
                              LogKind::NotModelled);
    if (request_source(icnt) != kRequestIis)
        log_.warn_once(name + " source",
                       name + ": request source " + std::to_string(request_source(icnt)) +
                           " is not modelled; only the IIS (01) requests units",
                       LogKind::NotModelled);
    if ((icnt & kCountMask) == 0)
        return log_.warn_once(name + " count", name + " started with a count of 0; it does nothing");
    load(n);
    status_[n] = Status::Running;
    update_serving();
    iis_.dma_changed();
}

void Bdma::stop(unsigned n, Status status) {
    reg(n, BDICNT) &= ~kEnable;
    status_[n] = status;
    update_serving();
    iis_.dma_changed();
}

// The lowest-numbered running channel that the request is for.
int Bdma::find_serving(DmaRequest request) const {
    unsigned wanted = request == DmaRequest::IisTransmit ? MemoryToPeripheral : PeripheralToMemory;
    for (unsigned n = 0; n < kChannels; ++n)
        if (status_[n] == Status::Running && request_source(reg(n, BDICNT)) == kRequestIis &&
            direction(reg(n, BDIDES)) == wanted)
            return static_cast<int>(n);
    return kNoChannel;
}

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
    if (interrupt_mode(reg(n, BDICNT)) != kInterruptAtEnd)
        return std::nullopt;
    unsigned size = unit_bytes(reg(n, BDISRC));
    return (reg(n, BDCCNT) + size - 1) / size;
}

inline Bdma::Transfer Bdma::transfer(unsigned n) const {
    std::uint32_t isrc = reg(n, BDISRC), ides = reg(n, BDIDES);
    return {unit_bytes(isrc), source_step(isrc), destination_step(ides), direction(ides) == MemoryToPeripheral};
}

inline void Bdma::move_unit(unsigned n, const Transfer &t) {
    std::uint32_t &source = reg(n, BDCSRC), &destination = reg(n, BDCDES), &count = reg(n, BDCCNT);
    std::uint32_t value = 0;
    if (!read_unit(n, source, t.size, !t.to_peripheral, value) ||
        !write_unit(n, destination, t.size, t.to_peripheral, value))
        return stop(n, Status::Ready);
    source = stepped(source, t.source_step, t.size);
    destination = stepped(destination, t.destination_step, t.size);
    count = count > t.size ? count - t.size : 0;
    if (count == 0)
        terminal_count(n);
}

void Bdma::terminal_count(unsigned n) {
    unsigned mode = interrupt_mode(reg(n, BDICNT));
    if (mode == kInterruptAtEnd)
        irqs_[n].pulse();
    else if (mode != 0)
        log_.warn_once(channel(n) + " interrupt",
                       channel(n) + ": interrupt mode " + std::to_string(mode) + " is not modelled; no interrupt",
                       LogKind::NotModelled);
    if (reg(n, BDICNT) & kAutoReload)
        load(n);
    else
        stop(n, Status::TerminalCount);
}

// The peripheral side of a unit must be the IIS FIFO; anything else stops the channel.
inline bool Bdma::is_iis_fifo(unsigned n, std::uint32_t address) {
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
        value = iis_.dma_read();
        return true;
    }
    const std::uint8_t *p = memory(n, address, size);
    if (!p)
        return false;
    value = 0;
    for (unsigned k = 0; k < size; ++k)
        value |= std::uint32_t{p[k]} << (8 * k);
    return true;
}

inline bool Bdma::write_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t value) {
    if (peripheral) {
        if (!is_iis_fifo(n, address))
            return false;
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
    iis_.catch_up();
    clocked_ = gate_.running();
    iis_.dma_changed();
}

}  // namespace tarvo
