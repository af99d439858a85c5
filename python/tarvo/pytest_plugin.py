"""pytest plugin for tests of a firmware on the emulated board.

Loaded with `-p tarvo` (the name of its entry point, which pytest also loads by itself when the
package is installed or on PYTHONPATH). It gives:

- the `board` fixture: a tarvo.Board with the image of `--tarvo-elf FILE` (and the assets of
  `--tarvo-assets FILE`) loaded and reset, ready to run;
- on a test's failure, the report carries what each UART sent and the path of the panel's last
  frame, saved as a PNG beside the JUnit report (`--junitxml`) or, without one, in
  `tarvo-failures/` of the folder pytest was started in; the JUnit report then has both;
- `--tarvo-transcripts DIR`: every test's UART output kept in DIR, one file per test and UART.

The board is deterministic, so pytest-xdist may spread the tests over processes and machines
(`-n auto`, `--tx ssh=...`) with the same outcomes and transcripts.
"""

import hashlib
import os
import re

import pytest

import tarvo

_board_key = pytest.StashKey()


def pytest_addoption(parser):
    group = parser.getgroup("tarvo", "the emulated S3CEV40 board")
    group.addoption("--tarvo-elf", metavar="FILE", help="the firmware image the board fixture loads")
    group.addoption("--tarvo-assets", metavar="FILE", help="the asset load map the board fixture loads with it")
    group.addoption("--tarvo-transcripts", metavar="DIR",
                    help="keep every test's UART output in DIR (NAME.uart0.txt, NAME.uart1.txt)")


@pytest.fixture
def board(request):
    """The board with the firmware of --tarvo-elf loaded and reset, at board time 0."""
    options = request.config.option
    if not options.tarvo_elf:
        pytest.fail("the board fixture needs a firmware image: give --tarvo-elf FILE", pytrace=False)
    board = tarvo.Board()
    board.load_elf(options.tarvo_elf)
    if options.tarvo_assets:
        board.load_assets(options.tarvo_assets)
    board.reset()
    request.node.stash[_board_key] = board
    yield board
    if options.tarvo_transcripts:
        os.makedirs(options.tarvo_transcripts, exist_ok=True)
        for uart in (0, 1):
            path = os.path.join(options.tarvo_transcripts, f"{_file_name(request.node.nodeid)}.uart{uart}.txt")
            with open(path, "wb") as out:
                out.write(board.output(uart).encode("latin-1"))


def _file_name(nodeid):
    """The test's id as a file name: a long one (parameters, deep folders) is cut and made unique
    by a hash of the whole id, within what a file system takes."""
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid).strip("_")
    if len(name) > _LONGEST_NAME:
        name = name[:_LONGEST_NAME - 17] + "-" + hashlib.sha1(nodeid.encode()).hexdigest()[:16]
    return name


_LONGEST_NAME = 160  # with ".uart0.txt" or ".png" after it, well under 255 bytes


def _frame_folder(config):
    if config.option.xmlpath:
        return os.path.dirname(os.path.abspath(config.option.xmlpath))
    return os.path.join(config.invocation_params.dir, "tarvo-failures")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    board = item.stash.get(_board_key, None)
    if board is None or not report.failed or not hasattr(report.longrepr, "addsection"):
        return
    for uart in (0, 1):
        text = board.output(uart)
        if uart == 0 or text:
            report.longrepr.addsection(f"UART{uart} transcript (at {board.now:.6f} s of board time)", text)
    folder = _frame_folder(item.config)
    os.makedirs(folder, exist_ok=True)
    frame = os.path.join(folder, f"{_file_name(item.nodeid)}.png")
    with open(frame, "wb") as out:
        out.write(board.frame_png())
    report.longrepr.addsection("the panel's last frame", frame)
    item.user_properties.append(("tarvo_last_frame", frame))  # JUnit takes them from the teardown report
