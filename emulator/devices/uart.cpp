/*
 * Emulates a serial port's registers on top of two byte queues, with scheduler events marking when
 * each character ends on the line. A write to UTXH queues a byte that moves through shifting_ and
 * out to line_out_ when end_transmit runs. Host bytes wait in host_queue_ until arrive moves them
 * to the receive FIFO, where a read of URXH takes them. Code that changes a FIFO, the time-out
 * flag, UCON or UFCON then calls update_irq, which compares the new conditions with the remembered
 * line states and so must run after the change.
 */
#include "devices/uart.h"

namespace tarvo {

namespace {

// Queue limit with FIFOs on, and the most restore accepts; fifo_depth() gives the limit in force.
constexpr std::size_t kFifoDepth = 16;
constexpr std::uint32_t kDataByte = 0xff;   // UTXH and URXH: the byte at their offset
constexpr Field kOverrun{"OVERRUN", 0, 1};  // UERSTAT
// The receive time-out: this many character times without a byte arriving or being read.
constexpr unsigned kTimeoutCharacters = 3;

// ULCON: 5 + WORD_LENGTH data bits; parity 0xx none, 100 odd, 101 even, 110 forced 1, 111
// forced 0; a second stop bit.
constexpr Field kWordLength{"WORD_LENGTH", 0, 2}, kTwoStopBits{"STOP_BITS", 2, 1}, kParity{"PARITY", 3, 3},
    kInfrared{"INFRARED", 6, 1};
// UCON: the receive and transmit modes (00 off, 01 interrupt or polling, 10 DMA request), the
// error and time-out interrupt enables, and the interrupt types (0 pulse, 1 level).
constexpr Field kRxMode{"RX_MODE", 0, 2}, kTxMode{"TX_MODE", 2, 2}, kSendBreak{"SEND_BREAK", 4, 1},
    kLoopback{"LOOPBACK", 5, 1}, kErrorInterrupt{"RX_ERROR_INT", 6, 1}, kTimeoutInterrupt{"RX_TIMEOUT", 7, 1},
    kRxLevelType{"RX_INT_TYPE", 8, 1}, kTxLevelType{"TX_INT_TYPE", 9, 1};
constexpr std::uint32_t kModeInterrupt = 1, kModeDma = 2;
// UFCON: the trigger levels are receive 4, 8, 12, 16 bytes and transmit 0, 4, 8, 12 bytes.
constexpr Field kFifoEnable{"FIFO_ENABLE", 0, 1}, kRxFifoReset{"RX_FIFO_RESET", 1, 1},
    kTxFifoReset{"TX_FIFO_RESET", 2, 1}, kRxTrigger{"RX_TRIGGER", 4, 2}, kTxTrigger{"TX_TRIGGER", 6, 2};
// Field value 0 gives 4 bytes and 3 gives 16, so the highest setting asks only when the FIFO is
// full.
constexpr std::size_t rx_trigger(std::uint32_t ufcon) { return 4 * (kRxTrigger.of(ufcon) + 1); }
// Unlike the receive side there is no + 1: value 0 means the FIFO must be empty, value 3 allows up
// to 12 bytes still waiting.
constexpr std::size_t tx_trigger(std::uint32_t ufcon) { return 4 * kTxTrigger.of(ufcon); }
// UMCON
constexpr Field kRts{"RTS", 0, 1}, kAfc{"AFC", 4, 1};
// UTRSTAT
constexpr Field kRxReady{"RX_READY", 0, 1}, kTxBufferEmpty{"TX_BUFFER_EMPTY", 1, 1},
    kTransmitterEmpty{"TRANSMITTER_EMPTY", 2, 1};
// UFSTAT: four bits cannot count 16, so a full FIFO reads count 0 with its full bit.
constexpr Field kRxCount{"RX_COUNT", 0, 4}, kTxCount{"TX_COUNT", 4, 4}, kRxFull{"RX_FULL", 8, 1},
    kTxFull{"TX_FULL", 9, 1};

constexpr Field kUlconFields[] = {kWordLength, kTwoStopBits, kParity, kInfrared};
constexpr Field kUconFields[] = {kRxMode,         kTxMode,           kSendBreak,   kLoopback,
                                 kErrorInterrupt, kTimeoutInterrupt, kRxLevelType, kTxLevelType};
constexpr Field kUfconFields[] = {kFifoEnable, kRxFifoReset, kTxFifoReset, kRxTrigger, kTxTrigger};
constexpr Field kUmconFields[] = {kRts, kAfc};
constexpr Field kUtrstatFields[] = {kRxReady, kTxBufferEmpty, kTransmitterEmpty};
constexpr Field kUfstatFields[] = {kRxCount, kTxCount, kRxFull, kTxFull};
constexpr Field kUerstatFields[] = {kOverrun};

}  // namespace

// UTRSTAT, UFSTAT, UTXH and URXH are computed or acted on, never stored; the FIFO resets and
// the send-break bit clear themselves.
const RegisterInfo Uart::kRegisters[11] = {
    {0x00, "ULCON", 0x00, 0x0000007f, 0, kUlconFields},
    {0x04, "UCON", 0x00, 0x000003ef, 0, kUconFields},
    {0x08, "UFCON", 0x00, 0x000000f1, 0, kUfconFields},
    {0x0c, "UMCON", 0x00, 0x00000011, 0, kUmconFields},
    {0x10, "UTRSTAT", 0x06, 0x00000000, 0, kUtrstatFields},
    {0x14, "UERSTAT", 0x00, 0x00000000, 0, kUerstatFields},
    {0x18, "UFSTAT", 0x00, 0x00000000, 0, kUfstatFields},
    {0x1c, "UMSTAT", 0x00, 0x00000000},
    {0x20, "UTXH", 0x00, 0x00000000},
    {0x24, "URXH", 0x00, 0x00000000},
    {0x28, "UBRDIV", 0x00, 0x0000ffff},
};

Uart::Uart(Scheduler &clock, ClockGate gate, UartIrqs irqs, std::function<void(std::uint8_t)> line_out, DeviceLog log)
    : clock_(clock), gate_(gate), irqs_(irqs), line_out_(std::move(line_out)), log_(std::move(log)), regs_(kRegisters) {
    reset();
}

// Registers are reset before character_time() is used, so bytes the host still has queued are
// timed with the reset settings: ULCON 0 and UBRDIV 0 give 7 bits of 16 cycles, 112 cycles a
// character. A character being sent is dropped without reaching line_out_.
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
    // With UCON now 0 neither condition can hold, so this releases a line that was held and pulses
    // nothing.
    update_irq(false);
    if (!host_queue_.empty())
        schedule_arrival(clock_.now() + character_time());
}

