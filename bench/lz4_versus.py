"""The tool's LZ4 encoder beside python3-lz4 on the same bytes, in one run:
    lz4_versus.py ROUNDS LZ4_COMPARE BLOCK_SIZE[,BLOCK_SIZE...] FILE...

For each block size, every file is cut into blocks as the LZ41 container cuts them and encoded by the tool
(lz4_compare: fast and high-compression modes) and by python3-lz4 in high-compression mode at level 6; one row
per file with both sizes and their ratio, then the totals, and the speed of each encoder and decoder on one core
in plain MB/s, each the best of ROUNDS runs, the two sides taking turns. lz4_compare checks that every block it
made decodes to its bytes; the interop tests check that python3-lz4 reads them.
"""
import pathlib
import subprocess
import sys
import time

import lz4.block


def blocks(plain, size):
    return [plain[i:i + size] for i in range(0, len(plain), size)]


def level6(piece):
    return lz4.block.compress(piece, mode="high_compression", compression=6, store_size=False)


def theirs(plain, size):
    """Level 6's blocks of `plain` and the seconds to make them and to read them back, once."""
    pieces = blocks(plain, size)
    start = time.perf_counter()
    made = [level6(p) for p in pieces]
    encode = time.perf_counter() - start
    start = time.perf_counter()
    for block, piece in zip(made, pieces):
        lz4.block.decompress(block, uncompressed_size=len(piece))
    return sum(len(b) for b in made), encode, time.perf_counter() - start


def measure(rounds, tool, size, files):
    """Per file: the tool's row and level 6's size, each time the best of ROUNDS runs taken in turn, so that both
    sides meet the machine's load alike."""
    plains = [pathlib.Path(path).read_bytes() for path in files]
    ours, level = None, None
    for _ in range(rounds):
        out = subprocess.run([tool, "1", str(size)] + files, check=True, capture_output=True, text=True)
        rows = [line.split("\t") for line in out.stdout.splitlines()]
        rows = [(name, int(plain), int(fast), int(hc), float(e), float(d)) for name, plain, fast, hc, e, d in rows]
        ours = rows if ours is None else [r[:4] + (min(r[4], o[4]), min(r[5], o[5])) for r, o in zip(rows, ours)]
        runs = [theirs(plain, size) for plain in plains]
        level = runs if level is None else [(r[0], min(r[1], l[1]), min(r[2], l[2])) for r, l in zip(runs, level)]
    return ours, level


def main(rounds, tool, sizes, files):
    worst_total = 0.0
    worst_model = 0.0
    for size in sizes:
        ours, level = measure(rounds, tool, size, files)
        print(f"\n== blocks of {size // 1024} KiB")
        print(f"{'model':<28} {'plain':>10} {'fast':>10} {'level 6':>10} {'tool hc':>10} {'hc/l6':>7}")
        sums = dict(plain=0, fast=0, l6=0, hc=0, hc_s=0.0, dec_s=0.0, l6_s=0.0, l6_dec=0.0)
        worst = 0.0
        for (name, plain, fast, hc, hc_s, dec_s), (l6, l6_s, l6_dec) in zip(ours, level):
            ratio = hc / l6
            worst = max(worst, ratio)
            print(f"{name:<28} {plain:>10} {fast:>10} {l6:>10} {hc:>10} {ratio:>7.4f}")
            for key, value in (("plain", plain), ("fast", fast), ("l6", l6), ("hc", hc), ("hc_s", hc_s),
                               ("dec_s", dec_s), ("l6_s", l6_s), ("l6_dec", l6_dec)):
                sums[key] += value
        total = sums["hc"] / sums["l6"]
        worst_total, worst_model = max(worst_total, total), max(worst_model, worst)
        print(f"{'total':<28} {sums['plain']:>10} {sums['fast']:>10} {sums['l6']:>10} {sums['hc']:>10} {total:>7.4f}"
              f"   (largest per model {worst:.4f}; targets 1.01 total, 1.03 per model)")
        mb = sums["plain"] / 1e6
        print(f"encode, one core: tool hc {mb / sums['hc_s']:.1f} MB/s, level 6 {mb / sums['l6_s']:.1f} MB/s, "
              f"tool/level 6 {sums['l6_s'] / sums['hc_s']:.2f} (target 0.8)")
        print(f"decode, one core: tool {mb / sums['dec_s']:.0f} MB/s, python3-lz4 {mb / sums['l6_dec']:.0f} MB/s")
    print(f"\nlargest total ratio {worst_total:.4f}, largest model ratio {worst_model:.4f}")


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2], [int(s) for s in sys.argv[3].split(",")], sys.argv[4:])
