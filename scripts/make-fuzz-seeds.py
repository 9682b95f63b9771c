#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets that are made from the
project's own build: the compiled resources and each resource in them, the
registry files that `kestrix-device reg export` writes for each board family
(UTF-8 on standard output, UTF-16LE with --output),
and the last-entry file as Kestrix writes it.

    scripts/make-fuzz-seeds.py BUILD_DIR

BUILD_DIR is a normal build (make build or make test) that holds
bin/kestrix-device, bin/Kestrix and the compiled .res. The seeds are written
into fuzz/<target>/corpus/ under fixed names, so running it again after a
change shows in `git diff` what changed. Hand-written seeds beside them are
left alone.
"""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FUZZ = ROOT / "fuzz"


def corpus(target):
    folder = FUZZ / target / "corpus"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def res_entries(data):
    """(type, name, bytes) for each entry of a .res file; ordinals as ints."""
    def name_at(pos):
        if data[pos:pos + 2] == b"\xff\xff":
            return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
        end = pos
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[pos:end].decode("utf-16-le"), end + 2

    pos = 0
    while pos < len(data):
        size, header = struct.unpack_from("<II", data, pos)
        rtype, after = name_at(pos + 8)
        name, _ = name_at(after)
        body = data[pos + header:pos + header + size]
        if size or rtype or name:
            yield rtype, name, body
        pos += header + size
        pos += -pos % 4


def resource_seeds(build):
    res = build / "src" / "Kestrix_resources" / "Kestrix.res"
    data = res.read_bytes()
    (corpus("res_file") / "kestrix.res").write_bytes(data)
    for rtype, name, body in res_entries(data):
        if rtype == 5:
            (corpus("dialog_template") / f"dialog-{name}.bin").write_bytes(body)
        elif rtype == 3:
            (corpus("icon_image") / f"icon-{name}.bin").write_bytes(body)
        elif rtype == 14:
            (corpus("icon_image") / f"group-{name}.bin").write_bytes(body)
        elif rtype == 16:
            (corpus("version_info") / f"version-{name}.bin").write_bytes(body)


def export(tool, device, out, name):
    """The device's registry as reg export writes it: UTF-8 to standard
    output, UTF-16LE to a file."""
    text = subprocess.run([tool, "--device", device, "reg", "export"], check=True,
                          capture_output=True).stdout
    (out / f"{name}.reg").write_bytes(text)
    subprocess.run([tool, "--device", device, "reg", "export", "--output",
                    out / f"{name}-utf16.reg"], check=True, stdout=subprocess.DEVNULL)


def device_seeds(build, scratch):
    """For each board family: a device where Kestrix was run once (six digits
    entered, saved, closed), its registry exported, and its last-entry file."""
    tool = str(build / "bin" / "kestrix-device")
    script = scratch / "save.txt"
    script.write_text("click IDC_KEY_1\nclick IDC_KEY_A\nclick IDC_KEY_2\n"
                      "click IDC_KEY_B\nclick IDC_KEY_3\nclick IDC_KEY_C\n"
                      "click IDC_SAVE\nclick IDC_CLOSE\n")
    out = corpus("reg_import")
    for board in ("2410", "2450", "RDM", "RDX"):
        device = scratch / f"board-{board}"
        subprocess.run([tool, "--device", device, "init", "--board", board], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([tool, "--device", device, "run", "--script", script], check=True,
                       stdout=subprocess.DEVNULL)
        export(tool, device, out, f"export-{board}")
    written = scratch / "board-2450" / "root" / "Storage Card" / "LastMacSetEx.txt"
    shutil.copyfile(written, corpus("last_entry") / "written-by-kestrix.bin")

    # Every kind of value, exported after an import of the hand-written seed.
    device = scratch / "all-kinds"
    subprocess.run([tool, "--device", device, "init", "--bare"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([tool, "--device", device, "reg", "import", out / "value-kinds.reg"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([tool, "--device", device, "reg", "export", "--output",
                    out / "export-value-kinds-utf16.reg"], check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    resource_seeds(build)
    with tempfile.TemporaryDirectory(prefix="kx-seeds-") as scratch:
        scratch = pathlib.Path(scratch)
        device_seeds(build, scratch)


if __name__ == "__main__":
    main()
