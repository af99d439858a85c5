# The Python module over the board API: the game and the test images run as the emulator runs
# them, and what the board refuses comes back as exceptions with its message.
import concurrent.futures
import struct
import subprocess
import zlib

import numpy
import pytest

import tarvo
from conftest import EMULATOR, FIRMWARE, GAME_ASSETS, GAME_ELF


def grey_pixels(png):
    """The rows of an 8-bit grey PNG, unfiltered: the check's own reading of the file."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width = 8, b"", 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 0), "not 8-bit grey"
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    raw, rows, previous = zlib.decompress(data), [], bytearray(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left, up, corner = line[x - 1] if x else 0, previous[x], previous[x - 1] if x else 0
            guess = {0: 0, 1: left, 2: up, 3: (left + up) // 2}.get(kind)
            if kind == 4:
                p = left + up - corner
                guess = min((abs(p - left), left), (abs(p - up), up), (abs(p - corner), corner))[1]
            line[x] = (line[x] + guess) & 0xFF
        rows.append(bytes(line))
        previous = line
    return numpy.frombuffer(b"".join(rows), dtype=numpy.uint8).reshape(height, width)


def test_the_game_plays_its_menu_and_starts_on_a_key_as_in_the_emulator(game, tmp_path):
    game.expect(r"Tarvo Firmware", timeout="1s")
    game.expect(r"tecla:", timeout="3s")
    assert game.frame().shape == (240, 320)
    # The same picture at 3 s as the command line's screenshot, in the same bytes.
    game.run_for(3 - game.now)
    subprocess.run([EMULATOR, "--headless", "--run-for", "3s", "--screenshot", tmp_path / "menu.png"], check=True,
                   stdout=subprocess.DEVNULL)
    png = game.frame_png()
    assert png == (tmp_path / "menu.png").read_bytes()
    assert numpy.array_equal(game.frame(), grey_pixels(png))
    assert game.frame().min() == 0 and game.frame().max() == 255, "the menu is not drawn"
    game.press("key2")
    game.run_for("100ms")
    game.release("key2")
    game.expect(r"moveFireman inicializada\.\n", timeout="1s")
    assert game.read8(game.symbol("GameMode")) == 2


def test_expect_looks_after_the_last_match_and_runs_out_on_board_time(game):
    first = game.expect(r"\*+\n", timeout="1s")
    # The banner's closing line of stars, not the opening one again.
    second = game.expect(r"\*+\n", timeout="1s")
    assert first.group() == second.group() and game.output().count(first.group()) == 2
    start = game.now
    with pytest.raises(tarvo.Timeout, match=r"no match in 250ms of board time for 'never'"):
        game.expect("never", timeout="250ms")
    assert game.now - start == pytest.approx(0.25, abs=1e-6)


def test_bytes_sent_to_the_uart_come_back_from_the_echo_image():
    board = tarvo.Board()
    board.load_elf(FIRMWARE / "serial_echo.elf")
    board.reset()
    board.run_for("10ms")  # past the monitor's start-up and the UART's set-up: bytes before are lost
    board.send("hello, board\n")
    board.expect(r"hello, board\n", timeout="100ms")
    board.send(b"\x01\xff")
    assert board.expect(r"\x01\xff", timeout="100ms")
    assert board.output(1) == ""


def test_memory_registers_and_firmware_calls():
    board = tarvo.Board()
    board.load_elf(FIRMWARE / "testbench.elf")
    board.boot()
    assert board.reg("pc") == board.symbol("main")
    board.write32(0x0C700000, 0x12345678)
    assert (board.read8(0x0C700000), board.read16(0x0C700002)) == (0x78, 0x1234)
    board.write(0x0C700010, b"text\0")
    assert board.read(0x0C700010, 4) == b"text" and board.read_string(0x0C700010) == "text"
    board.set_reg("r4", 0xCAFE)
    board.call("fifo_init")
    assert board.reg("r4") == 0xCAFE, "a call keeps the caller's registers"
    board.call("fifo_enqueue", board.symbol("fifo_init"))
    assert board.call("fifo_dequeue") == board.symbol("fifo_init")
    board.device_write(0x01D20018, 0x5)  # PUPC, port C's pull-ups
    assert board.device_read(0x01D20018) == 0x5
    board.reset()
    assert board.run_until("main", timeout="1s") == tarvo.Stop.BREAKPOINT
    assert board.reg("pc") == board.symbol("main")


@pytest.mark.parametrize("call, error, message", [
    (lambda b: b.load_elf("/nonexistent.elf"), tarvo.LoadError, r"/nonexistent.elf: cannot open the file"),
    (lambda b: b.load_assets(GAME_ELF), tarvo.LoadError, r"game.elf"),
    (lambda b: b.symbol("no_such_thing"), tarvo.Error, r"no symbol `no_such_thing` in the firmware image"),
    (lambda b: b.press("key10"), tarvo.Error, r"no input `key10` \(want key0..keyf, pb-left, pb-right\)"),
    (lambda b: b.send("x", uart=2), tarvo.Error, r"no UART2"),
    (lambda b: b.run_for("5m"), tarvo.Error, r"`5m` is not a time"),
    (lambda b: b.run_for(-1), tarvo.Error, r"is not a board time"),
    (lambda b: b.reg("r16"), tarvo.Error, r"no register `r16`"),
    (lambda b: b.call("fifo_init", *range(9)), tarvo.Error, r"9 arguments"),
    (lambda b: b.start_trace("bogus"), tarvo.Error, r"bogus"),
    (lambda b: b.run_until(lambda: False, timeout="1ms"), tarvo.Timeout, r"not reached in 1ms of board time"),
    (lambda b: b.run_until(0x0C7FFFF0, timeout="2ms"), tarvo.Timeout, r"0xc7ffff0 not reached in 2ms"),
])
def test_what_the_board_refuses_is_an_exception_with_its_message(call, error, message):
    board = tarvo.Board()
    board.load_elf(FIRMWARE / "testbench.elf")
    board.reset()
    board.run_for("10ms")
    with pytest.raises(error, match=message):
        call(board)


def test_a_save_state_brings_back_the_console_and_the_panel(game, tmp_path):
    game.run_for("2s")
    game.press("key1")
    game.run_for("50ms")
    game.save_state(tmp_path / "menu.state")
    game.release("key1")
    game.run_for("1s")
    later = game.output(), game.frame_png()

    again = tarvo.Board()
    again.load_elf(GAME_ELF)
    again.load_assets(GAME_ASSETS)
    again.load_state(tmp_path / "menu.state")
    assert again.now == pytest.approx(2.05, abs=1e-3)
    again.release("key1")
    again.run_for("1s")
    assert (again.output(), again.frame_png()) == later


def test_the_trace_goes_to_memory_or_to_a_file(game, tmp_path):
    game.start_trace("io=UTXH0")
    game.run_for("10ms")
    lines = game.trace().splitlines()
    assert lines and all("UTXH0" in line for line in lines), lines[:3]
    game.start_trace("irq", tmp_path / "irq.txt")
    game.run_for("1s")
    assert game.trace() == ""
    assert " irq " in (tmp_path / "irq.txt").read_text()


def test_boards_run_in_threads_side_by_side_as_they_run_alone():
    def play(key):
        board = tarvo.Board()
        board.load_elf(GAME_ELF)
        board.load_assets(GAME_ASSETS)
        board.reset()
        board.run_for("2s")
        board.press(key)
        board.run_for("100ms")
        board.release(key)
        board.run_for("2s")
        return board.output(), board.frame_png()

    alone = [play(key) for key in ("key1", "key3")]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        together = list(pool.map(play, ("key1", "key3")))
    assert together == alone
    assert alone[0] != alone[1], "the two keys played the same game"


def test_the_profile_counts_the_cycles_of_the_functions_and_handlers_that_ran(game):
    with pytest.raises(tarvo.Error, match="no profile yet"):
        game.profile_summary()
    game.run_for("2s")
    game.press("key1")  # a game begins: the tick runs
    game.run_for("50ms")
    game.release("key1")
    game.start_profile()
    game.run_for("500ms")
    game.stop_profile()
    folded = game.profile_folded()
    functions = {name: (own, total) for name, own, total in game.profile_functions()}
    assert sum(folded.values()) == sum(own for own, _ in functions.values())
    assert all(own <= total for own, total in functions.values())
    tick = game.profile_interrupts()["IRQ isr_tick"]
    assert 0 < tick["count"] <= 50  # at most one every 10 ms
    assert tick["min"] <= tick["mean"] <= tick["max"]
    assert "IRQ" in game.profile_summary()
    frozen = game.profile_folded()
    game.run_for("100ms")
    assert game.profile_folded() == frozen  # stopped: nothing more is counted
