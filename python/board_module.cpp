// The Python module `tarvo._board`: the board API (board.h) for scripts and tests. It wraps, and
// re-implements nothing: loading, running on board time, inputs, the serial lines, memory,
// symbols and registers, the panel, save states and the trace. What is easier said in Python
// (expect with a regular expression, times as text) is in tarvo/__init__.py on top of it.
//
// Errors are Python exceptions carrying the emulator's message: tarvo.LoadError for files,
// tarvo.Error for the rest of what the board refuses.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "board/board.h"
#include "core/input.h"
#include "core/time_text.h"
#include "core/trace.h"
#include "devices/panel.h"
#include "formats/png.h"
#include "instruments/profiler.h"
#include "replay/history.h"

namespace py = pybind11;

namespace tarvo {
namespace {

// Board time from Python: a number of seconds, or a text as the command line takes it ("2s",
// "150ms", a plain number of seconds).
Time board_time(const py::object &value) {
    // PlainUnit::Seconds gives a text without a unit the same meaning as a number, so "2" and 2
    // are the same time.
    if (py::isinstance<py::str>(value)) {
        ParsedTime t = parse_time(value.cast<std::string>(), PlainUnit::Seconds);
        if (!t)
            throw std::invalid_argument(t.error);
        return t.time;
    }
    // Whatever is not a str must convert to a float here, so Python ints are accepted as well.
    double seconds = value.cast<double>();
    // The test is written as a negated >= so that NaN is refused too: NaN < 0 is false and would
    // slip through a plain comparison. Both ends of the range are accepted.
    if (!(seconds >= 0) || seconds > to_seconds(kLongestTime))
        throw std::invalid_argument(std::to_string(seconds) + " s is not a board time (0 to 100 days)");
    // The cast drops the fraction, so adding one half rounds to the nearest unit. A product that
    // lands on 149999999999.9999 through binary rounding becomes 150000000000, where truncation
    // alone would give 149999999999.
    return static_cast<Time>(seconds * static_cast<double>(kSecond) + 0.5);
}

// Shared by press and release. An unknown name throws before the board receives anything.
Input input_named(const std::string &name) {
    if (auto input = parse_input_name(name))
        return *input;
    throw std::invalid_argument("no input `" + name + "` (want key0..keyf, pb-left, pb-right)");
}

// Checks n and hands it back, so the check can sit inside an expression. Once it has passed, a
// number that is not 0 must be 1, which is what lets output and sent treat their second branch as
// UART1.
unsigned uart_number(unsigned n) {
    if (n > 1)
        throw std::invalid_argument("no UART" + std::to_string(n) + " (the board has UART0 and UART1)");
    return n;
}

// The CPU's registers by name, as the current mode sees them.
const std::map<std::string, unsigned, std::less<>> kRegisterNumbers = {
    {"r0", 0},  {"r1", 1},   {"r2", 2},  {"r3", 3},   {"r4", 4},   {"r5", 5},   {"r6", 6},
    {"r7", 7},  {"r8", 8},   {"r9", 9},  {"r10", 10}, {"r11", 11}, {"r12", 12}, {"r13", 13},
    {"sp", 13}, {"r14", 14}, {"lr", 14}, {"r15", 15}, {"pc", 15},
};

// A firmware call with the argument count known when compiled, as Board::call takes them.
constexpr std::size_t kMaxCallArguments = 8;
using Arguments = std::array<std::uint32_t, kMaxCallArguments>;
template <std::size_t... I>
std::uint32_t call_with(Board &b, const std::string &f, const Arguments &a, Time t, std::index_sequence<I...>) {
    return b.call(f, {a[I]...}, t);
}
// Fixes the argument count as a template parameter while keeping one signature for every N, so
// that the instances fit in a table of plain function pointers.
template <std::size_t N>
std::uint32_t call_n(Board &b, const std::string &f, const Arguments &a, Time t) {
    return call_with(b, f, a, t, std::make_index_sequence<N>{});
}
using Caller = std::uint32_t (*)(Board &, const std::string &, const Arguments &, Time);
// The index is the argument count, so the entries must stay in order and run from 0 to
// kMaxCallArguments inclusive, nine in all. Raising the limit means adding entries here as well.
constexpr Caller kCallers[] = {call_n<0>, call_n<1>, call_n<2>, call_n<3>, call_n<4>,
                               call_n<5>, call_n<6>, call_n<7>, call_n<8>};

// A board as a script holds it: the board, what UART1 has sent (UART0's is the board's console),
// and the trace's lines when they are kept in memory.
class ScriptedBoard {
public:
    // UART1's bytes are collected from power-on, because the listener is set before a script can
    // run the board. It captures this, so the object must stay at the same address for as long as
    // the board may call it.
    ScriptedBoard() {
        board_.set_uart_listener(1, [this](std::uint8_t b) { uart1_.push_back(static_cast<char>(b)); });
    }
    // The profiler is detached while it and the board both still exist, since members are
    // destroyed after this body. The stream is closed before its buffer is freed, because closing
    // a memory stream flushes it and may still write to or move that buffer. Without a memory
    // trace the pointer is null and free does nothing.
    ~ScriptedBoard() {
        stop_profile();
        if (trace_)
            std::fclose(trace_);
        std::free(trace_text_);
    }
    // A copy would share the raw trace stream and buffer, and both destructors would release them;
    // its listener would also still point at the first object. Declaring these deleted suppresses
    // the implicit moves too.
    ScriptedBoard(const ScriptedBoard &) = delete;
    ScriptedBoard &operator=(const ScriptedBoard &) = delete;

