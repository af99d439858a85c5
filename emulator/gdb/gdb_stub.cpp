#include "gdb/gdb_stub.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/address_map.h"
#include "cpu/cpu_registers.h"
#include "gdb/gdb_connection.h"
#include "gdb/gdb_monitor.h"
#include "gdb/gdb_registers.h"

namespace tarvo {

namespace {

constexpr unsigned kSigInt = 2, kSigTrap = 5, kSigAbrt = 6;

// Memory replies are cut to what fits in one packet.
constexpr std::size_t kMaxMemoryReply = kMaxPayload / 2;

constexpr Time kRunSlice = 5 * kMillisecond;

constexpr std::string_view kMemoryMap = R"(<?xml version="1.0"?>
<!DOCTYPE memory-map PUBLIC "+//IDN gnu.org//DTD GDB Memory Map V1.0//EN" "http://sourceware.org/gdb/gdb-memory-map.dtd">
<memory-map>
  <memory type="rom" start="0x00000000" length="0x00200000"/>
  <memory type="ram" start="0x01c00000" length="0x0a400000"/>
  <memory type="ram" start="0x0c000000" length="0x00800000"/>
  <memory type="ram" start="0x10000000" length="0x00002000"/>
</memory-map>
)";
// qXfer replies are binary data, in which these bytes would need escaping.
static_assert(kMemoryMap.find_first_of("$#}*") == std::string_view::npos);

// The chip registers and the external devices: reached through the bus, never as memory.
constexpr std::uint64_t kDeviceBase = 0x01c00000, kDeviceEnd = 0x0c000000;

// ---- Hex text ------------------------------------------------------------------------------

// A number written most significant digit first, as addresses and lengths are.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        auto d = hex_digit(c);
        if (!d)
            return std::nullopt;
        value = value << 4 | *d;
    }
    return value;
}

std::string to_hex(const std::vector<std::uint8_t> &bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < text.size(); k += 2) {
        auto high = hex_digit(text[k]), low = hex_digit(text[k + 1]);
        if (!high || !low)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

std::vector<std::uint8_t> le_bytes(std::uint32_t value, unsigned size = 4) {
    std::vector<std::uint8_t> bytes;
    for (unsigned k = 0; k < size; ++k)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return bytes;
}

std::uint32_t from_le(const std::uint8_t *bytes, unsigned size) {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < size; ++k)
        value |= std::uint32_t{bytes[k]} << (8 * k);
    return value;
}

// The data of an X packet: `}` escapes the next byte, XORed with 0x20.
std::vector<std::uint8_t> unescape(std::string_view data) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (data[k] == '}' && k + 1 < data.size())
            bytes.push_back(static_cast<std::uint8_t>(data[++k] ^ 0x20));
        else
            bytes.push_back(static_cast<std::uint8_t>(data[k]));
    }
    return bytes;
}

// `addr,length` as in m, M, X and Z packets.
struct Range {
    std::uint32_t address, length;
};

std::optional<Range> parse_range(std::string_view text) {
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    auto address = parse_number(text.substr(0, comma));
    auto length = parse_number(text.substr(comma + 1));
    if (!address || !length || std::uint64_t{*address} + *length > (std::uint64_t{1} << 32))
        return std::nullopt;
    return Range{*address, *length};
}

// A piece of a document for qXfer:OBJECT:read:ANNEX:offset,length: `m` and the piece, or `l` and
// its last piece.
std::string document_piece(std::string_view document, std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range)
        return "E01";
    std::string_view piece = document.substr(std::min<std::size_t>(range->address, document.size()), range->length);
    bool last = range->address + piece.size() >= document.size();
    return (last ? "l" : "m") + std::string(piece);
}

std::string text_to_hex(std::string_view text) { return to_hex(std::vector<std::uint8_t>(text.begin(), text.end())); }

std::optional<WatchKind> watch_kind(char type) {
    switch (type) {
    case '2':
        return WatchKind::Write;
    case '3':
        return WatchKind::Read;
    case '4':
        return WatchKind::Access;
    default:
        return std::nullopt;
    }
}

const char *watch_reason(WatchKind kind) {
    switch (kind) {
    case WatchKind::Write:
        return "watch";
    case WatchKind::Read:
        return "rwatch";
    case WatchKind::Access:
        return "awatch";
    }
    return "watch";
}

