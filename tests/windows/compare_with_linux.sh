#!/usr/bin/env bash
# The Windows executable (under Wine) against the Linux one on every corpus model and archive: the same output
# bytes and the same standard output. Archives differ only in their models' timestamps, which are those of the
# run. Exits 77 (skipped) when the Linux build or the corpus is absent.
set -euo pipefail
windows_exe=$1 linux_exe=$2 corpus=$3
[ -x "$linux_exe" ] || { echo "no Linux build at $linux_exe"; exit 77; }
[ -d "$corpus/pof" ] && [ -d "$corpus/vp" ] || { echo "no corpus at $corpus"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs one command line on both builds in their own folders; the names are the same relative ones.
both() {
    mkdir -p "$work/linux" "$work/windows"
    (cd "$work/linux" && "$linux_exe" "$@" >stdout 2>/dev/null || echo "status $?" >>stdout)
    (cd "$work/windows" && wine "$windows_exe" "$@" >stdout 2>/dev/null || echo "status $?" >>stdout)
}

differ() {
    echo "DIFFERS: $*"
    failures=$((failures + 1))
}

# An archive's bytes with the time field of every model entry zeroed: its index follows its data.
without_model_times() {
    python3 - "$1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
index, count = struct.unpack_from('<ii', data, 8)
for i in range(count):
    at = index + 44 * i
    name = bytes(data[at + 8:at + 40]).split(b'\0')[0]
    if b'.pof' in name.lower():
        data[at + 40:at + 44] = b'\0\0\0\0'
sys.stdout.buffer.write(data)
PY
}

# A model whose special point, dock point and path vertex hold NaN of both signs and both infinities, which no
# corpus model has: C libraries differ in how they print them.
odd_numbers_model() {
    python3 - "$1" <<'PY'
import struct, sys
def counted(text): return struct.pack('<i', len(text)) + text
def chunk(kind, payload): return kind + struct.pack('<i', len(payload)) + payload
nan, neg_nan, inf = struct.pack('<I', 0x7fc00000), struct.pack('<I', 0xffc00000), struct.pack('<f', float('inf'))
neg_inf = struct.pack('<f', float('-inf'))
spcl = struct.pack('<i', 1) + counted(b'$a') + counted(b'$b') + neg_nan + nan + inf + neg_inf
dock = struct.pack('<i', 1) + counted(b'$d') + struct.pack('<ii', 0, 1) + neg_inf + nan + inf + neg_nan + inf + nan
path = struct.pack('<i', 1) + counted(b'$p') + counted(b'$q') + struct.pack('<i', 1) + nan + neg_nan + neg_inf + inf
path += struct.pack('<i', 0)
model = b'PSPO' + struct.pack('<i', 2117) + chunk(b'SPCL', spcl) + chunk(b'DOCK', dock) + chunk(b'PATH', path)
open(sys.argv[1], 'wb').write(model)
PY
}

odd_numbers_model "$work/odd-numbers.pof"
for model in "$corpus"/pof/* "$work/odd-numbers.pof"; do
    case $model in *.md) continue ;; esac
    name=$(basename "$model")
    cp "$model" "$work/in.pof" && chmod u+w "$work/in.pof"
    both -align -fil_in ../in.pof -fil_out out.pof
    cmp -s "$work/linux/stdout" "$work/windows/stdout" || differ "-align output of $name"
    cmp -s "$work/linux/out.pof" "$work/windows/out.pof" || differ "aligned bytes of $name"
    both -view -pof ../in.pof
    cmp -s "$work/linux/stdout" "$work/windows/stdout" || differ "-view output of $name"
    rm -rf "$work/linux" "$work/windows"
done

for archive in "$corpus"/vp/*.vp; do
    name=$(basename "$archive")
    cp "$archive" "$work/in.vp" && chmod u+w "$work/in.vp"
    both -align -vp_in ../in.vp -vp_out out.vp
    cmp -s "$work/linux/stdout" "$work/windows/stdout" || differ "-align output of $name"
    cmp -s <(without_model_times "$work/linux/out.vp") <(without_model_times "$work/windows/out.vp") ||
        differ "repacked bytes of $name"
    for form in "-list -vp" "-view -vp_in"; do
        # shellcheck disable=SC2086
        both $form ../in.vp
        cmp -s "$work/linux/stdout" "$work/windows/stdout" || differ "$form output of $name"
    done
    rm -rf "$work/linux" "$work/windows"
done

echo "$failures difference(s)"
[ "$failures" -eq 0 ]