// The order here must match the one in restore. Events are saved as their places in the schedule,
// since their callbacks cannot be stored.
void Uart::save(StateWriter &out) const {
    out(regs_, tx_fifo_, rx_fifo_, host_queue_, shifting_, last_received_, errors_, timed_out_, rx_line_, tx_line_,
        tx_due_, rx_due_, clock_.place(tx_event_), clock_.place(rx_event_), clock_.place(timeout_event_));
}

void Uart::restore(StateReader &in) {
    std::optional<Scheduler::Place> tx, rx, timeout;
    in(regs_, tx_fifo_, rx_fifo_, host_queue_, shifting_, last_received_, errors_, timed_out_, rx_line_, tx_line_,
       tx_due_, rx_due_, tx, rx, timeout);
    in.require(tx_fifo_.size() <= kFifoDepth && rx_fifo_.size() <= kFifoDepth, "a UART FIFO over its depth");
    // end_transmit dereferences shifting_ unchecked, so its event and a byte on the line must
    // exist together.
    in.require(tx.has_value() == shifting_.has_value(), "a UART line with no character on it");
    // arrive takes the front of host_queue_ without testing for an empty queue.
    in.require(!rx || !host_queue_.empty(), "a UART byte arriving with none sent");
    // The callbacks are rebuilt here. The interrupt lines are not driven: rx_line_ and tx_line_
    // come back as saved, and the next update_irq works from them.
    clock_.rearm(tx_event_, tx, [this] { end_transmit(); });
    clock_.rearm(rx_event_, rx, [this] { arrive(); });
    clock_.rearm(timeout_event_, timeout, [this] { time_out(); });
}

// ---- Line timing --------------------------------------------------------------------------

// Each bit takes 16 clocks of the baud-rate generator.
Time Uart::character_time() const {
    // The length of a frame does not depend on the data, so any byte will do.
    std::uint64_t bits = frame_of(regs_[ULCON], 0).bits;
    // For 8N1 with UBRDIV 25 this is 10 * 16 * 26 = 4160 MCLK cycles.
    return clock_.cycles(bits * 16 * (std::uint64_t{regs_[UBRDIV]} + 1));
}

