"""What the module is shipped as: an sdist that holds everything its wheel is
built from, the licence in the installed metadata, and type hints that take
what the module takes (checked with mypy where it is installed)."""

import importlib
import importlib.metadata
import os
import pathlib
import shutil
import subprocess
import sys
import tarfile
import textwrap

import pytest

import sorvel

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYTHON = ROOT / "python"


def installed(module):
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True


def needs(*modules):
    missing = [name for name in modules if not installed(name)]
    return pytest.mark.skipif(bool(missing), reason=f"{', '.join(missing)} not installed")


@needs("build", "scikit_build_core")
@pytest.mark.skipif(not (ROOT / "src/codec").is_dir(), reason="not run from the repository")
@pytest.mark.skipif(shutil.which("cmake") is None, reason="no cmake")
def test_sdist_holds_what_its_wheel_is_built_from(tmp_path):
    subprocess.run([sys.executable, "-m", "build", "--sdist", "--no-isolation", "--outdir", str(tmp_path),
                    str(PYTHON)], check=True, capture_output=True)
    (sdist,) = tmp_path.glob("sorvel-*.tar.gz")
    assert sdist.name == f"sorvel-{sorvel.__version__}.tar.gz"
    with tarfile.open(sdist) as tar:
        members = {member.name.split("/", 1)[1]: member for member in tar.getmembers()}
        assert all(member.isfile() for member in members.values()), "links or folders in the sdist"
        for needed, source in [("LICENSE", ROOT / "LICENSE"), ("project/CMakeLists.txt", ROOT / "CMakeLists.txt"),
                               ("project/cmake/compile_flags.cmake", ROOT / "cmake/compile_flags.cmake"),
                               ("project/src/codec/sorvel_api.cpp", ROOT / "src/codec/sorvel_api.cpp"),
                               ("project/src/codec/include/sorvel.h.in", ROOT / "src/codec/include/sorvel.h.in"),
                               ("src/sorvel_module.cpp", PYTHON / "src/sorvel_module.cpp"),
                               ("sorvel/_sorvel.pyi", PYTHON / "sorvel/_sorvel.pyi"), ("sorvel/py.typed", None)]:
            assert needed in members, needed
            if source is not None:
                assert tar.extractfile(members[needed]).read() == source.read_bytes(), needed
        # Every source of the codec, whatever its files are called.
        codec = {path.relative_to(ROOT / "src/codec").as_posix() for path in (ROOT / "src/codec").rglob("*")
                 if path.is_file()}
        assert {name[len("project/src/codec/"):] for name in members if name.startswith("project/src/codec/")} == codec
        tar.extractall(tmp_path / "unpacked")
    # Unpacked alone, it configures: the version and the codec are found in it.
    (unpacked,) = (tmp_path / "unpacked").iterdir()
    configured = subprocess.run(["cmake", "-S", str(unpacked), "-B", str(tmp_path / "build"),
                                 f"-DPython_EXECUTABLE={sys.executable}"], capture_output=True, text=True)
    assert configured.returncode == 0, configured.stderr
    assert "CMake Warning" not in configured.stderr


def test_installed_metadata_carries_the_licence():
    try:
        distribution = importlib.metadata.distribution("sorvel")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("sorvel is not installed from a wheel here (a build directory on PYTHONPATH)")
    assert distribution.metadata["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in distribution.metadata.get_all("Classifier")
    licences = [file for file in distribution.files or [] if file.name == "LICENSE"]
    assert len(licences) == 1, distribution.files
    assert licences[0].read_text() == (ROOT / "LICENSE").read_text()


ACCEPTED = """\
    import array
    from typing import Optional

    import numpy as np

    import sorvel
    from sorvel.__main__ import main  # the command line's own code is checked too

    status: int = main(["prompt.wav", "prompt.vox"])
    codes: bytes = sorvel.encode(np.zeros(10, np.int16))
    codes = sorvel.encode(np.zeros((5, 2), ">i2"), predictor=-2242, step_index=0)
    codes = sorvel.encode(array.array("h", [1, 2])) + sorvel.encode(b"\\0\\0") + sorvel.encode(memoryview(b""))
    samples: "array.array[int]" = sorvel.decode(codes)
    samples = sorvel.decode(np.frombuffer(codes, np.uint8), 16)
    count: int = sorvel.decode(codes, out=np.zeros(20, np.int16))
    count = sorvel.decode(bytearray(codes), out=bytearray(40))
    encoder = sorvel.Encoder(predictor=0, step_index=16, pending_sample=None)
    codes = encoder.encode(np.zeros(3, np.int16)) + encoder.flush()
    waiting: Optional[int] = encoder.pending_sample
    decoder = sorvel.Decoder(16, predictor=0)
    count = decoder.decode(codes, out=array.array("h", bytes(40)))
    samples = decoder.decode(np.frombuffer(codes, np.uint8))
    version: str = sorvel.__version__
    """

REFUSED = """\
    import sorvel

    sorvel.encode("text")
    codes: bytes = sorvel.decode(b"")
    sorvel.decode(b"", out=b"")
    sorvel.Decoder(predictor="0")
    """


@needs("mypy", "numpy")
def test_type_hints_take_what_the_module_takes(tmp_path):
    # The stubs as they are shipped beside the module, alone on mypy's path.
    shutil.copytree(pathlib.Path(sorvel.__file__).parent, tmp_path / "stubs" / "sorvel",
                    ignore=shutil.ignore_patterns("*.so", "*.pyd", "__pycache__"))
    for name, text in (("accepted.py", ACCEPTED), ("refused.py", REFUSED)):
        (tmp_path / name).write_text(textwrap.dedent(text))

    def mypy(name):
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary", "--cache-dir",
                               str(tmp_path / "cache"), name], cwd=tmp_path, capture_output=True, text=True,
                              env={**os.environ, "MYPYPATH": str(tmp_path / "stubs")})

    accepted = mypy("accepted.py")
    assert (accepted.returncode, accepted.stdout) == (0, "")
    refused = mypy("refused.py")
    lines = sorted({line.split(":")[1] for line in refused.stdout.splitlines() if ": error:" in line}, key=int)
    assert lines == ["3", "4", "5", "6"], refused.stdout
