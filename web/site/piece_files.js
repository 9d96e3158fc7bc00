// Files of the WebAssembly file system held as pieces rather than one array in its memory: a dropped file is one
// piece read by ranges when the tool reads it (File.slice in the browser, the file itself under Node), and what the
// tool writes is kept in chunks that, in the browser, become Blobs once full, so that neither a large archive read
// nor the one written ever lies whole in memory. A file hands itself back as a Blob of its pieces.
'use strict';

const chunkMost = 16 << 20;  // a written chunk this large is sealed
const canSeal = typeof FileReaderSync !== 'undefined' && typeof Blob !== 'undefined';

// The `size` bytes at `at` of a piece's source: {bytes}, {blob} or {fd} (Node).
function readSource(src, at, size) {
  if (src.bytes) return src.bytes.subarray(at, at + size);
  if (src.blob) return new Uint8Array(new FileReaderSync().readAsArrayBuffer(src.blob.slice(at, at + size)));
  const out = new Uint8Array(size);
  let done = 0;
  while (done < size) {
    const n = src.nodeFs.readSync(src.fd, out, done, size - done, at + done);
    if (n === 0) throw new Error('file cut short');
    done += n;
  }
  return out;
}

// The pieces of [from, to) of the file, sources shared.
function piecesWithin(node, from, to) {
  const out = [];
  let start = 0;
  for (const p of node.pieces || []) {
    const a = Math.max(from, start), b = Math.min(to, start + p.size);
    if (a < b) out.push({src: p.src, at: p.at + a - start, size: b - a});
    start += p.size;
  }
  return out;
}

function seal(piece) {
  const {bytes} = piece.src;
  piece.src = {blob: new Blob([bytes.subarray(0, piece.src.used)])};
}

// Appends at the end, into the last chunk while it has room.
function append(node, data) {
  let last = node.pieces[node.pieces.length - 1];
  let written = 0;
  while (written < data.length) {
    const open = last && last.src.used !== undefined && last.at + last.size === last.src.used;
    if (!open || last.src.used === last.src.bytes.length) {
      const grown = open && last.src.bytes.length < chunkMost;
      if (open && !grown && canSeal) seal(last);
      const room = Math.min(chunkMost, Math.max(1 << 20, data.length - written, grown ? 2 * last.src.bytes.length : 0));
      const bytes = new Uint8Array(room);
      if (grown) {
        bytes.set(last.src.bytes.subarray(0, last.src.used));
        last.src = {bytes, used: last.src.used};
      } else {
        last = {src: {bytes, used: 0}, at: 0, size: 0};
        node.pieces.push(last);
      }
    }
    const n = Math.min(data.length - written, last.src.bytes.length - last.src.used);
    last.src.bytes.set(data.subarray(written, written + n), last.src.used);
    last.src.used += n;
    last.size += n;
    written += n;
  }
  node.usedBytes += data.length;
}

function resize(node, size) {
  const kept = piecesWithin(node, 0, Math.min(size, node.usedBytes));
  if (size > node.usedBytes) kept.push({src: {bytes: new Uint8Array(size - node.usedBytes)}, at: 0, size: size - node.usedBytes});
  node.pieces = kept;
  node.usedBytes = size;
}

function write(node, data, position) {
  if (position > node.usedBytes) resize(node, position);
  if (position === node.usedBytes) return append(node, data);
  const end = Math.max(node.usedBytes, position + data.length);
  node.pieces = [...piecesWithin(node, 0, position), {src: {bytes: data.slice()}, at: 0, size: data.length},
                 ...piecesWithin(node, position + data.length, node.usedBytes)];
  node.usedBytes = end;
}

// Makes every regular file of the in-memory file system a file of pieces; `module.onRead(bytes)`, when set, is told
// of every read, for progress within a long run.
function installPieceFiles(module) {
  const {FS} = module;
  const MEMFS = FS.filesystems.MEMFS;
  const file = MEMFS.ops_table.file;
  const setattr = file.node.setattr;
  file.node = {
    getattr: file.node.getattr,
    setattr(node, attr) {
      if (attr.size !== undefined) resize(node, attr.size);
      setattr(node, {...attr, size: undefined});
    },
  };
  file.stream = {
    llseek: file.stream.llseek,
    read(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (!node.pieces) node.pieces = [];
      let done = 0;
      for (const p of piecesWithin(node, position, Math.min(node.usedBytes, position + length))) {
        try {
          buffer.set(readSource(p.src, p.at, p.size), offset + done);
        } catch {
          throw new FS.ErrnoError(29);  // EIO: a file changed or gone since it was dropped fails as a read does
        }
        done += p.size;
      }
      if (module.onRead) module.onRead(done);
      return done;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (!node.pieces) node.pieces = [];
      write(node, new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), position);
      node.timestamp = Date.now();
      return length;
    },
  };
}

// A file laid in as one piece of its source.
function placeFile(FS, at, src, size) {
  FS.writeFile(at, new Uint8Array(0));
  const node = FS.lookupPath(at).node;
  node.pieces = size > 0 ? [{src, at: 0, size}] : [];
  node.usedBytes = size;
}

// The file's bytes as parts for a Blob: slices of Blobs and views of chunks.
function fileParts(FS, at) {
  const node = FS.lookupPath(at).node;
  return (node.pieces || []).map((p) => (p.src.blob ? p.src.blob.slice(p.at, p.at + p.size) : readSource(p.src, p.at, p.size)));
}

if (typeof module !== 'undefined') module.exports = {installPieceFiles, placeFile, fileParts};
