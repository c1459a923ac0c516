"""The ops5 package's build: the Python code in ops5/, and the extension
ops5._ops5 compiled from the interpreter's own sources (src/ and include/
of the checkout this folder belongs to, or of OPS5_SOURCE_DIR).

The extension's sources compile on several threads (OPS5_BUILD_JOBS, or
one per processor); nothing else is needed beyond a C++20 compiler and
the Python headers.
"""

import os
import re
from multiprocessing.pool import ThreadPool

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("OPS5_SOURCE_DIR") or os.path.dirname(HERE))
SRC = os.path.join(ROOT, "src")
INCLUDE = os.path.join(ROOT, "include")

if not os.path.isfile(os.path.join(INCLUDE, "ops5.h")):
    raise SystemExit(
        f"ops5: the interpreter's sources are not in {ROOT}: build from the "
        "python/ folder of a checkout, or set OPS5_SOURCE_DIR")


def library_version():
    """The version the header gives (MAJOR.MINOR.PATCH)."""
    with open(os.path.join(INCLUDE, "ops5.h"), encoding="ascii") as f:
        found = dict(re.findall(r"#define OPS5_VERSION_(MAJOR|MINOR|PATCH) (\d+)",
                                f.read()))
    return "{MAJOR}.{MINOR}.{PATCH}".format(**found)


def library_sources():
    """Every source of the library: src/ without the program's main."""
    found = []
    for folder, _, files in os.walk(SRC):
        found += [os.path.join(folder, f) for f in files if f.endswith(".cpp")]
    found.remove(os.path.join(SRC, "main.cpp"))
    return sorted(found)


def library_headers():
    """What the sources include: a change to any rebuilds the extension."""
    found = [os.path.join(INCLUDE, "ops5.h")]
    for folder, _, files in os.walk(SRC):
        found += [os.path.join(folder, f) for f in files if f.endswith(".h")]
    return sorted(found)


class parallel_build_ext(build_ext):
    """build_ext with the sources of one extension compiled in parallel,
    each object under the build folder at its source's place in the
    checkout (never beside the source, whatever the folders)."""

    def build_extension(self, ext):
        compiler = self.compiler
        jobs = int(os.environ.get("OPS5_BUILD_JOBS") or os.cpu_count() or 1)

        def object_filenames(sources, strip_dir=0, output_dir=""):
            objects = []
            for source in sources:
                path = os.path.abspath(source)
                place = os.path.relpath(path, ROOT)
                if place.startswith(os.pardir):
                    place = os.path.join("package", os.path.relpath(path, HERE))
                objects.append(os.path.join(
                    output_dir or "", os.path.splitext(place)[0]
                    + compiler.obj_extension))
            return objects

        def compile(sources, output_dir=None, macros=None, include_dirs=None,
                    debug=0, extra_preargs=None, extra_postargs=None,
                    depends=None):
            macros, objects, extra, pp_opts, build = compiler._setup_compile(
                output_dir, macros, include_dirs, sources, depends,
                extra_postargs)
            cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

            def one(obj):
                src, suffix = build[obj]
                compiler._compile(obj, src, suffix, cc_args, extra, pp_opts)

            with ThreadPool(max(1, jobs)) as pool:
                for _ in pool.imap_unordered(one, objects):
                    pass
            return objects

        compiler.object_filenames = object_filenames
        compiler.compile = compile
        super().build_extension(ext)


# setuptools takes sources only as paths relative to this folder.
os.chdir(HERE)
version = library_version()
extension = Extension(
    "ops5._ops5",
    sources=[os.path.join("ext", "module.cpp")]
    + [os.path.relpath(p, HERE) for p in library_sources()],
    depends=library_headers(),
    include_dirs=[SRC, INCLUDE],
    define_macros=[("OPS5_LIBRARY_VERSION", f'"{version}"'),
                   ("OPS5_VERSION", f'"{version}"')],
    extra_compile_args=["-std=c++20", "-Wall", "-Wextra", "-fvisibility=hidden",
                        "-fvisibility-inlines-hidden", "-g0"],
    libraries=["dl"],
    language="c++",
)

# OPS5_BUILD_DIR keeps the build's files out of this folder.
build_dir = os.environ.get("OPS5_BUILD_DIR")
options = {}
if build_dir:
    options = {"build": {"build_base": os.path.join(build_dir, "build")},
               "egg_info": {"egg_base": build_dir}}
    os.makedirs(build_dir, exist_ok=True)

setup(version=version, packages=["ops5"], options=options,
      package_data={"ops5": ["py.typed", "*.pyi"]}, ext_modules=[extension],
      cmdclass={"build_ext": parallel_build_ext})
