#include "devices/bdma.h"

#include <cstdio>

#include "board.h"
#include "devices/clock_power.h"
#include "devices/iis.h"
#include "devices/intc.h"

namespace tarvo {

namespace {

constexpr std::uint32_t kChannelStride = 0x20;
constexpr unsigned kClockBit = 7;
constexpr unsigned kIrqBit[2] = {17, 16};
constexpr std::uint32_t kIisFifo = 0x01d18010;
constexpr std::uint32_t kAddressMask = 0x0fffffff, kCountMask = 0xfffff;
constexpr std::uint32_t kEnable = 1u << 20, kAutoReload = 1u << 21;
constexpr std::uint32_t kCancel = 3;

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

std::uint32_t stepped(std::uint32_t address, unsigned step, unsigned size) {
    if (step == Increment)
        return (address + size) & kAddressMask;
    if (step == Decrement)
        return (address - size) & kAddressMask;
    return address;
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

}  // namespace

const RegisterInfo Bdma::kRegisters[7] = {
    {0x00, "BDCON", 0, 0},  // a write is a command; reads give the status
    {0x04, "BDISRC", 0, 0xffffffff},
    {0x08, "BDIDES", 0, 0xffffffff},
    {0x0c, "BDICNT", 0, 0xffffffff},
    {0x10, "BDCSRC", 0, 0},
    {0x14, "BDCDES", 0, 0},
    {0x18, "BDCCNT", 0, 0},
};

Bdma::Bdma(Board &board) : board_(board) {}

void Bdma::reset() {
    for (auto &c : channels_) {
        c.regs.reset();
        c.status = Status::Ready;
    }
}

void Bdma::warn_once(const std::string &message) {
    if (warned_.insert(message).second)
        board_.warn(message);
}

std::uint32_t Bdma::read(std::uint32_t offset, unsigned size) {
    board_.iis().catch_up();
    unsigned n = offset / kChannelStride;
    int i = channels_[n].regs.index_of(offset % kChannelStride);
    if (i < 0)
        return 0;
    const Channel &c = channels_[n];
    std::uint32_t value = i == BDCON ? static_cast<std::uint32_t>(c.status) << 4 : c.regs[i];
    return lane(value, offset, size);
}

void Bdma::write(std::uint32_t offset, std::uint32_t value, unsigned) {
    board_.iis().catch_up();
    unsigned n = offset / kChannelStride;
    Channel &c = channels_[n];
    int i = c.regs.index_of(offset % kChannelStride);
    if (i == BDCON && (value & 3u) == kCancel)
        stop(n, Status::Ready);
    else if (i == BDICNT)
        write_count(n, value);
    else if (i >= 0)
        c.regs.store(i, value);
}

// Setting the enable bit starts the channel afresh; clearing it stops it where it is.
void Bdma::write_count(unsigned n, std::uint32_t value) {
    Channel &c = channels_[n];
    bool was_enabled = c.regs[BDICNT] & kEnable;
    c.regs.store(BDICNT, value);
    bool enabled = value & kEnable;
    if (enabled && !was_enabled)
        start(n);
    else if (!enabled && was_enabled)
        stop(n, Status::Ready);
}

void Bdma::load(Channel &c) {
    c.regs[BDCSRC] = c.regs[BDISRC] & kAddressMask;
    c.regs[BDCDES] = c.regs[BDIDES] & kAddressMask;
    c.regs[BDCCNT] = c.regs[BDICNT] & kCountMask;
}

void Bdma::start(unsigned n) {
    Channel &c = channels_[n];
    std::string name = "bridge DMA: BDMA" + std::to_string(n);
    std::uint32_t isrc = c.regs[BDISRC], ides = c.regs[BDIDES], icnt = c.regs[BDICNT];
    if (unit_code(isrc) == 3 || source_step(isrc) == 0 || destination_step(ides) == 0)
        return warn_once(name + " started with a reserved data size or address step (BDISRC " + hex(isrc) +
                         ", BDIDES " + hex(ides) + "); it does nothing");
    if (direction(ides) != MemoryToPeripheral && direction(ides) != PeripheralToMemory)
        return warn_once(name + ": direction " + std::to_string(direction(ides)) + " is not modelled; it does nothing");
    if (request_source(icnt) != kRequestIis)
        warn_once(name + ": request source " + std::to_string(request_source(icnt)) +
                  " is not modelled; only the IIS (01) requests units");
    if ((icnt & kCountMask) == 0)
        return warn_once(name + " started with a count of 0; it does nothing");
    load(c);
    c.status = Status::Running;
    board_.iis().dma_changed();
}

void Bdma::stop(unsigned n, Status status) {
    Channel &c = channels_[n];
    c.regs[BDICNT] &= ~kEnable;
    c.status = status;
    board_.iis().dma_changed();
}

const Bdma::Channel *Bdma::serving(DmaRequest request) const {
    unsigned wanted = request == DmaRequest::IisTransmit ? MemoryToPeripheral : PeripheralToMemory;
    for (const auto &c : channels_)
        if (c.status == Status::Running && request_source(c.regs[BDICNT]) == kRequestIis &&
            direction(c.regs[BDIDES]) == wanted)
            return &c;
    return nullptr;
}

bool Bdma::serve(DmaRequest request) {
    if (!board_.clock_power().clocked(kClockBit))
        return false;
    const Channel *c = serving(request);
    if (!c)
        return false;
    move_unit(static_cast<unsigned>(c - channels_.data()));
    return true;
}

std::optional<std::uint32_t> Bdma::units_to_interrupt(DmaRequest request) const {
    const Channel *c = serving(request);
    if (!c || interrupt_mode(c->regs[BDICNT]) != kInterruptAtEnd)
        return std::nullopt;
    unsigned size = unit_bytes(c->regs[BDISRC]);
    return (c->regs[BDCCNT] + size - 1) / size;
}

void Bdma::move_unit(unsigned n) {
    Channel &c = channels_[n];
    std::uint32_t isrc = c.regs[BDISRC], ides = c.regs[BDIDES];
    unsigned size = unit_bytes(isrc);
    bool to_peripheral = direction(ides) == MemoryToPeripheral;
    auto value = read_unit(n, c.regs[BDCSRC], size, !to_peripheral);
    if (!value || !write_unit(n, c.regs[BDCDES], size, to_peripheral, *value))
        return stop(n, Status::Ready);
    c.regs[BDCSRC] = stepped(c.regs[BDCSRC], source_step(isrc), size);
    c.regs[BDCDES] = stepped(c.regs[BDCDES], destination_step(ides), size);
    c.regs[BDCCNT] = c.regs[BDCCNT] > size ? c.regs[BDCCNT] - size : 0;
    if (c.regs[BDCCNT] == 0)
        terminal_count(n);
}

void Bdma::terminal_count(unsigned n) {
    Channel &c = channels_[n];
    if (interrupt_mode(c.regs[BDICNT]) == kInterruptAtEnd)
        board_.intc().pulse(kIrqBit[n]);
    else if (interrupt_mode(c.regs[BDICNT]) != 0)
        warn_once("bridge DMA: BDMA" + std::to_string(n) + ": interrupt mode " +
                  std::to_string(interrupt_mode(c.regs[BDICNT])) + " is not modelled; no interrupt");
    if (c.regs[BDICNT] & kAutoReload)
        load(c);
    else
        stop(n, Status::TerminalCount);
}

// The peripheral side of a unit must be the IIS FIFO; anything else stops the channel.
bool Bdma::is_iis_fifo(unsigned n, std::uint32_t address) {
    if (address == kIisFifo)
        return true;
    warn_once("bridge DMA: BDMA" + std::to_string(n) + " addresses peripheral " + hex(address) +
              ", which is not modelled; the channel stops");
    return false;
}

std::uint8_t *Bdma::memory(unsigned n, std::uint32_t address, unsigned size) {
    std::uint8_t *p = board_.ram_at(address, size);
    if (!p)
        warn_once("bridge DMA: BDMA" + std::to_string(n) + " addresses " + hex(address) +
                  ", outside RAM; the channel stops");
    return p;
}

std::optional<std::uint32_t> Bdma::read_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral) {
    if (peripheral)
        return is_iis_fifo(n, address) ? std::optional<std::uint32_t>(board_.iis().dma_read()) : std::nullopt;
    const std::uint8_t *p = memory(n, address, size);
    if (!p)
        return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned k = 0; k < size; ++k)
        value |= std::uint32_t{p[k]} << (8 * k);
    return value;
}

bool Bdma::write_unit(unsigned n, std::uint32_t address, unsigned size, bool peripheral, std::uint32_t value) {
    if (peripheral) {
        if (!is_iis_fifo(n, address))
            return false;
        board_.iis().dma_write(static_cast<std::uint16_t>(value));
        return true;
    }
    std::uint8_t *p = memory(n, address, size);
    if (!p)
        return false;
    for (unsigned k = 0; k < size; ++k)
        p[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return true;
}

}  // namespace tarvo
