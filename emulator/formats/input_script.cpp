#include "formats/input_script.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>

#include "core/address_map.h"
#include "core/hex.h"
#include "core/load_file.h"
#include "core/time_text.h"
#include "cpu/cpu_registers.h"
#include "formats/elf.h"

namespace tarvo {

namespace {

// The line without its comment: a `#` outside a quoted text.
std::string without_comment(const std::string &line) {
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (quoted && line[k] == '\\')
            ++k;
        else if (line[k] == '"')
            quoted = !quoted;
        else if (!quoted && line[k] == '#')
            return line.substr(0, k);
    }
    return line;
}

// A `bounce on|off` line: its setting, or nothing if the line is not one.
std::optional<bool> bounce_directive(const std::string &first, std::istringstream &fields, const std::string &where) {
    if (first != "bounce")
        return std::nullopt;
    std::string setting, extra;
    if (!(fields >> setting) || (fields >> extra) || (setting != "on" && setting != "off"))
        throw LoadError(where + "want `bounce on` or `bounce off`");
    return setting == "on";
}

std::optional<std::uint64_t> hex_number(const std::string &text, std::uint64_t max) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// `"text"` with its escapes, and nothing after it.
std::optional<std::string> quoted_text(std::string_view rest) {
    std::size_t open = rest.find_first_not_of(" \t");
    if (open == std::string_view::npos || rest[open] != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t k = open + 1; k < rest.size(); ++k) {
        char c = rest[k];
        if (c == '"')
            return rest.find_first_not_of(" \t\r", k + 1) == std::string_view::npos ? std::optional(out) : std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++k == rest.size())
            return std::nullopt;
        switch (rest[k]) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            auto high = k + 2 < rest.size() ? hex_digit(rest[k + 1]) : std::nullopt;
            auto low = k + 2 < rest.size() ? hex_digit(rest[k + 2]) : std::nullopt;
            if (!high || !low)
                return std::nullopt;
            out.push_back(static_cast<char>(*high * 16 + *low));
            k += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

OutsideInput key_change(const std::string &action, std::istringstream &fields, const std::string &where) {
    std::string name, extra;
    if (!(fields >> name) || (fields >> extra))
        throw LoadError(where + "want `" + action + " <name>`");
    auto input = parse_input_name(name);
    if (!input)
        throw LoadError(where + "unknown key `" + name + "` (want key0..keyf, pb-left, pb-right)");
    return KeyChange{*input, action == "press"};
}

OutsideInput uart_bytes(const std::string &action, std::istringstream &fields, const std::string &where) {
    auto at = fields.tellg();
    std::string rest = at < 0 ? std::string() : fields.str().substr(static_cast<std::size_t>(at));
    auto text = quoted_text(rest);
    if (!text)
        throw LoadError(where + "want `" + action + " \"text\"` (escapes: \\n, \\r, \\t, \\\", \\\\, \\xNN)");
    return UartBytes{action == "uart1" ? 1u : 0u, *text};
}

struct MemoryRegion {
    const char *name;
    std::uint64_t base, size;
};
constexpr MemoryRegion kMemoryRegions[] = {
    {"ROM", map::kRomBase, map::kRomSize},
    {"RAM", map::kRamBase, map::kRamSize},
    {"SRAM", map::kSramBase, map::kSramSize},
};

// A debugger writes memory or a device register, never both at once: bytes that begin in memory
// end there, and none runs past the top of the address space.
void check_poke_span(const MemoryWrite &write, const std::string &where) {
    std::uint64_t first = write.address, end = first + write.bytes.size();
    std::string what = "poke " + hex(write.address) + ": " + std::to_string(write.bytes.size()) + " bytes ";
    if (end > std::uint64_t{1} << 32)
        throw LoadError(where + what + "run past the top of the address space (0xffffffff)");
    for (const auto &region : kMemoryRegions)
        if (first >= region.base && first < region.base + region.size && end > region.base + region.size)
            throw LoadError(where + what + "run past the end of " + region.name + " at " +
                            hex(static_cast<std::uint32_t>(region.base + region.size - 1)));
}

OutsideInput poke(std::istringstream &fields, const std::string &where) {
    std::string address_text, bytes_text, extra;
    const std::string want = "want `poke 0xADDR 0xBYTES` (two hex digits a byte, in address order)";
    if (!(fields >> address_text >> bytes_text) || (fields >> extra))
        throw LoadError(where + want);
    auto address = hex_number(address_text, 0xffffffffu);
    bool pairs = bytes_text.size() > 2 && bytes_text.size() % 2 == 0 && bytes_text.starts_with("0x");
    if (!address || !pairs)
        throw LoadError(where + want);
    MemoryWrite write{static_cast<std::uint32_t>(*address), {}};
    for (std::size_t k = 2; k < bytes_text.size(); k += 2) {
        auto high = hex_digit(bytes_text[k]), low = hex_digit(bytes_text[k + 1]);
        if (!high || !low)
            throw LoadError(where + want);
        write.bytes.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
    }
    check_poke_span(write, where);
    return write;
}

OutsideInput register_write(std::istringstream &fields, const std::string &where) {
    std::string name, value_text, extra;
    if (!(fields >> name >> value_text) || (fields >> extra))
        throw LoadError(where + "want `reg NAME 0xVALUE`");
    auto number = cpu_register_number(name);
    if (!number)
        throw LoadError(where + "no register `" + name + "` (want r0..r12, sp, lr, pc, cpsr, spsr, sp_irq, ...)");
    auto value = hex_number(value_text, 0xffffffffu);
    if (!value)
        throw LoadError(where + "`" + value_text + "` is not a 32-bit value (want 0x...)");
    // As for the debugger's own write: the core runs in none but its seven modes.
    if (*number == kCpsrNumber && !psr::valid_mode(static_cast<std::uint32_t>(*value)))
        throw LoadError(where + "cpsr " + value_text +
                        " holds no mode the core has (want usr, fiq, irq, svc, abt, "
                        "und or sys in its low five bits)");
    return RegisterWrite{*number, static_cast<std::uint32_t>(*value)};
}

OutsideInput parse_action(std::istringstream &fields, const std::string &where) {
    std::string action;
    if (!(fields >> action))
        throw LoadError(where + "want an action after the time: press, release, uart, uart1, poke or reg");
    if (action == "press" || action == "release")
        return key_change(action, fields, where);
    if (action == "uart" || action == "uart0" || action == "uart1")
        return uart_bytes(action, fields, where);
    if (action == "poke")
        return poke(fields, where);
    if (action == "reg")
        return register_write(fields, where);
    throw LoadError(where + "`" + action + "` is not an action (want press, release, uart, uart0, uart1, poke or reg)");
}

// Where the line's item happens: `@<n>` or a time.
void parse_moment(const std::string &first, InputEvent &event, const std::string &where) {
    if (first.starts_with("@")) {
        std::uint64_t n = 0;
        auto [end, error] = std::from_chars(first.data() + 1, first.data() + first.size(), n);
        if (first.size() == 1 || error != std::errc() || end != first.data() + first.size())
            throw LoadError(where + "`" + first + "` is not an instruction count (want @ and a whole number)");
        event.instruction = n;
        return;
    }
    ParsedTime at = parse_time(first, PlainUnit::Milliseconds);
    if (!at)
        throw LoadError(where + at.error);
    event.at = at.time;
}

// Times and counts never go backwards: each against the last line of its own kind.
struct Order {
    std::optional<std::uint64_t> instruction;
    Time at = 0;
    unsigned time_line = 0, instruction_line = 0;

    void check(const InputEvent &e, unsigned line, const std::string &where) {
        if (e.instruction) {
            if (instruction && *e.instruction < *instruction)
                throw LoadError(where + "@" + std::to_string(*e.instruction) + " is before the @" +
                                std::to_string(*instruction) + " on line " + std::to_string(instruction_line) +
                                ": counts never go backwards");
            instruction = e.instruction, instruction_line = line;
            return;
        }
        if (time_line && e.at < at)
            throw LoadError(where + script_time(e.at) + " ms is before the event on line " + std::to_string(time_line) +
                            " (" + script_time(at) + " ms): times never go backwards");
        at = e.at, time_line = line;
    }
};

std::string escaped(const std::string &bytes) {
    std::string out;
    for (char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= ' ' && c <= '~') {
                out.push_back(c);
            } else {
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
                out += code;
            }
        }
    }
    return out;
}