    Board &board() { return board_; }
    History &history() { return history_; }

    // What UART n has sent, and how many bytes in all (UART0 keeps the latest 1 MiB or more).
    std::string output(unsigned n) const { return uart_number(n) == 0 ? board_.console() : uart1_; }
    // The console drops old bytes, so its length is no count of what was sent and the board keeps
    // a separate total. UART1's text is kept whole, so its size is the total since construction or
    // the last load_state.
    std::size_t sent(unsigned n) const { return uart_number(n) == 0 ? board_.console_sent() : uart1_.size(); }
    // Runs until UART n sends a byte or `timeout` passes.
    Stop run_until_output(unsigned n, Time timeout) {
        // Compares running totals rather than text lengths, so a byte is noticed even when the
        // console drops old text to make room. Bytes sent before the call do not count, and a bad
        // UART number throws here before the board runs.
        std::size_t before = sent(n);
        // The lambda refers to locals by reference, which is sound because run_until is done with
        // it when this function returns. The Stop value tells the caller why the run ended.
        return board_.run_until([&] { return sent(n) != before; }, timeout);
    }

    // A save state holds the console (UART0) but not what UART1 sent before it: UART1's
    // transcript starts anew at the state's moment.
    void load_state(const std::filesystem::path &file) {
        uart1_.clear();
        history_.load_state(file);
    }

    // Trace lines to a file, or (with no file) kept in memory for trace_text().
    void start_trace(const std::string &choice, const std::optional<std::filesystem::path> &file) {
        // The choice is parsed and checked before a file is opened, as opening with "w" empties an
        // existing file. A mistyped choice therefore leaves an earlier trace file as it was.
        TraceChoice parsed = Trace::parse(choice);
        if (parsed.kinds == 0)
            throw std::invalid_argument("no kind of event named (want io, irq, exc, unimp, guest or all)");
        std::FILE *out = file ? std::fopen(file->c_str(), "w") : open_memstream(&trace_text_, &trace_size_);
        if (!out)
            throw LoadError((file ? file->string() : std::string("the trace")) + ": cannot write");
        board_.start_trace(parsed.kinds, out, parsed.filter);
        if (trace_)
            std::fclose(trace_);
        trace_ = out;
        in_memory_ = !file;
    }
    // The lines so far when they are kept in memory; a trace to a file is flushed instead.
    std::string trace_text() {
        // Asking before any start_trace gives an empty string rather than an error, unlike
        // profiler(), which throws when there is no profile.
        if (!trace_)
            return "";
        // The flush is needed in both cases. For a memory stream, trace_text_ and trace_size_ are
        // brought up to date only by fflush or fclose; for a file, it lets another reader see the
        // lines so far.
        std::fflush(trace_);
        return in_memory_ ? std::string(trace_text_, trace_size_) : "";
    }

