# The images and assets of the firmware's build, which CTest names in the environment.
import os
import pathlib

import pytest

pytest_plugins = ["pytester"]

FIRMWARE = pathlib.Path(os.environ["TARVO_FIRMWARE_DIR"])
ASSETS = pathlib.Path(os.environ["TARVO_ASSETS_DIR"])
BUILD = pathlib.Path(os.environ["TARVO_BUILD_DIR"])
GAME_ELF = FIRMWARE / "game.elf"
GAME_ASSETS = ASSETS / "assets.map"
EMULATOR = BUILD / "emulator" / "tarvo-emu"


@pytest.fixture
def game():
    import tarvo

    board = tarvo.Board()
    board.load_elf(GAME_ELF)
    board.load_assets(GAME_ASSETS)
    board.reset()
    return board
