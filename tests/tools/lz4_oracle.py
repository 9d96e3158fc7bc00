"""The LZ4 block format as an independent implementation writes and reads it: lz4_oracle.py FOLDER

For every NAME.plain in FOLDER it writes NAME.fast, NAME.hc and NAME.hc6, the block in the default mode, the
high-compression mode and that mode at level 6, and NAME.lz41, an LZ41 container of 64 KiB high-compression blocks.
For every NAME.mine and NAME.mine-hc beside its NAME.plain it writes NAME.back and NAME.back-hc, the block read back
with the plain length known, or NAME.refused and NAME.refused-hc with the error.
"""
import pathlib
import struct
import sys

import lz4.block


def container(plain, block_size):
    blocks = [lz4.block.compress(plain[i:i + block_size], mode="high_compression", store_size=False)
              for i in range(0, len(plain), block_size)]
    offsets = [4]
    for block in blocks:
        offsets.append(offsets[-1] + len(block))
    table = struct.pack("<%di" % len(offsets), *offsets)
    return b"LZ41" + b"".join(blocks) + table + struct.pack("<3i", len(offsets), len(plain), block_size)


def main(folder):
    for plain_path in sorted(folder.glob("*.plain")):
        plain = plain_path.read_bytes()
        plain_path.with_suffix(".fast").write_bytes(lz4.block.compress(plain, store_size=False))
        plain_path.with_suffix(".hc").write_bytes(lz4.block.compress(plain, mode="high_compression", store_size=False))
        plain_path.with_suffix(".hc6").write_bytes(
            lz4.block.compress(plain, mode="high_compression", compression=6, store_size=False))
        plain_path.with_suffix(".lz41").write_bytes(container(plain, 65536))
        for mode in ("", "-hc"):
            mine = plain_path.with_suffix(".mine" + mode)
            if not mine.exists():
                continue
            try:
                back = lz4.block.decompress(mine.read_bytes(), uncompressed_size=len(plain))
                plain_path.with_suffix(".back" + mode).write_bytes(back)
            except Exception as error:  # the block is refused: say why
                plain_path.with_suffix(".refused" + mode).write_text(str(error))


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