// ---- Target memory -------------------------------------------------------------------------

bool in_device_space(std::uint64_t address) { return address >= kDeviceBase && address < kDeviceEnd; }

// The widest naturally aligned bus access at `address` that fits in `remaining` bytes.
unsigned bus_access_size(std::uint64_t address, std::uint64_t remaining) {
    if (address % 4 == 0 && remaining >= 4)
        return 4;
    if (address % 2 == 0 && remaining >= 2)
        return 2;
    return 1;
}

// The end of the stretch of plain memory (or of the addresses with nothing behind them) that
// starts at `address`, within `end`.
std::uint64_t memory_stretch_end(std::uint64_t address, std::uint64_t end) {
    return address < kDeviceBase ? std::min(end, kDeviceBase) : end;
}

// Visits [address, address + count) in pieces: `bus(address, size)` for each access to the
// device space, `memory(address, count)` for each stretch of memory. Stops at the first piece
// that fails.
template <typename Bus, typename Memory>
bool for_each_piece(std::uint32_t address, std::size_t count, Bus bus, Memory memory) {
    std::uint64_t at = address, end = std::uint64_t{address} + count;
    while (at < end) {
        if (in_device_space(at)) {
            unsigned size = bus_access_size(at, end - at);
            bus(static_cast<std::uint32_t>(at), size);
            at += size;
        } else {
            std::uint64_t stop = memory_stretch_end(at, end);
            if (!memory(static_cast<std::uint32_t>(at), static_cast<std::size_t>(stop - at)))
                return false;
            at = stop;
        }
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> read_target(Board &board, std::uint32_t address, std::size_t count) {
    std::vector<std::uint8_t> out;
    bool ok = for_each_piece(
        address, count,
        [&](std::uint32_t at, unsigned size) {
            auto bytes = le_bytes(board.device_read(at, size), size);
            out.insert(out.end(), bytes.begin(), bytes.end());
        },
        [&](std::uint32_t at, std::size_t n) {
            try {
                auto bytes = board.read_bytes(at, n);
                out.insert(out.end(), bytes.begin(), bytes.end());
                return true;
            } catch (const std::out_of_range &) {
                return false;
            }
        });
    if (!ok)
        return std::nullopt;
    return out;
}

bool write_target(Board &board, std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
    auto data = [&](std::uint32_t at) { return bytes.data() + (at - address); };
    return for_each_piece(
        address, bytes.size(),
        [&](std::uint32_t at, unsigned size) { board.device_write(at, from_le(data(at), size), size); },
        [&](std::uint32_t at, std::size_t n) {
            try {
                board.write_bytes(at, std::vector<std::uint8_t>(data(at), data(at) + n));
            } catch (const std::out_of_range &) {
                return false;
            }
            return true;
        });
}

}  // namespace

std::string_view gdb_memory_map() { return kMemoryMap; }

GdbStub::GdbStub(Board &board, History &history, Time end, std::function<bool()> interrupted, bool attached)
    : board_(board), history_(history), end_(end), interrupted_(std::move(interrupted)), attached_(attached),
      last_signal_(kSigTrap) {}

std::optional<std::string> GdbStub::handle(std::string_view packet) {
    auto reply = answer(packet);
    while (running())
        if (auto stop = run(kRunSlice))
            return stop;
    return reply;
}

std::optional<std::string> GdbStub::answer(std::string_view packet) {
    ++packets_;
    return dispatch(packet);
}

std::optional<std::string> GdbStub::dispatch(std::string_view packet) {
    if (packet.empty())
        return "";
    std::string_view args = packet.substr(1);
    switch (packet[0]) {
    case '?':
        return stop_reply(last_signal_);
    case 'g':
        return read_registers();
    case 'G':
        return write_registers(args);
    case 'p':
        return read_register(args);
    case 'P':
        return write_register(args);
    case 'm':
        return read_memory(args);
    case 'M':
        return write_memory(args, false);
    case 'X':
        return write_memory(args, true);
    case 'Z':
        return breakpoint(args, true);
    case 'z':
        return breakpoint(args, false);
    case 'c':
    case 'C':
    case 's':
    case 'S':
        return resume(packet);
    case 'b':
        if (packet == "bs" || packet == "bc")
            return reverse(packet == "bs");
        return "";
    case 'H':
    case 'T':
        return "OK";  // the one thread is always there and always current
    case 'q':
        return query(packet);
    case 'Q':
        // Once this is answered, neither side acknowledges packets any more (TCP is reliable).
        if (packet == "QStartNoAckMode") {
            acknowledging_ = false;
            return "OK";
        }
        return "";
    case 'v':
        if (packet == "vCont?")
            return "vCont;c;C;s;S;r";
        if (packet.starts_with("vCont;"))
            return resume_vcont(packet.substr(5));
        if (packet == "vKill" || packet.starts_with("vKill;"))
            return end_session(GdbEnding::Killed, "OK");
        return "";
    case 'D':
        if (packet == "D" || packet.starts_with("D;"))
            return end_session(GdbEnding::Detached, "OK");
        return "";
    case 'k':
        end_session(GdbEnding::Killed, "");
        return std::nullopt;
    default:
        return "";
    }
}

std::string GdbStub::query(std::string_view packet) {
    if (packet.starts_with("qSupported")) {
        char reply[160];
        std::snprintf(reply, sizeof reply,
                      "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;ReverseStep+;ReverseContinue+;"
                      "swbreak+;hwbreak+;QStartNoAckMode+",
                      kMaxPayload);
        return reply;
    }
    constexpr std::string_view kFeatures = "qXfer:features:read:target.xml:";
    if (packet.starts_with(kFeatures))
        return document_piece(gdb_target_description(), packet.substr(kFeatures.size()));
    if (packet.starts_with("qXfer:features:read:"))
        return "E00";
    constexpr std::string_view kMap = "qXfer:memory-map:read::";
    if (packet.starts_with(kMap))
        return document_piece(kMemoryMap, packet.substr(kMap.size()));
    if (packet.starts_with("qRcmd,"))
        return monitor(packet.substr(6));
    if (packet.starts_with("qAttached"))
        return attached_ ? "1" : "0";
    if (packet == "qC")
        return "QC1";
    if (packet == "qfThreadInfo")
        return "m1";
    if (packet == "qsThreadInfo")
        return "l";
    if (packet.starts_with("qSymbol"))
        return "OK";
    return "";
}

std::string GdbStub::read_registers() {
    std::string text;
    for (unsigned n = 0; n < kCoreRegisterCount; ++n)
        text += to_hex(le_bytes(*read_cpu_register(board_.cpu(), n)));
    return text;
}

std::string GdbStub::write_registers(std::string_view hex) {
    auto bytes = from_hex(hex);
    if (!bytes || bytes->size() != 4 * kCoreRegisterCount)
        return "E01";
    // The status word first: its mode selects the bank the other registers are written to.
    if (!board_.debugger_write_register(kCpsrNumber, from_le(bytes->data() + 4 * kCpsrNumber, 4)))
        return "E02";
    for (unsigned n = 0; n < kCpsrNumber; ++n)
        if (read_cpu_register(board_.cpu(), n) != from_le(bytes->data() + 4 * n, 4))
            board_.debugger_write_register(n, from_le(bytes->data() + 4 * n, 4));
    return "OK";
}

std::string GdbStub::read_register(std::string_view number) {
    auto n = parse_number(number);
    auto value = n ? read_cpu_register(board_.cpu(), *n) : std::nullopt;
    return value ? to_hex(le_bytes(*value)) : "E01";
}

std::string GdbStub::write_register(std::string_view assignment) {
    auto equals = assignment.find('=');
    auto n = parse_number(assignment.substr(0, equals));
    if (equals == std::string_view::npos || !n || !read_cpu_register(board_.cpu(), *n))
        return "E01";
    auto bytes = from_hex(assignment.substr(equals + 1));
    if (!bytes || bytes->size() != 4)
        return "E01";
    return board_.debugger_write_register(*n, from_le(bytes->data(), 4)) ? "OK" : "E02";
}

std::string GdbStub::read_memory(std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range)
        return "E01";
    auto bytes = read_target(board_, range->address, std::min<std::size_t>(range->length, kMaxMemoryReply));
    return bytes ? to_hex(*bytes) : "E01";
}