    // The profiler over the board time run from start_profile to stop_profile (or to now).
    void start_profile() {
        // A running profiler must be taken off the board first: the assignment below destroys the
        // old Profiler, and the board would otherwise go on notifying an object that is gone.
        stop_profile();
        profiler_ = std::make_unique<Profiler>(board_.image(), board_.cpu(), board_.scheduler());
        board_.add_observer(*profiler_);
        profiling_ = true;
    }
    void stop_profile() {
        // The flag makes a second stop harmless, so start_profile and the destructor can call this
        // without asking whether a profile is running.
        if (!profiling_)
            return;
        // The profiler is detached before finish() closes its account. profiler_ itself is kept,
        // so the results can be read until the next start_profile replaces them.
        board_.remove_observer(*profiler_);
        profiler_->finish();
        profiling_ = false;
    }
    const Profiler &profiler() const {
        // Tests the pointer and not profiling_, so a profile can be read both while it is running
        // and after it has stopped.
        if (!profiler_)
            throw std::invalid_argument("no profile yet (start_profile, then let the board run)");
        return *profiler_;
    }

    // Turns an argument count known at run time into one known when compiled. Three arguments are
    // copied to a[0] to a[2], kCallers[3] is call_n<3>, and that passes just those three to
    // Board::call.
    std::uint32_t call(const std::string &function, const std::vector<std::uint32_t> &args, Time timeout) {
        // This check guards both the copy into the fixed array and the index into kCallers; eight
        // arguments still pass and nine do not.
        if (args.size() > kMaxCallArguments)
            throw std::invalid_argument(function + ": " + std::to_string(args.size()) +
                                        " arguments, and a firmware call takes 8 at most");
        Arguments a{};
        std::copy(args.begin(), args.end(), a.begin());
        return kCallers[args.size()](board_, function, a, timeout);
    }

    // The two status registers have no number in kRegisterNumbers, so they are matched by name
    // before the table is consulted.
    std::uint32_t reg(const std::string &name) {
        if (name == "cpsr")
            return board_.cpu().cpsr();
        if (name == "spsr")
            return board_.cpu().spsr();
        return board_.cpu().r(register_number(name));
    }
    // The aliases share numbers, so "pc" and "r15" both arrive as 15 and go through set_pc, while
    // the others go through set_r. The n declared in the condition is still in scope in the final
    // else. An unknown name throws before any register is changed.
    void set_reg(const std::string &name, std::uint32_t value) {
        if (name == "cpsr")
            board_.cpu().set_cpsr(value);
        else if (name == "spsr") {
            // set_spsr reports by its result whether the current mode has a saved status word;
            // ignoring it would make the write vanish without a word to the script.
            if (!board_.cpu().set_spsr(value))
                throw std::invalid_argument("spsr: user and system mode have no saved status word");
        } else if (unsigned n = register_number(name); n == 15)
            board_.cpu().set_pc(value);
        else
            board_.cpu().set_r(n, value);
    }

    // Returns a fresh array filled with a copy, so a script may modify it, and later board time
    // does not alter it.
    py::array_t<std::uint8_t> frame() {
        Panel::Picture grey = board_.panel().grey();
        // The shape is rows first, so a script indexes frame[y, x]. The array is contiguous in row
        // order, which is why one straight copy fills it.
        py::array_t<std::uint8_t> array({Panel::kHeight, Panel::kWidth});
        std::copy(grey.begin(), grey.end(), array.mutable_data());
        return array;
    }
    py::bytes frame_png() {
        Panel::Picture grey = board_.panel().grey();
        std::vector<std::uint8_t> png = grey_png_bytes(Panel::kWidth, Panel::kHeight, grey);
        // The length is passed explicitly because PNG data contains zero bytes, and the bytes
        // object takes its own copy before the vector goes away.
        return py::bytes(reinterpret_cast<const char *>(png.data()), png.size());
    }

private:
    // Shared by reg and set_reg. It knows no cpsr or spsr, so callers must deal with those two
    // first, although the message lists them as valid names.
    static unsigned register_number(const std::string &name) {
        auto it = kRegisterNumbers.find(name);
        if (it == kRegisterNumbers.end())
            throw std::invalid_argument("no register `" + name + "` (want r0..r15, sp, lr, pc, cpsr, spsr)");
        return it->second;
    }