std::string hex_text(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

struct ActionText {
    std::string operator()(const KeyChange &k) const {
        return std::string(k.down ? "press " : "release ") + std::string(input_name(k.input));
    }
    std::string operator()(const BounceSetting &) const { return ""; }
    std::string operator()(const UartBytes &u) const {
        return std::string(u.uart == 1 ? "uart1 \"" : "uart \"") + escaped(u.bytes) + "\"";
    }
    std::string operator()(const MemoryWrite &w) const {
        std::string bytes = "0x";
        for (std::uint8_t b : w.bytes)
            bytes += hex_text(b, 2).substr(2);
        return "poke " + hex_text(w.address, 8) + " " + bytes;
    }
    std::string operator()(const RegisterWrite &r) const {
        return "reg " + cpu_register_name(r.number) + " " + hex_text(r.value, 8);
    }
};

}  // namespace

std::vector<InputEvent> parse_input_script(const std::string &text, const std::string &origin) {
    std::vector<InputEvent> events;
    bool bounce = false;
    Order order;
    std::istringstream in(text);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        auto where = origin + ":" + std::to_string(number) + ": ";
        std::istringstream fields(without_comment(line));
        std::string first;
        if (!(fields >> first))
            continue;
        if (auto setting = bounce_directive(first, fields, where)) {
            bounce = *setting;
            continue;
        }
        InputEvent event;
        parse_moment(first, event, where);
        event.input = parse_action(fields, where);
        event.bounce = bounce;
        order.check(event, number, where);
        events.push_back(std::move(event));
    }
    return events;
}

// A script of more than this is no script: the reader refuses it rather than filling memory.
constexpr std::uint64_t kMaxScriptBytes = 16u << 20;

std::vector<InputEvent> read_input_script(const std::filesystem::path &path) {
    auto bytes = load_file(path, "input script", kMaxScriptBytes);
    return parse_input_script(std::string(bytes.begin(), bytes.end()), path.string());
}

std::vector<TimedInput> timed_inputs(const std::vector<InputEvent> &events) {
    std::vector<TimedInput> out;
    for (const auto &e : events) {
        Moment at{e.at, e.instruction.value_or(0), e.instruction.has_value()};
        if (std::holds_alternative<KeyChange>(e.input)) {
            TimedInput &bounce = out.emplace_back();
            bounce.at = at;
            bounce.input.emplace<BounceSetting>(BounceSetting{e.bounce});
        }
        out.push_back(TimedInput{at, e.input});
    }
    return out;
}

std::string script_time(Time t) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(t / kMillisecond),
                  static_cast<unsigned long long>(t % kMillisecond));
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string script_line(const TimedInput &input) {
    if (auto *b = std::get_if<BounceSetting>(&input.input))
        return b->on ? "bounce on" : "bounce off";
    std::string at = input.at.inside_block ? "@" + std::to_string(input.at.instruction) : script_time(input.at.time);
    return at + " " + std::visit(ActionText{}, input.input);
}

}  // namespace tarvo