// M addr,length:hex and X addr,length:binary.
std::string GdbStub::write_memory(std::string_view packet, bool binary) {
    auto colon = packet.find(':');
    auto range = parse_range(packet.substr(0, colon));
    if (colon == std::string_view::npos || !range)
        return "E01";
    std::string_view data = packet.substr(colon + 1);
    auto bytes = binary ? std::optional(unescape(data)) : from_hex(data);
    if (!bytes || bytes->size() != range->length)
        return "E01";
    // Through the board's place for outside inputs, so a recording holds it; a write over
    // several device registers goes to them one by one.
    if (bytes->empty() || board_.debugger_write_memory(range->address, *bytes))
        return "OK";
    return write_target(board_, range->address, *bytes) ? "OK" : "E01";
}

// Ztype,addr,kind[;conditions]: Z0 software and Z1 hardware breakpoints are the same thing here
// (the emulator stops before executing the address); for Z2, Z3 and Z4 the kind is the length
// watched. Conditions evaluated by the target are not offered, so none come.
std::string GdbStub::breakpoint(std::string_view packet, bool on) {
    if (packet.size() < 2 || packet[1] != ',')
        return "";
    auto range = parse_range(packet.substr(2, packet.find(';') - 2));  // addr,kind
    if (packet[0] == '0' || packet[0] == '1') {
        if (!range)
            return "E01";
        board_.set_breakpoint(range->address, on);
        Point point{'0', range->address, 0};
        on ? (void)points_.insert(point) : (void)points_.erase(point);
        return "OK";
    }
    auto kind = watch_kind(packet[0]);
    if (!kind)
        return "";
    if (!range)
        return "E01";
    bool done = on ? board_.add_watchpoint(*kind, range->address, range->length)
                   : board_.remove_watchpoint(*kind, range->address, range->length);
    Point point{packet[0], range->address, range->length};
    if (done)
        on ? (void)points_.insert(point) : (void)points_.erase(point);
    return done ? "OK" : "E01";
}