    // Must stay ahead of history_, which is built from a reference to it. Members are destroyed in
    // reverse order, so the board also outlives the history and the profiler.
    Board board_;
    History history_{board_};
    // Null until the first start_profile, then kept after a stop so its results stay readable.
    std::unique_ptr<Profiler> profiler_;
    // True just while profiler_ is registered as an observer of the board.
    bool profiling_ = false;
    std::string uart1_;
    // The stream the board's trace writes to, owned here and null until the first start_trace.
    std::FILE *trace_ = nullptr;
    // Filled in by open_memstream, which allocates with malloc, hence free in the destructor. This
    // and the size are current only after a flush or close of the stream.
    char *trace_text_ = nullptr;
    std::size_t trace_size_ = 0;
    bool in_memory_ = false;
};

}  // namespace
}  // namespace tarvo

PYBIND11_MODULE(_board, m) {
    using namespace tarvo;
    // Releases Python's global lock during the C++ call. Arguments are converted before the
    // release and the result after the lock is taken back, so the guard suits functions that touch
    // no Python object in between. _run_until goes without it because it calls a Python function
    // as its condition.
    const py::call_guard<py::gil_scoped_release> kWithoutTheLock;
    m.doc() = "The emulated S3CEV40 board (see the package tarvo).";

    // What the board refuses, with its message; a file it cannot load; and a wait that ran out
    // (raised by the Python side).
    static py::exception<std::runtime_error> error(m, "Error");
    // Made a subclass of Error, so a script's "except tarvo.Error" also catches files that fail to
    // load. Both objects are static because the translator below has no captures and could not
    // reach locals.
    static py::exception<LoadError> load_error(m, "LoadError", error.ptr());
    // pybind11 tries the latest registered translator first, so this one comes ahead of the
    // built-in one, which would raise IndexError and ValueError for out_of_range and
    // invalid_argument. An exception no clause matches leaves the lambda and passes to the next
    // translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const LoadError &e) {
            // Clauses are tried in order, so LoadError stands first, before a standard base class
            // could claim it.
            load_error(e.what());
        } catch (const std::out_of_range &e) {  // a symbol the image does not have
            error(e.what());
        } catch (const std::invalid_argument &e) {
            // invalid_argument, like out_of_range, is a logic_error and not a runtime_error, so
            // the last clause would not catch it.
            error(e.what());
        } catch (const std::runtime_error &e) {
            error(e.what());
        }
    });

    py::enum_<Stop>(m, "Stop", "Why a run stopped.")
        .value("TIME_UP", Stop::TimeUp)
        .value("CONDITION", Stop::Condition)
        .value("BREAKPOINT", Stop::Breakpoint)
        .value("HALTED", Stop::Halted)
        .value("WATCHPOINT", Stop::Watchpoint)
        .value("LEFT_RANGE", Stop::LeftRange);

    // Gives the integer that the underscored run methods and _call take as their Time argument.
    m.def(
        "board_time", [](const py::object &t) { return board_time(t); },
        "A time in seconds (a number) or as text ('2s', '150ms') as picoseconds of board time.");

    // The Python object owns its ScriptedBoard, so the destructor, which closes the trace, runs
    // when the last reference to it goes.
    py::class_<ScriptedBoard>(m, "Board", "The board at power-on, with no firmware loaded.")
        .def(py::init<>())
        // Loading.
        .def(
            "load_elf", [](ScriptedBoard &s, const std::filesystem::path &f) { s.board().load_elf(f); }, py::arg("elf"))
        .def(
            "load_assets", [](ScriptedBoard &s, const std::filesystem::path &f) { s.board().load_assets(f); },
            py::arg("map"))
        .def(
            "reset", [](ScriptedBoard &s) { s.board().reset(); },
            "Power-on reset: the CPU at the monitor's reset vector; RAM keeps its contents.")
        .def(
            "boot", [](ScriptedBoard &s) { s.board().boot(); }, "Resets and runs the monitor to the image's entry.")
        // Running on board time (picoseconds; the Python side takes seconds or text). A run that
        // calls no Python lets other threads go on, boards of their own among them.
        .def(
            "_run_for", [](ScriptedBoard &s, Time t) { return s.board().run_for(t); }, kWithoutTheLock)
        .def(
            "_run_to_symbol", [](ScriptedBoard &s, const std::string &f, Time t) { return s.board().run_to(f, t); },
            kWithoutTheLock)
        .def(
            "_run_to_address", [](ScriptedBoard &s, std::uint32_t a, Time t) { return s.board().run_to(a, t); },
            kWithoutTheLock)
        .def("_run_until",
             [](ScriptedBoard &s, const std::function<bool()> &done, Time t) { return s.board().run_until(done, t); })
        .def("_run_until_output", &ScriptedBoard::run_until_output, kWithoutTheLock)
        .def("_call", &ScriptedBoard::call, kWithoutTheLock)
        .def_property_readonly("_now", [](ScriptedBoard &s) { return s.board().now(); })
        .def_property_readonly("instructions", [](ScriptedBoard &s) { return s.board().instructions(); })
        // Inputs.
        .def(
            "press", [](ScriptedBoard &s, const std::string &n) { s.board().receive(pressed(input_named(n))); },
            py::arg("input"))
        .def(
            "release", [](ScriptedBoard &s, const std::string &n) { s.board().receive(released(input_named(n))); },
            py::arg("input"))
        .def("_send",
             [](ScriptedBoard &s, const py::bytes &bytes, unsigned n) {
                 // The UART number is checked before the board receives anything. The string is
                 // built with the length of the bytes object, so zero bytes are sent like any
                 // others.
                 s.board().receive(UartBytes{uart_number(n), std::string(bytes)});
             })
        .def("_output", [](const ScriptedBoard &s, unsigned n) { return py::bytes(s.output(n)); })
        .def("_sent", &ScriptedBoard::sent)
        // Memory, symbols, registers.
        .def(
            "symbol", [](ScriptedBoard &s, const std::string &n) { return s.board().symbol(n); }, py::arg("name"))
        .def(
            "read8", [](ScriptedBoard &s, std::uint32_t a) { return s.board().read8(a); }, py::arg("address"))
        .def(
            "read16", [](ScriptedBoard &s, std::uint32_t a) { return s.board().read16(a); }, py::arg("address"))
        .def(
            "read32", [](ScriptedBoard &s, std::uint32_t a) { return s.board().read32(a); }, py::arg("address"))
        .def(
            "write8", [](ScriptedBoard &s, std::uint32_t a, std::uint8_t v) { s.board().write8(a, v); },
            py::arg("address"), py::arg("value"))
        .def(
            "write16", [](ScriptedBoard &s, std::uint32_t a, std::uint16_t v) { s.board().write16(a, v); },
            py::arg("address"), py::arg("value"))
        .def(
            "write32", [](ScriptedBoard &s, std::uint32_t a, std::uint32_t v) { s.board().write32(a, v); },
            py::arg("address"), py::arg("value"))
        .def(
            "read",
            [](ScriptedBoard &s, std::uint32_t a, std::size_t n) {
                std::vector<std::uint8_t> bytes = s.board().read_bytes(a, n);
                return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
            },
            py::arg("address"), py::arg("count"))
        .def(
            "write",
            [](ScriptedBoard &s, std::uint32_t a, const py::bytes &bytes) {
                // Goes through std::string because that is what py::bytes converts to. Where char
                // is signed, the byte 0xFF is held as -1 and becomes 255 again in the unsigned
                // vector.
                std::string text(bytes);
                s.board().write_bytes(a, std::vector<std::uint8_t>(text.begin(), text.end()));
            },
            py::arg("address"), py::arg("data"))
        .def(
            "read_string",
            [](ScriptedBoard &s, std::uint32_t a, std::size_t max) { return s.board().read_string(a, max); },
            py::arg("address"), py::arg("max") = 4096)
        .def("reg", &ScriptedBoard::reg, py::arg("name"))
        .def("set_reg", &ScriptedBoard::set_reg, py::arg("name"), py::arg("value"))
        .def(
            "device_read",
            [](ScriptedBoard &s, std::uint32_t a, unsigned size) { return s.board().device_read(a, size); },
            py::arg("address"), py::arg("size") = 4)
        .def(
            "device_write",
            [](ScriptedBoard &s, std::uint32_t a, std::uint32_t v, unsigned size) {
                s.board().device_write(a, v, size);
            },
            py::arg("address"), py::arg("value"), py::arg("size") = 4)
        // The panel.
        .def("frame", &ScriptedBoard::frame,
             "The panel as a 240 x 320 NumPy array of 8-bit grey, 255 white, as a screenshot holds it.")
        .def("frame_png", &ScriptedBoard::frame_png, "The panel as the bytes of a PNG file.")
        .def_property_readonly("frames", [](ScriptedBoard &s) { return s.board().panel().frames(); })
        // Save states.
        .def(
            "save_state", [](ScriptedBoard &s, const std::filesystem::path &f) { s.history().save_state(f); },
            py::arg("file"))
        .def("load_state", &ScriptedBoard::load_state, py::arg("file"))
        // The profile.
        .def("start_profile", &ScriptedBoard::start_profile,
             "Counts the MCLK cycles of every instruction from now, by function and call stack (a "
             "profile already running starts afresh).")
        .def("stop_profile", &ScriptedBoard::stop_profile, "Stops counting; the profile stays to be read.")
        .def(
            "profile_folded", [](const ScriptedBoard &s) { return s.profiler().folded(); },
            "Cycles by call stack, outermost function first, joined by ';' (folded stacks).")
        .def(
            "profile_functions",
            [](const ScriptedBoard &s) {
                // The standard containers reach Python as a list of tuples, in the order
                // functions() gives them.
                std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> rows;
                for (const Profiler::Function &f : s.profiler().functions())
                    rows.emplace_back(f.name, f.self, f.total);
                return rows;
            },
            "(function, self cycles, total cycles) for every function that ran, most self cycles first.")
        .def(
            "profile_interrupts",
            [](const ScriptedBoard &s) {
                // All the values of one handler share a map, so the counts become doubles beside
                // the mean: a count of 3 reaches Python as 3.0. Doubles hold whole numbers exactly
                // up to 2 to the 53rd.
                std::map<std::string, std::map<std::string, double>> handlers;
                for (const auto &[name, h] : s.profiler().interrupts())
                    handlers[name] = {{"count", static_cast<double>(h.count)},
                                      {"min", static_cast<double>(h.min)},
                                      {"mean", h.mean()},
                                      {"max", static_cast<double>(h.max)},
                                      {"cycles", static_cast<double>(h.cycles)}};
                return handlers;
            },
            "Each interrupt's or exception's handler: its count and its min, mean and max cycles.")
        .def(
            "profile_summary", [](const ScriptedBoard &s) { return s.profiler().summary(); },
            "The table a run with --profile ends with.")
        // The trace.
        .def("start_trace", &ScriptedBoard::start_trace, py::arg("kinds"), py::arg("file") = py::none(),
             "Trace lines of these kinds, as --trace takes them ('io=uart0,irq@1s..2s'), to a file, or "
             "kept for trace() without one.")
        .def("trace", &ScriptedBoard::trace_text,
             "The trace's lines so far when kept in memory; a trace to a file is flushed and '' returned.")
        // How the run stands.
        .def_property_readonly("warnings", [](ScriptedBoard &s) { return s.board().warnings(); })
        .def_property_readonly("fatal_entered", [](ScriptedBoard &s) { return s.board().fatal_entered(); })
        .def_property_readonly("monitor_halted", [](ScriptedBoard &s) { return s.board().monitor_halted(); })
        .def_property_readonly(
            "exit_status",
            [](ScriptedBoard &s) -> std::optional<std::uint32_t> {
                // Without an exit the property is None. A status of 0 is a real result, so scripts
                // must compare with None rather than test for truth.
                if (auto exit = s.board().firmware_exit())
                    return exit->value;
                return std::nullopt;
            },
            "main's r0 or the semihosting exit's status, once the firmware has ended the run.")
        .def(
            "set_semihosting", [](ScriptedBoard &s, bool on) { s.board().set_semihosting(on); }, py::arg("on"));
}
