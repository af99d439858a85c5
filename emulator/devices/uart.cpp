#include "devices/uart.h"

namespace tarvo {

namespace {

constexpr std::size_t kFifoDepth = 16;
constexpr std::uint32_t kFifoEnable = 1u << 0, kRxFifoReset = 1u << 1, kTxFifoReset = 1u << 2;
constexpr std::uint32_t kRxFull = 1u << 8, kTxFull = 1u << 9;
constexpr std::uint32_t kRxReady = 1u << 0, kTxBufferEmpty = 1u << 1, kTransmitterEmpty = 1u << 2;
constexpr std::uint32_t kDataByte = 0xff;  // UTXH and URXH: the byte at their offset
constexpr std::uint32_t kOverrun = 1u << 0;   // UERSTAT
// UCON: the modes of the receive and transmit fields, the interrupt enables and types.
constexpr std::uint32_t kModeInterrupt = 1, kModeDma = 2;
constexpr std::uint32_t kErrorInterrupt = 1u << 6, kTimeoutInterrupt = 1u << 7;
constexpr std::uint32_t kRxLevelType = 1u << 8, kTxLevelType = 1u << 9;
// The receive time-out: this many character times without a byte arriving or being read.
constexpr unsigned kTimeoutCharacters = 3;

constexpr std::uint32_t rx_mode(std::uint32_t ucon) { return ucon & 0x3; }
constexpr std::uint32_t tx_mode(std::uint32_t ucon) { return (ucon >> 2) & 0x3; }
// UFCON's trigger levels: receive 4, 8, 12, 16 bytes; transmit 0, 4, 8, 12 bytes.
constexpr std::size_t rx_trigger(std::uint32_t ufcon) { return 4 * (((ufcon >> 4) & 0x3) + 1); }
constexpr std::size_t tx_trigger(std::uint32_t ufcon) { return 4 * ((ufcon >> 6) & 0x3); }

// Parity: 0xx none, 100 odd, 101 even, 110 forced 1, 111 forced 0.
constexpr Field kUlconFields[] = {{"WORD_LENGTH", 0, 2}, {"STOP_BITS", 2, 1}, {"PARITY", 3, 3},
                                      {"INFRARED", 6, 1}};
// Modes: 00 off, 01 interrupt or polling, 10 DMA request.
constexpr Field kUconFields[] = {{"RX_MODE", 0, 2},          {"TX_MODE", 2, 2},      {"SEND_BREAK", 4, 1},
                                     {"LOOPBACK", 5, 1},         {"RX_ERROR_INT", 6, 1}, {"RX_TIMEOUT", 7, 1},
                                     {"RX_INT_TYPE", 8, 1},      {"TX_INT_TYPE", 9, 1}};
constexpr Field kUfconFields[] = {{"FIFO_ENABLE", 0, 1}, {"RX_FIFO_RESET", 1, 1}, {"TX_FIFO_RESET", 2, 1},
                                      {"RX_TRIGGER", 4, 2},  {"TX_TRIGGER", 6, 2}};
constexpr Field kUmconFields[] = {{"RTS", 0, 1}, {"AFC", 4, 1}};
constexpr Field kUtrstatFields[] = {{"RX_READY", 0, 1}, {"TX_BUFFER_EMPTY", 1, 1}, {"TRANSMITTER_EMPTY", 2, 1}};
constexpr Field kUfstatFields[] = {{"RX_COUNT", 0, 4}, {"TX_COUNT", 4, 4}, {"RX_FULL", 8, 1}, {"TX_FULL", 9, 1}};

}  // namespace

// UTRSTAT, UFSTAT, UTXH and URXH are computed or acted on, never stored; the FIFO resets and
// the send-break bit clear themselves.
const RegisterInfo Uart::kRegisters[11] = {
    {0x00, "ULCON", 0x00, 0x0000007f, 0, kUlconFields},
    {0x04, "UCON", 0x00, 0x000003ef, 0, kUconFields},
    {0x08, "UFCON", 0x00, 0x000000f1, 0, kUfconFields},
    {0x0c, "UMCON", 0x00, 0x00000011, 0, kUmconFields},
    {0x10, "UTRSTAT", 0x06, 0x00000000, 0, kUtrstatFields},
    {0x14, "UERSTAT", 0x00, 0x00000000},
    {0x18, "UFSTAT", 0x00, 0x00000000, 0, kUfstatFields},
    {0x1c, "UMSTAT", 0x00, 0x00000000},
    {0x20, "UTXH", 0x00, 0x00000000},
    {0x24, "URXH", 0x00, 0x00000000},
    {0x28, "UBRDIV", 0x00, 0x0000ffff},
};

Uart::Uart(Scheduler &clock, ClockGate gate, UartIrqs irqs, std::function<void(std::uint8_t)> line_out,
           DeviceLog log)
    : clock_(clock), gate_(gate), irqs_(irqs), line_out_(std::move(line_out)), log_(std::move(log)),
      regs_(kRegisters) {
    reset();
}

void Uart::reset() {
    for (auto id : {tx_event_, rx_event_, timeout_event_})
        clock_.cancel(id);
    tx_event_ = rx_event_ = timeout_event_ = 0;
    regs_.reset();
    tx_fifo_.clear();
    rx_fifo_.clear();
    shifting_.reset();
    last_received_ = 0;
    errors_ = 0;
    timed_out_ = false;
    update_irq(false);
    if (!host_queue_.empty())
        schedule_arrival(clock_.now() + character_time());
}

void Uart::save(StateWriter &out) const {
    out(regs_, tx_fifo_, rx_fifo_, host_queue_, shifting_, last_received_, errors_, timed_out_, rx_line_, tx_line_,
        tx_due_, rx_due_, clock_.place(tx_event_), clock_.place(rx_event_), clock_.place(timeout_event_));
}

void Uart::restore(StateReader &in) {
    std::optional<Scheduler::Place> tx, rx, timeout;
    in(regs_, tx_fifo_, rx_fifo_, host_queue_, shifting_, last_received_, errors_, timed_out_, rx_line_, tx_line_,
       tx_due_, rx_due_, tx, rx, timeout);
    in.require(tx_fifo_.size() <= kFifoDepth && rx_fifo_.size() <= kFifoDepth, "a UART FIFO over its depth");
    in.require(tx.has_value() == shifting_.has_value(), "a UART line with no character on it");
    in.require(!rx || !host_queue_.empty(), "a UART byte arriving with none sent");
    clock_.rearm(tx_event_, tx, [this] { end_transmit(); });
    clock_.rearm(rx_event_, rx, [this] { arrive(); });
    clock_.rearm(timeout_event_, timeout, [this] { time_out(); });
}

// ---- Line timing --------------------------------------------------------------------------

// Each bit takes 16 clocks of the baud-rate generator.
Time Uart::character_time() const {
    std::uint64_t bits = frame_of(regs_[ULCON], 0).bits;
    return clock_.cycles(bits * 16 * (std::uint64_t{regs_[UBRDIV]} + 1));
}

// 5..8 data bits; parity 0xx none, 100 odd, 101 even, 110 always 1, 111 always 0; one or two
// stop bits.
CharacterFrame Uart::frame_of(std::uint32_t ulcon, std::uint8_t byte) {
    CharacterFrame frame;
    auto put = [&frame](bool level) { frame.levels[frame.bits++] = level; };
    put(false);
    unsigned data_bits = 5 + (ulcon & 0x3), ones = 0;
    for (unsigned b = 0; b < data_bits; ++b) {
        bool one = (byte >> b) & 1u;
        ones += one;
        put(one);
    }
    switch ((ulcon >> 3) & 0x7) {
    case 4: put(ones % 2 == 0); break;
    case 5: put(ones % 2 == 1); break;
    case 6: put(true); break;
    case 7: put(false); break;
    default: break;
    }
    put(true);
    if (ulcon & 0x4)
        put(true);
    return frame;
}

void Uart::tell_line(UartLine line, std::uint8_t byte, Time start) const {
    if (!line_listener_)
        return;
    CharacterFrame frame = frame_of(regs_[ULCON], byte);
    std::array<LineLevel, 12> levels;
    std::uint64_t bit_cycles = 16 * (std::uint64_t{regs_[UBRDIV]} + 1);
    for (unsigned k = 0; k < frame.bits; ++k)
        levels[k] = {start + clock_.cycles(k * bit_cycles), frame.levels[k]};
    line_listener_(line, std::span(levels.data(), frame.bits));
}

bool Uart::clocked() const { return gate_.running(); }

bool Uart::fifo_mode() const { return regs_[UFCON] & kFifoEnable; }

std::size_t Uart::fifo_depth() const { return fifo_mode() ? kFifoDepth : 1; }

// ---- Registers ----------------------------------------------------------------------------

// Four bits cannot count 16: a full FIFO reads count 0 with its full bit.
std::uint32_t Uart::ufstat() const {
    std::size_t depth = fifo_depth();
    std::uint32_t value = static_cast<std::uint32_t>(rx_fifo_.size() & 0xf) |
                          static_cast<std::uint32_t>(tx_fifo_.size() & 0xf) << 4;
    if (rx_fifo_.size() >= depth)
        value |= kRxFull;
    if (tx_fifo_.size() >= depth)
        value |= kTxFull;
    return value;
}

std::uint32_t Uart::utrstat() const {
    std::uint32_t value = 0;
    if (!rx_fifo_.empty())
        value |= kRxReady;
    if (tx_fifo_.empty())
        value |= kTxBufferEmpty;
    if (tx_fifo_.empty() && !shifting_)
        value |= kTransmitterEmpty;
    return value;
}

bool Uart::pure_read(std::uint32_t offset) const {
    int i = regs_.index_of(offset);
    return i != UTRSTAT && i != UERSTAT && i != UFSTAT && i != URXH;
}

std::uint32_t Uart::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    bool data_byte = lane_mask(offset, size) & kDataByte;
    switch (i) {
    case -1: return 0;
    case UTRSTAT: return lane(utrstat(), offset, size);
    case UFSTAT: return lane(ufstat(), offset, size);
    case URXH: return data_byte ? read_received() : 0;
    case UERSTAT: {
        std::uint32_t errors = errors_;
        errors_ = 0;
        return lane(errors, offset, size);
    }
    default: return regs_.read(i, offset, size);
    }
}