GdbStub::~GdbStub() {
    for (const Point &p : points_) {
        if (p.type == '0')
            board_.set_breakpoint(p.address, false);
        else if (auto kind = watch_kind(p.type))
            board_.remove_watchpoint(*kind, p.address, p.length);
    }
}

std::string GdbStub::monitor(std::string_view hex_command) {
    auto bytes = from_hex(hex_command);
    if (!bytes)
        return "E01";
    std::string output = run_monitor_command(board_, history_, std::string(bytes->begin(), bytes->end()), &profile_);
    return text_to_hex(output);
}

// c [addr], s [addr], C sig[;addr], S sig[;addr].
std::optional<std::string> GdbStub::resume(std::string_view packet) {
    char action = packet[0];
    std::string_view address = packet.substr(1);
    if (action == 'C' || action == 'S') {
        auto semicolon = address.find(';');
        address = semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
    }
    bool step = action == 's' || action == 'S';
    return start({step ? Action::Kind::Step : Action::Kind::Continue}, address);
}

// vCont;action[:thread]...: the leftmost action for thread 1 (or for every thread) is taken.
std::optional<std::string> GdbStub::resume_vcont(std::string_view actions) {
    while (!actions.empty()) {
        actions.remove_prefix(1);  // the `;`
        std::string_view item = actions.substr(0, actions.find(';'));
        actions.remove_prefix(item.size());
        auto colon = item.find(':');
        std::string_view thread = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        std::string_view what = item.substr(0, colon);
        if (!thread.empty() && thread != "1" && thread != "-1")
            continue;
        if (what.empty())
            return "E01";
        switch (what[0]) {
        case 'c':
        case 'C':
            return start({Action::Kind::Continue}, "");
        case 's':
        case 'S':
            return start({Action::Kind::Step}, "");
        case 'r': {
            std::string_view bounds = what.substr(1);
            auto comma = bounds.find(',');
            auto begin = parse_number(bounds.substr(0, comma));
            auto end = comma == std::string_view::npos ? std::nullopt : parse_number(bounds.substr(comma + 1));
            if (!begin || !end || *end <= *begin)
                return "E01";
            return start({Action::Kind::Range, *begin, *end}, "");
        }
        default:
            return "E01";
        }
    }
    return "E01";
}

