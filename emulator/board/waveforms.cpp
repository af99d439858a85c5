/*
 * Writes chosen board signals to a VCD file as they change. A fixed list gives each signal an
 * index, shared by the selection flags, the writer's handles and the last known values.
 * Construction resolves the selection, samples the devices, declares the chosen signals, starts
 * the file and then hooks the devices. After that a device's callback leads to a sample method,
 * and put drops values that did not move; serial lines and the word clock bypass put because they
 * carry times of their own. Going back samples the levels again, and destruction detaches or mutes
 * the hooks.
 */
#include "board/waveforms.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "board/board.h"
#include "devices/buttons.h"
#include "devices/iis.h"
#include "devices/intc.h"
#include "devices/interrupt_sources.h"
#include "devices/keypad.h"
#include "devices/leds.h"
#include "devices/ports.h"
#include "devices/segs.h"
#include "devices/uart.h"

namespace tarvo {

namespace {

constexpr unsigned kSegments = 7;  // the seven bars; the latch's eighth bit drives none

// Where each signal stands in the list, scope by scope.
enum : std::size_t {
    kLedLeft,
    kLedRight,
    kLatch,
    kFirstSegment,
    // Skips the seven bars: they take indexes 3 to 9, so the keys stand at 10.
    kKeys = kFirstSegment + kSegments,
    kRows,
    kColumns,
    kKeyDownLine,
    kButtonLeft,
    kButtonRight,
    kIrq,
    kFiq,
    kFirstSource,  // EINT0 (bit 25) first, ADC (bit 0) last
    kUart0Tx = kFirstSource + kIrqSourceCount,
    kUart0Rx,
    kUart1Tx,
    kUart1Rx,
    kWordClock,
    kSignals,
};

struct Listed {
    std::string scope, name;
    unsigned width;
};

// Built once, on first use, in exactly the order of the enum above. Handles, values and selection
// flags are all indexed by that order, so a signal added here needs its enumerator at the same
// place.
const std::vector<Listed> &listed() {
    static const std::vector<Listed> list = [] {
        std::vector<Listed> l;
        l.push_back({"leds", "left", 1});
        l.push_back({"leds", "right", 1});
        l.push_back({"segments", "latch", 8});
        for (const Field &segment : SevenSegment::segments()) {
            std::string name = segment.name;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            l.push_back({"segments", name, 1});
        }
        l.push_back({"keypad", "keys", 16});
        l.push_back({"keypad", "rows", 4});
        l.push_back({"keypad", "columns", 4});
        l.push_back({"keypad", "nkey_down", 1});
        l.push_back({"buttons", "left", 1});
        l.push_back({"buttons", "right", 1});
        l.push_back({"irq", "IRQ", 1});
        l.push_back({"irq", "FIQ", 1});
        // Counts down from the highest bit to 0; the test comes before the decrement, so the
        // unsigned counter ends the loop without an extra pass.
        for (unsigned bit = kIrqSourceCount; bit-- > 0;)
            l.push_back({"irq", irq_source_name(bit), 1});
        for (const char *uart : {"uart0", "uart1"}) {
            l.push_back({uart, "tx", 1});
            l.push_back({uart, "rx", 1});
        }
        l.push_back({"iis", "lrck", 1});
        return l;
    }();
    return list;
}

// "leds, segments, ..., iis".
std::string scope_names() {
    std::string names, last;
    for (const Listed &s : listed())
        if (s.scope != last)
            names += (names.empty() ? "" : ", ") + (last = s.scope);
    return names;
}

// Mirrors the descending order of the list: with 26 sources, bit 25 gives kFirstSource + 0 and bit
// 0 gives kFirstSource + 25.
std::size_t source_signal(unsigned bit) { return kFirstSource + (kIrqSourceCount - 1 - bit); }

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::vector<std::string> Waveforms::signal_names() {
    std::vector<std::string> names;
    for (const Listed &s : listed())
        names.push_back(s.scope + "." + s.name);
    return names;
}

std::vector<bool> Waveforms::select(std::string_view selection) {
    const auto &list = listed();
    std::vector<bool> chosen(list.size(), false);
    // Only a wholly empty selection means the default. An empty word inside a list, as after the
    // comma in "leds,", reaches the loop, matches nothing and throws.
    if (selection.empty()) {
        for (std::size_t i = 0; i < list.size(); ++i)
            chosen[i] = list[i].scope != "iis";
        return chosen;
    }
    for (;;) {
        std::size_t comma = selection.find(',');
        std::string_view word = selection.substr(0, comma);
        bool known = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            bool named =
                word == "all" || same_name(word, list[i].scope) || same_name(word, list[i].scope + "." + list[i].name);
            // Flags are only ever set, so overlapping words such as "uart0,uart0.tx" add up
            // without harm.
            if (named)
                chosen[i] = known = true;
        }
        if (!known)
            throw std::invalid_argument(
                (word.empty() ? std::string("an empty signal name") : "unknown signal `" + std::string(word) + "`") +
                " (want " + scope_names() + ", a signal of one as uart0.tx or irq.EINT1, or all, separated by commas)");
        if (comma == std::string_view::npos)
            return chosen;
        selection = selection.substr(comma + 1);
    }
}

Waveforms::Waveforms(Board &board, std::FILE *out, std::string_view selection)
    : board_(board), vcd_(out), handles_(kSignals), values_(kSignals, 0) {
    // Throws on a bad word before any device has been given a listener, so a failed construction
    // leaves no hook pointing at this object.
    std::vector<bool> chosen = select(selection);
    // The first values, as the devices stand now; the serial lines idle, no row driven.
    values_[kUart0Tx] = values_[kUart0Rx] = values_[kUart1Tx] = values_[kUart1Rx] = 1;
    values_[kRows] = values_[kColumns] = 0xf;
    // While started_ is false, put stores values without writing them. These samples therefore
    // become the initial values passed to declare below.
    sample_leds();
    sample_segments(board_.segs().pattern());
    sample_keys();
    sample_buttons();
    sample_interrupts();
    if (auto clock = board_.iis().word_clock(); clock && board_.now() >= clock->frame_start)
        values_[kWordClock] = VcdClock{clock->frame_start, clock->period, clock->left_high}.level_at(board_.now());
    const auto &list = listed();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (chosen[i])
            handles_[i] = vcd_.declare("board." + list[i].scope, list[i].name, list[i].width, values_[i]);
    // Declarations belong to the VCD header, so all of them come before the start. Hooks go in
    // last, when put may already write changes.
    vcd_.start(board_.now());
    started_ = true;
    listen();
}

// Only the devices with a signal chosen are listened to.
void Waveforms::listen() {
    if (any(kLedLeft, 2)) {
        // This listener cannot be taken back, so it holds its own share of the alive flag and
        // tests it before touching this object, which may be gone by then.
        board_.ports().on_write([this, alive = alive_](Port port) {
            if (*alive && port == Port::B)
                sample_leds();
        });
    }
    if (any(kLatch, 1 + kSegments))
        board_.segs().on_change([this](std::uint8_t pattern) { sample_segments(pattern); });
    // Two separate tests, because the rows and columns stand between these two signals in the
    // list.
    if (any(kKeys) || any(kKeyDownLine))
        board_.keypad().on_contacts([this] { sample_keys(); });
    if (any(kRows, 2))
        board_.keypad().on_scan([this](std::uint8_t rows, std::uint8_t columns) {
            put(kRows, rows);
            put(kColumns, columns);
        });
    if (any(kButtonLeft, 2))
        board_.buttons().on_change([this] { sample_buttons(); });
    if (any(kIrq, 2 + kIrqSourceCount))
        board_.intc().on_update([this] { sample_interrupts(); });
    for (unsigned n = 0; n < 2; ++n) {
        std::size_t tx = n == 0 ? kUart0Tx : kUart1Tx, rx = tx + 1;
        if (!any(tx, 2))
            continue;
        board_.uart(n).on_line([this, tx, rx](UartLine line, std::span<const LineLevel> levels) {
            auto signal = handles_[line == UartLine::Tx ? tx : rx];
            if (!signal || levels.empty())
                return;
            // The levels arrive together, each with its own time. The first is set directly and
            // the later ones are queued ahead, so they need not wait for another callback.
            vcd_.set(*signal, levels[0].level, levels[0].at);
            for (const LineLevel &l : levels.subspan(1))
                vcd_.set_ahead(*signal, l.level, l.at);
        });
    }
    if (any(kWordClock)) {
        follow_word_clock(board_.iis().word_clock());
        board_.iis().on_word_clock([this](std::optional<WordClock> clock) { follow_word_clock(clock); });
    }
    // A reset of the devices leaves the port pins as inputs (the LEDs dark) and cuts short a
    // character on TX; one on RX is told again if the host's bytes go on arriving.
    // Going back, or a state loaded, puts the devices where they stood then without telling
    // their listeners: every level is read again, and a change goes at the first time not yet
    // written.
    board_.on_rewound([this, alive = alive_] {
        if (*alive)
            resample();
    });
    board_.on_reset([this, alive = alive_] {
        if (!*alive)
            return;
        sample_leds();
        // Set directly rather than through put: values_ is not kept up to date for the serial
        // lines, so comparing with it would wrongly drop this return to idle.
        for (std::size_t tx : {std::size_t{kUart0Tx}, std::size_t{kUart1Tx}})
            if (handles_[tx])
                vcd_.set(*handles_[tx], 1, board_.now());
    });
}

// Uses the board to detach the hooks, so the board must outlive this object.
Waveforms::~Waveforms() {
    *alive_ = false;
    board_.segs().on_change(nullptr);
    board_.keypad().on_contacts(nullptr);
    board_.keypad().on_scan(nullptr);
    board_.buttons().on_change(nullptr);
    board_.intc().on_update(nullptr);
    board_.uart(0).on_line(nullptr);
    board_.uart(1).on_line(nullptr);
    board_.iis().on_word_clock(nullptr);
}

// The word clock must have been selected, since its handle is dereferenced unchecked; each caller
// makes sure of that. With no clock, an empty wave is passed on.
void Waveforms::follow_word_clock(std::optional<WordClock> clock) {
    std::optional<VcdClock> wave;
    if (clock)
        wave = VcdClock{clock->frame_start, clock->period, clock->left_high};
    vcd_.set_clock(*handles_[kWordClock], wave, board_.now());
}

void Waveforms::resample() {
    sample_leds();
    sample_segments(board_.segs().pattern());
    sample_keys();
    sample_buttons();
    sample_interrupts();
    if (handles_[kWordClock])
        follow_word_clock(board_.iis().word_clock());
}

void Waveforms::finish() { vcd_.finish(board_.now()); }

// Looks at handles, not at the selection, so it gives a useful answer only after the constructor
// has declared the signals.
bool Waveforms::any(std::size_t first, std::size_t count) const {
    return std::any_of(handles_.begin() + static_cast<std::ptrdiff_t>(first),
                       handles_.begin() + static_cast<std::ptrdiff_t>(first + count),
                       [](const auto &h) { return h.has_value(); });
}

// Before the start, the first values; then a change when the value moved.
void Waveforms::put(std::size_t signal, std::uint64_t value) {
    if (started_ && values_[signal] == value)
        return;
    // Stored even for a signal that was not chosen, which keeps later comparisons right whichever
    // signals share a hook.
    values_[signal] = value;
    if (started_ && handles_[signal])
        vcd_.set(*handles_[signal], value, board_.now());
}

void Waveforms::sample_leds() {
    put(kLedLeft, board_.leds().lit(Leds::kLeft));
    put(kLedRight, board_.leds().lit(Leds::kRight));
}

void Waveforms::sample_segments(std::uint8_t pattern) {
    put(kLatch, pattern);
    auto segments = SevenSegment::segments();
    // A latch bit of 0 lights its bar, hence the negation: pattern 0x00 gives 1 for all seven.
    for (std::size_t s = 0; s < kSegments && s < segments.size(); ++s)
        put(kFirstSegment + s, !segments[s].of(pattern));
}

void Waveforms::sample_keys() {
    std::uint64_t keys = 0;
    // Keys 0 and 5 down give 0x21 and pull the key-down line to 0; with no key down the mask is 0
    // and the line is 1.
    for (unsigned code = 0; code < Keypad::kKeys; ++code)
        keys |= std::uint64_t{board_.keypad().key_down(code)} << code;
    put(kKeys, keys);
    put(kKeyDownLine, keys == 0);
}

void Waveforms::sample_buttons() {
    put(kButtonLeft, board_.buttons().button_down(0));
    put(kButtonRight, board_.buttons().button_down(1));
}

void Waveforms::sample_interrupts() {
    const InterruptController &ic = board_.intc();
    put(kIrq, ic.irq_request());
    put(kFiq, ic.fiq_request());
    std::uint32_t pending = ic.pending();
    // Goes through every source on each update; put writes only those whose pending bit moved.
    for (unsigned bit = 0; bit < kIrqSourceCount; ++bit)
        put(source_signal(bit), (pending >> bit) & 1u);
}

}  // namespace tarvo
