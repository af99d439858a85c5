/*
 * Turns the argument list into an Options in one pass from left to right. Each value is checked as
 * it is met, and the first bad one throws a UsageError that names its option. A repeated option
 * replaces the earlier value, except --screenshot-at, which adds to a list. Files are not opened
 * or looked for here.
 */
#include "frontends/options.h"

#include <cmath>
#include <map>

namespace tarvo {

namespace {

// Accepts whatever strtod reads in full, so "1e3" is 1000, while "12ms" is refused because reading
// stops at the m. The empty text needs its own test: strtod would leave `end` on the terminator
// and return 0. "inf" and "nan" parse too, hence the finite check.
double parse_number(const std::string &option, const std::string &text) {
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0)
        throw UsageError(option + ": `" + text + "` is not a non-negative number");
    return v;
}

// Rounds to the nearest tick; a plain cast would cut off a product that lands just below a whole
// number.
Time from_seconds(double s) { return static_cast<Time>(std::llround(s * static_cast<double>(kSecond))); }

// Mode names for --entry-mode, as status words with IRQ and FIQ masked.
const std::map<std::string, std::uint32_t> kModes = {
    {"usr", 0xd0}, {"fiq", 0xd1}, {"irq", 0xd2}, {"svc", 0xd3}, {"abt", 0xd7}, {"und", 0xdb}, {"sys", 0xdf},
};

}  // namespace

const char *usage_text() {
    return "usage: tarvo-emu [options]\n"
           "  --elf FILE            firmware ELF (default: the built game)\n"
           "  --assets FILE         asset load map (default: the built game's)\n"
           "  --headless            no window, no sound device\n"
           "  --window              the window front end\n"
           "  --terminal            the panel drawn in the terminal\n"
           "  --run-for S           stop after S seconds of board time\n"
           "  --input FILE          input script: lines `<ms> press|release <name>`, `bounce on|off`\n"
           "  --uart-out FILE       console bytes to FILE (default: standard output)\n"
           "  --screenshot FILE     PNG of the panel when the run ends\n"
           "  --screenshot-at MS:FILE  PNG of the panel at a board time (repeatable)\n"
           "  --wav FILE            everything the codec played, as a WAV file\n"
           "  --window-shot FILE    PNG of the whole window when the run ends (window front end)\n"
           "  --gdb PORT            serve the GDB remote protocol on 127.0.0.1:PORT, halted at entry\n"
           "  --entry-mode MODE     mode the monitor enters main in: svc (default), irq, fiq, abt, und, sys, usr\n"
           "exit status: 0 run ended as asked, 3 firmware in its fatal-error loop, 2 bad options or files,\n"
           "1 emulator fault\n";
}

Options parse_options(const std::vector<std::string> &args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Steps `i` onto the value, so the loop's own increment then passes it. `a` was bound
        // before that and still names the option in messages. The next argument is taken whatever
        // it looks like, even when it starts with dashes.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--elf") o.elf = value();
        else if (a == "--assets") o.assets = value();
        else if (a == "--headless") o.front_end = FrontEnd::Headless;
        else if (a == "--window") o.front_end = FrontEnd::Window;
        else if (a == "--terminal") o.front_end = FrontEnd::Terminal;
        else if (a == "--run-for") o.run_for = from_seconds(parse_number(a, value()));
        else if (a == "--input") o.input = value();
        else if (a == "--uart-out") o.uart_out = value();
        else if (a == "--screenshot") o.screenshot = value();
        else if (a == "--screenshot-at") {
            const std::string &v = value();
            // The first colon splits, so the file name may hold more of them: "500:a:b.png" is 0.5
            // s and the file a:b.png. An empty time is left for parse_number to refuse.
            auto colon = v.find(':');
            if (colon == std::string::npos || colon + 1 == v.size())
                throw UsageError(a + ": want MS:FILE, got `" + v + "`");
            double ms = parse_number(a, v.substr(0, colon));
            o.screenshots_at.push_back({from_seconds(ms / 1000.0), v.substr(colon + 1)});
        } else if (a == "--wav") o.wav = value();
        else if (a == "--window-shot") o.window_shot = value();
        else if (a == "--gdb") {
            double port = parse_number(a, value());
            // Checked while still a double, since converting a value outside the target's range is
            // undefined; 80.5 fails the floor test, while "8e3" passes as 8000.
            if (port < 1 || port > 65535 || port != std::floor(port))
                throw UsageError(a + ": a port is a whole number from 1 to 65535");
            o.gdb_port = static_cast<std::uint16_t>(port);
        } else if (a == "--entry-mode") {
            auto it = kModes.find(value());
            // value() has moved `i`, so args[i] is now the mode that was given.
            if (it == kModes.end())
                throw UsageError(a + ": unknown mode `" + args[i] + "`");
            o.entry_psr = it->second;
        } else if (a == "--help" || a == "-h") o.help = true;
        else throw UsageError("unknown option `" + a + "`");
    }
    if (o.elf.empty())
        o.elf = std::filesystem::path(TARVO_FIRMWARE_DIR) / "game.elf";
    return o;
}

}  // namespace tarvo
