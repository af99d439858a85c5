# A firmware's tests written with the tarvo plugin, here on the game:
#   pytest -p tarvo --tarvo-elf build/firmware/game.elf --tarvo-assets build/assets/assets.map
import pytest


def test_the_banner_names_the_firmware(board):
    board.expect(r"Tarvo Firmware 0\.01")


def test_the_menu_waits_for_a_key(board):
    board.expect("tecla:", timeout="3s")
    board.run_for("1s")
    assert board.output().endswith("tecla:")


@pytest.mark.parametrize("key, mode", [("key1", 1), ("key2", 2), ("key3", 3)])
def test_a_key_chooses_the_difficulty(board, key, mode):
    board.expect("tecla:", timeout="3s")
    board.press(key)
    board.run_for("100ms")
    board.release(key)
    board.expect(r"moveFireman inicializada\.", timeout="1s")
    assert board.read8(board.symbol("GameMode")) == mode