// The longest frame is 1 start, 8 data, 1 parity and 2 stop bits, which exactly fills the 12
// levels. For example ULCON 0x2b (8 data bits, even parity) with byte 0x07 counts three ones, so
// the parity bit is 1 and the frame has 11 bits.
CharacterFrame Uart::frame_of(std::uint32_t ulcon, std::uint8_t byte) {
    CharacterFrame frame;
    auto put = [&frame](bool level) { frame.levels[frame.bits++] = level; };
    put(false);
    unsigned data_bits = 5 + kWordLength.of(ulcon), ones = 0;
    for (unsigned b = 0; b < data_bits; ++b) {
        bool one = (byte >> b) & 1u;
        ones += one;
        put(one);
    }
    // Odd and even parity count the parity bit too: for odd parity an even number of ones in the
    // data needs a 1. Values 0 to 3 add no bit.
    switch (kParity.of(ulcon)) {
    case 4:
        put(ones % 2 == 0);
        break;
    case 5:
        put(ones % 2 == 1);
        break;
    case 6:
        put(true);
        break;
    case 7:
        put(false);
        break;
    default:
        break;
    }
    put(true);
    if (kTwoStopBits.of(ulcon))
        put(true);
    return frame;
}

void Uart::tell_line(UartLine line, std::uint8_t byte, Time start) const {
    if (!line_listener_)
        return;
    CharacterFrame frame = frame_of(regs_[ULCON], byte);
    std::array<LineLevel, 12> levels;
    std::uint64_t bit_cycles = 16 * (std::uint64_t{regs_[UBRDIV]} + 1);
    // Each time is taken from the start of the character rather than from the bit before, so
    // rounding in the conversion cannot add up.
    for (unsigned k = 0; k < frame.bits; ++k)
        levels[k] = {start + clock_.cycles(k * bit_cycles), frame.levels[k]};
    // The span points into a local array and covers only the bits filled in; a listener that wants
    // the levels later must copy them.
    line_listener_(line, std::span(levels.data(), frame.bits));
}

bool Uart::clocked() const { return gate_.running(); }

bool Uart::fifo_mode() const { return kFifoEnable.of(regs_[UFCON]); }

// Switching FIFOs off does not trim the queues, which may then hold more than this; compare with
// >=, not ==.
std::size_t Uart::fifo_depth() const { return fifo_mode() ? kFifoDepth : 1; }

// ---- Registers ----------------------------------------------------------------------------

std::uint32_t Uart::ufstat() const {
    // With FIFOs off a single waiting byte reads as count 1 with the full bit set.
    std::size_t depth = fifo_depth();
    std::uint32_t value = kRxCount.in(0, static_cast<std::uint32_t>(rx_fifo_.size()));
    value = kTxCount.in(value, static_cast<std::uint32_t>(tx_fifo_.size()));
    value = kRxFull.in(value, rx_fifo_.size() >= depth);
    return kTxFull.in(value, tx_fifo_.size() >= depth);
}

// Right after a byte is written to an idle transmitter, the buffer is empty but the shift register
// is not: with nothing received this reads 0x2, then 0x6 once the character has left.
std::uint32_t Uart::utrstat() const {
    std::uint32_t value = kRxReady.in(0, !rx_fifo_.empty());
    value = kTxBufferEmpty.in(value, tx_fifo_.empty());
    return kTransmitterEmpty.in(value, tx_fifo_.empty() && !shifting_);
}

// An offset without a register has index -1 and counts as pure, since reading it gives 0 and
// changes nothing.
bool Uart::pure_read(std::uint32_t offset) const {
    int i = regs_.index_of(offset);
    return i != UTRSTAT && i != UERSTAT && i != UFSTAT && i != URXH;
}

std::uint32_t Uart::read(std::uint32_t offset, unsigned size) {
    int i = regs_.index_of(offset);
    bool data_byte = lane_mask(offset, size) & kDataByte;
    switch (i) {
    case -1:
        return 0;
    case UTRSTAT:
        return lane(utrstat(), offset, size);
    case UFSTAT:
        return lane(ufstat(), offset, size);
    case URXH:
        return data_byte ? read_received() : 0;
    case UERSTAT: {
        std::uint32_t errors = errors_;
        errors_ = 0;
        return lane(errors, offset, size);
    }
    default:
        return regs_.read(i, offset, size);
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
    case UCON:
        write_control(word);
        return;
    case UFCON:
        write_fifo_control(word);
        return;
    default:
        // A new ULCON or UBRDIV does not move events already scheduled; it counts from the next
        // time a character time is taken.
        regs_.store(i, word);
        return;
    }
}

void Uart::write_control(std::uint32_t value) {
    regs_.store(UCON, value);
    if (kRxMode.of(value) == kModeDma || kTxMode.of(value) == kModeDma)
        log_.warn_once("dma", "the DMA request mode of UCON is not modelled", LogKind::NotModelled);
    // The condition is recorded without a pulse. Enabling a pulse-type transmit interrupt while
    // the FIFO is empty is therefore silent; the first pulse comes from the next byte written.
    update_irq(false);
}

void Uart::write_fifo_control(std::uint32_t value) {
    regs_.store(UFCON, value);
    // The reset bits are tested in the written value because the register's mask keeps them from
    // being stored.
    if (kRxFifoReset.of(value))
        rx_fifo_.clear();
    if (kTxFifoReset.of(value))
        tx_fifo_.clear();
    update_irq(false);
}