void Uart::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    int i = regs_.index_of(offset);
    if (i < 0)
        return;
    std::uint32_t word = regs_.word_written(i, offset, value, size);
    switch (i) {
    case UTXH:
        if (lane_mask(offset, size) & kDataByte)
            transmit(static_cast<std::uint8_t>(word));
        return;
    case UCON: write_control(word); return;
    case UFCON: write_fifo_control(word); return;
    default: regs_.store(i, word); return;
    }
}

void Uart::write_control(std::uint32_t value) {
    regs_.store(UCON, value);
    if (rx_mode(value) == kModeDma || tx_mode(value) == kModeDma)
        log_.warn_once("dma", "the DMA request mode of UCON is not modelled", LogKind::NotModelled);
    update_irq(false);
}

void Uart::write_fifo_control(std::uint32_t value) {
    regs_.store(UFCON, value);
    if (value & kRxFifoReset)
        rx_fifo_.clear();
    if (value & kTxFifoReset)
        tx_fifo_.clear();
    update_irq(false);
}

// ---- Transmitter --------------------------------------------------------------------------

void Uart::transmit(std::uint8_t byte) {
    if (tx_fifo_.size() >= fifo_depth()) {
        log_.warn_once("overrun", "a byte written to UTXH with the transmit FIFO full was lost");
        return;
    }
    tx_fifo_.push_back(byte);
    update_irq();
    if (!shifting_)
        start_transmit(clock_.now());
}

