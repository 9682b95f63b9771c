#!/usr/bin/env python3
"""Runs every shell block of the README in order, as a reader on a fresh
machine would, and fails at the first command that fails.

The blocks run in one bash session (so that a variable set in one block is
there in the next) with `set -e`, in a temporary folder that stands for the
reader's checkout: `build` and `build-test` in it lead to the build being
tested. Paths below /tmp/ in the blocks are taken below a temporary folder
instead, and HOME is a temporary folder too, so that the test touches nothing
of the reader's or of a parallel run. Commands are traced with the README's
line numbers.

A block whose first line is a comment starting with "# Not run by the README
test" is skipped: the comment says to the reader why (it needs a display or
root, or it is the set-up that runs this test).

Usage: readme_test.py README.md BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP_MARK = re.compile(r"#\s*Not run by the README test\b", re.IGNORECASE)
FENCE_OPEN = re.compile(r"^```(sh|bash|shell)\s*$")


def shell_blocks(lines):
    """(first line index, last line index) of each runnable block's body."""
    blocks, skipped = [], []
    start = None
    for i, line in enumerate(lines):
        if start is None and FENCE_OPEN.match(line):
            start = i + 1
        elif start is not None and line.startswith("```"):
            body = lines[start:i]
            if body and SKIP_MARK.match(body[0].strip()):
                skipped.append(start)
            else:
                blocks.append((start, i))
            start = None
    if start is not None:
        sys.exit(f"README.md:{start}: a shell block is not closed")
    return blocks, skipped


def session_script(lines, blocks, tmp_root):
    """The README with every line outside a runnable block blanked, so that
    bash's line numbers are the README's."""
    out = [""] * len(lines)
    for start, end in blocks:
        for i in range(start, end):
            out[i] = lines[i].replace("/tmp/", tmp_root + "/")
    header = ('set -eE; PS4="+ README.md:\\${LINENO}: "; set -x; '
              'trap \'echo "README.md:$LINENO: this command failed" >&2\' ERR')
    out[0] = header
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    readme, build_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[0].startswith("```"):
        sys.exit("README.md:1: a block on the first line cannot be traced")
    blocks, skipped = shell_blocks(lines)
    if not blocks:
        sys.exit("README.md: no shell blocks found")

    work = tempfile.mkdtemp(prefix="kx-readme-")
    try:
        checkout = os.path.join(work, "checkout")
        tmp_root = os.path.join(work, "tmp")
        home = os.path.join(work, "home")
        for folder in (checkout, tmp_root, home):
            os.makedirs(folder)
        for name in ("build", "build-test"):
            os.symlink(build_dir, os.path.join(checkout, name))
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIX_")}
        env["HOME"] = home
        env["TMPDIR"] = tmp_root
        script = session_script(lines, blocks, tmp_root)
        print(f"running {len(blocks)} shell blocks of {readme}"
              + (f"; skipping those at lines {', '.join(str(s) for s in skipped)}"
                 if skipped else ""), flush=True)
        result = subprocess.run(["bash", "-c", script, "readme"], cwd=checkout, env=env,
                                stdin=subprocess.DEVNULL, timeout=900)
        if result.returncode != 0:
            print(f"a README command failed (exit status {result.returncode})", file=sys.stderr)
            return 1
        print("every block ran")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