// ---- Transmitter --------------------------------------------------------------------------

void Uart::transmit(std::uint8_t byte) {
    if (tx_fifo_.size() >= fifo_depth()) {
        log_.warn_once("overrun", "a byte written to UTXH with the transmit FIFO full was lost");
        return;
    }
    // On an idle transmitter with trigger 0 the request drops as the byte is queued and rises
    // again when start_transmit takes it out. Updating the interrupts at both points is what
    // produces the pulse.
    tx_fifo_.push_back(byte);
    update_irq();
    if (!shifting_)
        start_transmit(clock_.now());
}

// Characters follow each other on the line back to back: each is timed from the end of the
// one before, not from when the event happened to run.
void Uart::start_transmit(Time from) {
    // Callers must make sure the FIFO is not empty and no character is on the line.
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
    // The gate is tested only here, so a gap that ends before the character is due costs no time.
    if (!clocked()) {
        schedule_end_of_character(tx_due_ + character_time());
        return;
    }
    // From here until another character starts there is neither an event nor a byte in shifting_,
    // the pairing restore insists on.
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
    // While an arrival is pending, arrive schedules the bytes after it; a second event here would
    // take bytes too early. Three bytes sent to an idle line arrive one, two and three character
    // times from now.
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
        // Even a lost byte restarts the time-out. Clearing the flag before update_irq lets the
        // request fall, so that a later time-out can pulse again.
        timed_out_ = false;
        restart_timeout();
        update_irq();
    }
    if (!host_queue_.empty())
        schedule_arrival(rx_due_ + character_time(), taken);
}

// The bit stays set until UERSTAT is read, while the error line pulses for each lost byte,
// whatever the interrupt types in UCON.
void Uart::overrun() {
    errors_ = kOverrun.in(errors_, 1);
    if (kErrorInterrupt.of(regs_[UCON]))
        irqs_.error.pulse();
}

// The old event is cancelled first so that at most one time-out is pending, measured from the
// latest arrival or read.
void Uart::restart_timeout() {
    clock_.cancel(timeout_event_);
    timeout_event_ = 0;
    if (rx_fifo_.empty())
        return;
    timeout_event_ = clock_.after(kTimeoutCharacters * character_time(), [this] { time_out(); });
}

void Uart::time_out() {
    timeout_event_ = 0;
    // A receive FIFO reset leaves the event pending, so it can run with nothing waiting.
    timed_out_ = !rx_fifo_.empty();
    update_irq();
}

// An empty FIFO reads the last byte received again.
std::uint8_t Uart::read_received() {
    if (auto byte = take_byte())
        return *byte;
    return last_received_;
}

// Shared by URXH reads and the host-side caller, so both have the same effect on the time-out and
// interrupts.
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
    if (kRxMode.of(ucon) != kModeInterrupt)
        return false;
    if (!fifo_mode())
        return !rx_fifo_.empty();
    // The time-out covers a tail shorter than the trigger: 3 bytes at trigger 4 raise no request
    // until it passes.
    return rx_fifo_.size() >= rx_trigger(regs_[UFCON]) || (timed_out_ && kTimeoutInterrupt.of(ucon));
}

bool Uart::transmit_request() const {
    if (kTxMode.of(regs_[UCON]) != kModeInterrupt)
        return false;
    // Filled to 16 bytes at trigger 4, the FIFO makes no request until 12 have moved to the shift
    // register.
    return tx_fifo_.size() <= (fifo_mode() ? tx_trigger(regs_[UFCON]) : 0);
}

// Call this after every change to what the two conditions depend on; a skipped call can hide a
// fall and rise, and with it a pulse.
void Uart::update_irq(bool pulses) {
    std::uint32_t ucon = regs_[UCON];
    drive(irqs_.receive, receive_request(), kRxLevelType.of(ucon), pulses, rx_line_);
    drive(irqs_.transmit, transmit_request(), kTxLevelType.of(ucon), pulses, tx_line_);
}

// A level-type line follows its condition; a pulse-type one pulses as the condition starts,
// when `pulses` (a change of the data, not of the settings).
void Uart::drive(const IrqLine &line, bool request, bool level, bool pulses, LineState &state) {
    // Changing a held line to pulse type makes this false, so the line is released.
    bool held = level && request;
    if (held != state.held)
        line.set(held);
    if (!level && request && !state.request && pulses)
        line.pulse();
    // The state is recorded even when pulses are suppressed; otherwise the next data change would
    // pulse for a condition that already held.
    state.held = held;
    state.request = request;
}

}  // namespace tarvo