std::optional<std::string> GdbStub::start(Action action, std::string_view address) {
    if (!address.empty()) {
        auto pc = parse_number(address);
        if (!pc)
            return "E01";
        board_.cpu().set_pc(*pc);
    }
    action_ = action;
    fatal_before_ = board_.fatal_entered();
    return std::nullopt;
}

std::optional<std::string> GdbStub::run(Time budget) {
    if (!action_)
        return std::nullopt;
    if (interrupted_())
        return stopped(Stop::Condition);
    if (board_.now() >= end_)
        return end_session(GdbEnding::RunEnded, "W00");
    return stopped(advance(std::min(budget, end_ - board_.now())));
}

Stop GdbStub::advance(Time budget) {
    switch (action_->kind) {
    case Action::Kind::Continue:
        return board_.run_for(budget);
    case Action::Kind::Step:
        board_.step();
        return board_.watch_hit() ? Stop::Watchpoint : Stop::LeftRange;
    case Action::Kind::Range: {
        // The first instruction is stepped wherever the CPU is; the range goes on from there.
        if (action_->first_step) {
            action_->first_step = false;
            board_.step();
            if (board_.watch_hit())
                return Stop::Watchpoint;
        }
        std::uint32_t pc = board_.cpu().pc();
        if (pc < action_->begin || pc >= action_->end)
            return Stop::LeftRange;
        return board_.run_range(budget, action_->begin, action_->end);
    }
    }
    return Stop::TimeUp;
}

// The stop reply once the target stopped; nullopt while it goes on. Stop::Condition: the
// debugger interrupted it.
std::optional<std::string> GdbStub::stopped(Stop stop) {
    const bool interrupt = stop == Stop::Condition || interrupted_();
    const bool fatal = stop == Stop::Halted || (board_.fatal_entered() && !fatal_before_);
    if (stop == Stop::TimeUp && !interrupt && !fatal) {
        if (board_.now() < end_)
            return std::nullopt;
        return end_session(GdbEnding::RunEnded, "W00");
    }
    action_.reset();
    if (interrupt)
        return stop_reply(kSigInt);
    if (fatal)
        return stop_reply(kSigAbrt);
    if (stop == Stop::Watchpoint)
        return watch_reply();
    // A breakpoint's stop says so (swbreak, as announced): the PC is the breakpoint's address.
    if (stop == Stop::Breakpoint && board_.breakpoint_hit())
        return stop_reply(kSigTrap) + "swbreak:;";
    return stop_reply(kSigTrap);
}

// A stop at a watchpoint names its kind and the first watched byte accessed.
std::string GdbStub::watch_reply() {
    std::string reply = stop_reply(kSigTrap);
    if (auto hit = board_.watch_hit()) {
        char address[16];
        std::snprintf(address, sizeof address, "%x", hit->address);
        reply += std::string(watch_reason(hit->kind)) + ":" + address + ";";
    }
    return reply;
}

// T with the signal and the registers the debugger wants first: sp, lr and pc.
// bs and bc: one instruction back, or back to the last breakpoint or watchpoint stop before now,
// by restoring the checkpoint before the target and running on from it. At the start of the
// board's history (its last reset, or the state last loaded) there is no more history: the
// reply says so, the way the protocol has for it.
std::string GdbStub::reverse(bool step) {
    History::Reverse done = step ? history_.reverse_step() : history_.reverse_continue();
    if (done == History::Reverse::NoHistory)
        return "T05replaylog:begin;";
    return !step && board_.watch_hit() ? watch_reply() : stop_reply(kSigTrap);
}

std::string GdbStub::stop_reply(unsigned signal) {
    last_signal_ = signal;
    char text[8];
    std::snprintf(text, sizeof text, "T%02x", signal);
    std::string reply = text;
    for (unsigned n : {13u, 14u, 15u}) {
        std::snprintf(text, sizeof text, "%02x:", n);
        reply += text + to_hex(le_bytes(board_.cpu().r(n))) + ";";
    }
    return reply;
}

std::string GdbStub::end_session(GdbEnding ending, std::string reply) {
    action_.reset();
    ending_ = ending;
    return reply;
}

}  // namespace tarvo
