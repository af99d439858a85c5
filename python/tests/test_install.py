# The package as `cmake --install` puts it: imported from the prefix alone, with the pytest plugin
# found through its entry point, it runs the installed game.
import os
import pathlib
import subprocess
import sys

from conftest import BUILD

SUITE = pathlib.Path(__file__).parent / "game_suite"


def test_the_installed_package_and_its_plugin_run_the_installed_game(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, PYTHONPATH=str(prefix / os.environ["TARVO_PYTHON_INSTALL_DIR"]))
    where = subprocess.run([sys.executable, "-c", "import tarvo; print(tarvo.__file__)"], env=env, cwd=tmp_path,
                           check=True, capture_output=True, text=True).stdout.strip()
    assert pathlib.Path(where).is_relative_to(prefix), where
    game = prefix / "share/tarvo/firmware/game.elf"
    assets = prefix / "share/tarvo/assets/assets.map"
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--tarvo-elf", game,
                          "--tarvo-assets", assets, SUITE], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "5 passed" in run.stdout
