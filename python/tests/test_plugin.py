# The pytest plugin from outside the tree: a suite using the board fixture passes and writes
# JUnit XML, a failure's report carries the UART transcript and the last frame, and spreading the
# suite over processes (-n 2) or over two xdist workers standing in for hosts changes no outcome
# and no transcript.
import pathlib
import shutil
import xml.etree.ElementTree as ElementTree

from conftest import GAME_ASSETS, GAME_ELF

SUITE = pathlib.Path(__file__).parent / "game_suite"

FAILING = '''
def test_the_menu_shows_a_score(board):
    board.expect("tecla:", timeout="3s")
    board.expect("score", timeout="200ms")
'''


def game_options(*more):
    # In the `--opt=FILE` form: xdist takes an absolute path given on its own for a test to send.
    return ["-p", "tarvo", f"--tarvo-elf={GAME_ELF}", f"--tarvo-assets={GAME_ASSETS}", *more]


def outcomes(junit):
    """Each test case of a JUnit report, with how it ended."""
    cases = {}
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        ended = [child.tag for child in case if child.tag in ("failure", "error", "skipped")]
        cases[f"{case.get('classname')}.{case.get('name')}"] = ended[0] if ended else "passed"
    return cases


def suite_in(pytester, failing=False):
    folder = pytester.path / "suite"
    shutil.copytree(SUITE, folder)
    if failing:
        (folder / "test_score.py").write_text(FAILING)
    return folder


def test_a_suite_with_the_board_fixture_passes_and_writes_junit_xml(pytester):
    suite = suite_in(pytester)
    result = pytester.runpytest_subprocess(*game_options("--junitxml", str(pytester.path / "report.xml")), suite)
    result.assert_outcomes(passed=5)
    assert set(outcomes(pytester.path / "report.xml").values()) == {"passed"}
    assert len(outcomes(pytester.path / "report.xml")) == 5


def test_a_failure_reports_the_transcript_and_saves_the_last_frame_beside_the_report(pytester):
    suite = suite_in(pytester, failing=True)
    report = pytester.path / "reports" / "report.xml"
    result = pytester.runpytest_subprocess(*game_options("--junitxml", str(report)), suite / "test_score.py")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*UART0: no match in 200ms of board time for 'score'*",
                                 "*UART0 transcript (at *s of board time)*", "*Tarvo Firmware 0.01*"])
    case = next(ElementTree.parse(report).getroot().iter("testcase"))
    assert "Tarvo Firmware 0.01" in case.find("failure").text, "the JUnit failure has no transcript"
    frame = pathlib.Path(dict((p.get("name"), p.get("value")) for p in case.iter("property"))["tarvo_last_frame"])
    assert frame.parent == report.parent
    assert frame.read_bytes().startswith(b"\x89PNG") and str(frame) in case.find("failure").text


def test_a_long_test_id_still_gives_a_frame_file(pytester):
    suite = suite_in(pytester)
    (suite / "test_long.py").write_text(
        "import pytest\n"
        "@pytest.mark.parametrize('text', ['x' * 300, 'y' * 300])\n"
        "def test_fails(board, text):\n"
        "    assert False\n")
    result = pytester.runpytest_subprocess(*game_options("--junitxml", str(pytester.path / "report.xml")),
                                           suite / "test_long.py")
    result.assert_outcomes(failed=2)
    frames = sorted(p.name for p in pytester.path.glob("*.png"))
    assert len(frames) == 2 and all(len(name) <= 164 for name in frames), frames


def test_without_an_image_the_fixture_says_what_to_give(pytester):
    result = pytester.runpytest_subprocess("-p", "tarvo", suite_in(pytester) / "test_game.py")
    result.assert_outcomes(errors=5)
    result.stdout.fnmatch_lines(["*the board fixture needs a firmware image: give --tarvo-elf FILE*"])


def test_spread_over_processes_or_workers_the_outcomes_and_transcripts_are_the_same(pytester):
    suite = suite_in(pytester, failing=True)
    # The two workers get the tests as remote hosts do, sent into folders of their own.
    hosts = [f"popen//chdir={pytester.path / name}" for name in ("host1", "host2")]
    runs = {"one process": ["-n", "0"], "-n 2": ["-n", "2"],
            "two workers as hosts": ["-d", "--tx", hosts[0], "--tx", hosts[1], "--rsyncdir", str(suite)]}
    seen = {}
    for name, spread in runs.items():
        folder = pytester.path / name.replace(" ", "_")
        pytester.runpytest_subprocess(*game_options(*spread, "--junitxml", str(folder / "report.xml"),
                                                    "--tarvo-transcripts", str(folder / "uart")), suite)
        transcripts = {f.name: f.read_bytes() for f in sorted((folder / "uart").iterdir())}
        seen[name] = outcomes(folder / "report.xml"), transcripts
    one = seen.pop("one process")
    assert len(one[0]) == 6 and list(one[0].values()).count("failure") == 1
    assert len(one[1]) == 12 and all(one[1].values()) is not None
    for name, other in seen.items():
        assert other[0] == one[0], f"{name}: other outcomes"
        assert other[1] == one[1], f"{name}: other transcripts"