// Characters follow each other on the line back to back: each is timed from the end of the
// one before, not from when the event happened to run.
void Uart::start_transmit(Time from) {
    shifting_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    tell_line(UartLine::Tx, *shifting_, from);
    schedule_end_of_character(from + character_time());
    update_irq();
}

void Uart::schedule_end_of_character(Time when) {
    tx_due_ = when;
    tx_event_ = clock_.at(when, [this] { end_transmit(); });
}

// A gated UART holds its character on the line until its clock comes back.
void Uart::end_transmit() {
    if (!clocked()) {
        schedule_end_of_character(tx_due_ + character_time());
        return;
    }
    tx_event_ = 0;
    std::uint8_t byte = *shifting_;
    shifting_.reset();
    if (line_out_)
        line_out_(byte);
    if (!tx_fifo_.empty())
        start_transmit(tx_due_);
}

// ---- Receiver -----------------------------------------------------------------------------

void Uart::receive(std::string_view bytes) {
    host_queue_.insert(host_queue_.end(), bytes.begin(), bytes.end());
    if (rx_event_ == 0 && !host_queue_.empty())
        schedule_arrival(clock_.now() + character_time());
}

// A character held on a gated line is not new: the line shows it once.
void Uart::schedule_arrival(Time when, bool new_character) {
    if (new_character)
        tell_line(UartLine::Rx, host_queue_.front(), when - character_time());
    rx_due_ = when;
    rx_event_ = clock_.at(when, [this] { arrive(); });
}

