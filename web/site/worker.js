// The page's worker: the tool's WebAssembly build and the drop laid out in its file system. Every dropped file is
// read by ranges of its File when the tool reads it; what the tool writes comes back as a Blob of pieces.
'use strict';

importScripts('brickfitter.js', 'piece_files.js', 'mod_session.js', 'zip.js');

let session = null;
const ready = createBrickfitter({print: () => {}, printErr: () => {}});
const byPath = new Map();  // path -> the session's file: {path, kind, size}, and `replaced` once aligned

function post(message) { self.postMessage(message); }

// Runs `step` over each file in turn, with progress by the bytes the tool reads of it: a check reads a file about
// once, an alignment about twice (its check, then the repack or the pass), so a long archive moves the bar too.
function eachWithProgress(files, reads, step) {
  const total = files.reduce((n, f) => n + f.size, 0);
  let done = 0, read = 0, told = 0, current = null;
  session.module.onRead = (n) => {
    read += n;
    const now = done + Math.min(read / reads, current.size);
    if (now - told < 16 << 20) return;
    told = now;
    post({type: 'progress', done: now, total});
  };
  for (const f of files) {
    current = f;
    read = 0;
    step(f);
    done += f.size;
    told = done;
    post({type: 'progress', done, total});
  }
  session.module.onRead = null;
  return total;
}

// The files of a drop: [{path, file}]. Each is listed, then each model and archive checked in turn.
async function drop(files) {
  session = new ModSession(await ready);
  byPath.clear();
  const total = files.reduce((n, f) => n + f.file.size, 0);
  for (const {path, file} of files) byPath.set(path, session.add(path, {blob: file}, file.size));
  post({type: 'listed', files: [...byPath.values()].map(({path, kind, size}) => ({path, kind, size}))});
  const started = performance.now();
  eachWithProgress([...byPath.values()].filter((f) => f.kind !== 0), 1,
                   (f) => post({type: 'rows', path: f.path, rows: session.rows(f)}));
  post({type: 'checked', seconds: (performance.now() - started) / 1000, bytes: total});
}

// -align -mod of every model and archive, file by file, members stamped `stamp`; each replaced file comes back as
// a Blob, and its rows as they are now.
async function align(stamp) {
  const started = performance.now();
  const total = eachWithProgress([...byPath.values()].filter((f) => f.kind !== 0), 2, (f) => {
    const run = session.align(f, stamp);
    f.replaced = run.replaced;
    const blob = run.replaced ? new Blob(session.parts(f)) : null;
    post({type: 'aligned', path: f.path, lines: run.lines, blob, rows: session.rows(f)});
  });
  post({type: 'done', seconds: (performance.now() - started) / 1000, bytes: total});
}

// The replaced files under the folder `top` as one .zip, their paths below it.
function zip(top, stamp) {
  const files = [...byPath.values()]
      .filter((f) => f.replaced && f.path.startsWith(`${top}/`))
      .map((f) => ({name: f.path, parts: session.parts(f)}));
  post({type: 'zip', top, blob: zipBlob(files, new Date(stamp * 1000))});
}

self.onmessage = async ({data}) => {
  try {
    if (data.type === 'drop') await drop(data.files);
    else if (data.type === 'align') await align(data.stamp);
    else if (data.type === 'zip') zip(data.top, data.stamp);
  } catch (e) {
    post({type: 'failed', reason: String(e && e.message || e)});
  }
};
