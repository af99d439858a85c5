"""The emulated S3CEV40 board, for scripts and tests of its firmware.

    import tarvo

    board = tarvo.Board()
    board.load_elf("build/myfw.elf")
    board.reset()
    board.expect(r"Hello from my firmware", timeout="1s")
    board.press("key7"); board.run_for("100ms"); board.release("key7")
    board.send("x\\n")
    assert board.read8(board.symbol("digit")) == 3
    open("panel.png", "wb").write(board.frame_png())

Times are board time: a number of seconds, or text as the emulator's command line writes them
("2s", "150ms"). Everything runs on the board's virtual clock, so a script gives the same
result on any machine. Errors are tarvo.Error (tarvo.LoadError for files) with the emulator's
message; a wait that runs out raises tarvo.Timeout. Boards in threads of their own run side by
side (a run lets go of Python's lock unless it asks a Python function when to stop).

With pytest, `-p tarvo` (or the plugin's entry point, found by itself) gives the `board`
fixture: see tarvo.pytest_plugin.
"""

import re

from ._board import Error, LoadError, Stop, board_time
from ._board import Board as _Board

__all__ = ["Board", "Error", "LoadError", "Stop", "Timeout", "board_time"]


class Timeout(Error, TimeoutError):
    """A wait on the board ran out of board time before what it waited for happened."""


_PICOSECONDS_PER_SECOND = board_time(1)


class Board(_Board):
    """The board at power-on; load_elf() and reset() (or boot()) start a firmware on it."""

    def __init__(self):
        super().__init__()
        self._read_from = [0, 0]  # where each UART's expect() looks from, in bytes sent

    # ---- Running on board time ------------------------------------------------------------
    @property
    def now(self):
        """Board time since reset, in seconds."""
        return self._now / _PICOSECONDS_PER_SECOND

    def run_for(self, duration):
        """Runs for `duration` of board time; returns why it stopped (a Stop)."""
        return self._run_for(board_time(duration))

    def run_until(self, what, timeout="10s"):
        """Runs until `what` is reached (a symbol's name, or an address) or holds (a function
        of no arguments, asked between instructions). Raises Timeout when `timeout` passes first;
        returns the Stop otherwise (HALTED when the firmware stopped for good)."""
        __tracebackhide__ = True  # pytest shows the test's line, not this one
        limit = board_time(timeout)
        if isinstance(what, str):
            stop = self._run_to_symbol(what, limit)
        elif isinstance(what, int):
            stop = self._run_to_address(what, limit)
        else:
            stop = self._run_until(what, limit)
        if stop == Stop.TIME_UP:
            name = hex(what) if isinstance(what, int) else repr(what)
            raise Timeout(f"{name} not reached in {timeout} of board time (at {self.now:.6f} s)")
        return stop

    def call(self, function, *args, timeout="30s"):
        """Calls a firmware function by its source name with up to 8 word arguments; returns r0."""
        return self._call(function, [a & 0xFFFFFFFF for a in args], board_time(timeout))

    # ---- The serial lines -------------------------------------------------------------------
    def send(self, data, uart=0):
        """Bytes (or text, as UTF-8) into UART `uart` from outside, arriving at the line's rate."""
        self._send(data.encode() if isinstance(data, str) else bytes(data), uart)

    def output(self, uart=0):
        """What UART `uart` has sent, as text (each byte one character, Latin-1)."""
        return self._output(uart).decode("latin-1")

    def expect(self, pattern, timeout="1s", uart=0):
        """Runs until UART `uart`'s output after the last match matches `pattern` (a regular
        expression, or a compiled one); returns the re.Match, whose positions count from where
        this search began. Raises Timeout, with what came, when `timeout` passes first."""
        __tracebackhide__ = True
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern
        limit = self._now + board_time(timeout)
        halted = False
        while True:
            match = regex.search(self._unread(uart))
            if match:
                self._read_from[uart] += match.end()
                return match
            left = limit - self._now
            if left <= 0 or halted:
                ended = "the firmware stopped for good" if halted else f"no match in {timeout} of board time"
                raise Timeout(f"UART{uart}: {ended} for {regex.pattern!r} (at {self.now:.6f} s); since the "
                              f"last match it sent:\n{self._unread(uart)[-400:]}")
            halted = self._run_until_output(uart, left) == Stop.HALTED

    def _unread(self, uart):
        sent = self._sent(uart)
        text = self.output(uart)
        start = max(0, self._read_from[uart] - (sent - len(text)))
        return text[start:]

    # ---- Save states --------------------------------------------------------------------------
    def load_state(self, file):
        """Loads a save state of this image; expect() then looks from the state's moment on."""
        super().load_state(file)
        self._read_from = [min(self._read_from[n], self._sent(n)) for n in (0, 1)]