// A gated UART holds the arriving byte on the line for another character time.
void Uart::arrive() {
    rx_event_ = 0;
    bool taken = clocked();
    if (taken) {
        std::uint8_t byte = host_queue_.front();
        host_queue_.pop_front();
        if (rx_fifo_.size() < fifo_depth())
            rx_fifo_.push_back(byte);
        else
            overrun();
        timed_out_ = false;
        restart_timeout();
        update_irq();
    }
    if (!host_queue_.empty())
        schedule_arrival(rx_due_ + character_time(), taken);
}

void Uart::overrun() {
    errors_ |= kOverrun;
    if (regs_[UCON] & kErrorInterrupt)
        irqs_.error.pulse();
}

void Uart::restart_timeout() {
    clock_.cancel(timeout_event_);
    timeout_event_ = 0;
    if (rx_fifo_.empty())
        return;
    timeout_event_ = clock_.after(kTimeoutCharacters * character_time(), [this] { time_out(); });
}

void Uart::time_out() {
    timeout_event_ = 0;
    timed_out_ = !rx_fifo_.empty();
    update_irq();
}

// An empty FIFO reads the last byte received again.
std::uint8_t Uart::read_received() {
    if (auto byte = take_byte())
        return *byte;
    return last_received_;
}

std::optional<std::uint8_t> Uart::take_byte() {
    if (rx_fifo_.empty())
        return std::nullopt;
    last_received_ = rx_fifo_.front();
    rx_fifo_.pop_front();
    timed_out_ = false;
    restart_timeout();
    update_irq();
    return last_received_;
}

// ---- Interrupts ---------------------------------------------------------------------------

bool Uart::receive_request() const {
    std::uint32_t ucon = regs_[UCON];
    if (rx_mode(ucon) != kModeInterrupt)
        return false;
    if (!fifo_mode())
        return !rx_fifo_.empty();
    return rx_fifo_.size() >= rx_trigger(regs_[UFCON]) || (timed_out_ && (ucon & kTimeoutInterrupt));
}

bool Uart::transmit_request() const {
    if (tx_mode(regs_[UCON]) != kModeInterrupt)
        return false;
    return tx_fifo_.size() <= (fifo_mode() ? tx_trigger(regs_[UFCON]) : 0);
}

void Uart::update_irq(bool pulses) {
    std::uint32_t ucon = regs_[UCON];
    drive(irqs_.receive, receive_request(), ucon & kRxLevelType, pulses, rx_line_);
    drive(irqs_.transmit, transmit_request(), ucon & kTxLevelType, pulses, tx_line_);
}

// A level-type line follows its condition; a pulse-type one pulses as the condition starts,
// when `pulses` (a change of the data, not of the settings).
void Uart::drive(const IrqLine &line, bool request, bool level, bool pulses, LineState &state) {
    bool held = level && request;
    if (held != state.held)
        line.set(held);
    if (!level && request && !state.request && pulses)
        line.pulse();
    state.held = held;
    state.request = request;
}

}  // namespace tarvo
