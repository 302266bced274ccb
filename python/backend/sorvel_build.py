"""The build backend of python/: scikit-build-core's, with sdists that build.

python/ reaches the rest of the project through links (LICENSE and
project/CMakeLists.txt to files of the repository, project/src/codec to its
folder). scikit-build-core puts a linked folder's files into an sdist, but a
link to a file goes in as a link, which points nowhere once the sdist is
unpacked. This backend builds the sdist with scikit-build-core and then puts
each such link's file in its place, with the link's name, so that the sdist
holds everything a wheel is built from.
"""

import gzip
import io
import os
import tarfile

from scikit_build_core import build as _scikit_build
from scikit_build_core.build import *  # noqa: F401,F403 (every other hook, as scikit-build-core has it)


def build_sdist(sdist_directory, config_settings=None):
    name = _scikit_build.build_sdist(sdist_directory, config_settings)
    _replace_file_links(os.path.join(sdist_directory, name))
    return name


def _replace_file_links(path):
    with tarfile.open(path, "r:gz") as original:
        members = [(m, original.extractfile(m) if m.isfile() else None) for m in original.getmembers()]
        contents = [(member, file.read() if file is not None else None) for member, file in members]
    top = contents[0][0].name.split("/", 1)[0]
    # The time stamp scikit-build-core gave every member (that of the
    # sources, or SOURCE_DATE_EPOCH), for the gzip header too.
    stamp = max(member.mtime for member, _ in contents)
    buffer = io.BytesIO()
    with gzip.GzipFile(fileobj=buffer, mode="wb", compresslevel=9, mtime=stamp) as packed:
        with tarfile.TarFile(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as tar:
            for member, data in contents:
                if member.issym():
                    source = member.name.split("/", 1)[1]
                    with open(source, "rb") as linked:  # followed from python/, where the backend runs
                        data = linked.read()
                    member = tarfile.TarInfo(member.name)
                    member.mode = 0o644
                    member.mtime = stamp
                    member.size = len(data)
                    member.type = tarfile.REGTYPE
                elif not member.isfile():
                    raise RuntimeError(f"{member.name} in the sdist is neither a file nor a link to one")
                tar.addfile(member, io.BytesIO(data) if data is not None else None)
    if not all(member.name.startswith(top + "/") for member, _ in contents):
        raise RuntimeError("the sdist holds files outside its folder")
    with open(path, "wb") as sdist:
        sdist.write(buffer.getvalue())
