// A folder handed back as one .zip with its tree: every file stored as it is (the models are what was asked for,
// byte for byte), its CRC-32 taken over its parts, the archive itself a Blob of the headers and those parts.
// Below 4 GiB in all, and 65535 files: no ZIP64 records.
'use strict';

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(crc, bytes) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

// The bytes of a part, a Blob read a range at a time in a worker.
function* partBytes(part) {
  if (!(part instanceof Blob)) return yield part;
  const reader = new FileReaderSync();
  for (let at = 0; at < part.size; at += 8 << 20)
    yield new Uint8Array(reader.readAsArrayBuffer(part.slice(at, Math.min(part.size, at + (8 << 20)))));
}

function dosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

function record(fields) {
  const size = fields.reduce((n, [width]) => n + width, 0);
  const view = new DataView(new ArrayBuffer(size));
  let at = 0;
  for (const [width, value] of fields) {
    if (width === 2) view.setUint16(at, value, true);
    else view.setUint32(at, value, true);
    at += width;
  }
  return new Uint8Array(view.buffer);
}

// `files`: [{name, parts}], names with '/' between folders; `when` the time every entry shows.
function zipBlob(files, when) {
  const {time, date} = dosTime(when);
  const out = [], central = [];
  let offset = 0;
  for (const file of files) {
    const name = new TextEncoder().encode(file.name);
    let crc = 0, size = 0;
    for (const part of file.parts) for (const bytes of partBytes(part)) {
      crc = crc32(crc, bytes);
      size += bytes.length;
    }
    const common = [[2, 20], [2, 0x0800], [2, 0], [2, time], [2, date], [4, crc], [4, size], [4, size], [2, name.length], [2, 0]];
    const local = record([[4, 0x04034b50], ...common]);
    out.push(local, name, ...file.parts);
    central.push(record([[4, 0x02014b50], [2, 20], ...common, [2, 0], [2, 0], [2, 0], [4, 0], [4, offset]]), name);
    offset += local.length + name.length + size;
  }
  const centralSize = central.reduce((n, part) => n + part.length, 0);
  const end = record([[4, 0x06054b50], [2, 0], [2, 0], [2, files.length], [2, files.length], [4, centralSize], [4, offset], [2, 0]]);
  return new Blob([...out, ...central, end], {type: 'application/zip'});
}

if (typeof module !== 'undefined') module.exports = {zipBlob, crc32};
