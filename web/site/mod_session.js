// One drop as the tool sees it: the files are laid out under mod/ in the WebAssembly file system with their
// folders, as files of pieces (piece_files.js), each checked and then aligned by -align -mod itself, and checked
// again; what the alignment replaced is handed back. Loaded by the worker (importScripts) and by the Node tests
// (require).
'use strict';

const modRoot = 'mod';
const pieces = typeof module !== 'undefined' ? require('./piece_files.js') : self;

class ModSession {
  constructor(module) {
    this.module = module;
    this.fs = module.FS;
    if (!module.pieceFiles) pieces.installPieceFiles(module);
    module.pieceFiles = true;
    this.fs.chdir('/');
    if (this.fs.analyzePath(modRoot).exists) this.remove(modRoot);  // the drop before
    this.fs.mkdir(modRoot);
    this.files = [];  // [{path, kind, size}] in the order they were added
  }

  remove(at) {
    if (!this.fs.isDir(this.fs.stat(at).mode)) return this.fs.unlink(at);
    for (const name of this.fs.readdir(at)) if (name !== '.' && name !== '..') this.remove(`${at}/${name}`);
    this.fs.rmdir(at);
  }

  // 1 model, 2 archive, 0 passed over: the mod forms' own name rules.
  kind(path) { return this.module.ccall('bf_mod_name_kind', 'number', ['string'], [path.slice(path.lastIndexOf('/') + 1)]); }

  // `path` is the file's place in the drop, folders joined by '/'; `src` its bytes as {blob}, {fd, nodeFs} or
  // {bytes}, `size` long. A file the mod forms pass over is listed and not laid out.
  add(path, src, size) {
    const file = {path, kind: this.kind(path), size};
    this.files.push(file);
    if (file.kind === 0) return file;
    const at = `${modRoot}/${path}`;
    this.fs.mkdirTree(at.slice(0, at.lastIndexOf('/')));
    pieces.placeFile(this.fs, at, src, size);
    return file;
  }

  // The table's rows of one file: [{name, verdict, version, size, line}], names without mod/.
  rows(file) {
    const rows = JSON.parse(this.module.ccall('bf_check_rows', 'string', ['string'], [`${modRoot}/${file.path}`]));
    for (const row of rows) row.name = row.name.slice(modRoot.length + 1);
    return rows;
  }

  // -align -mod of one file, its members stamped `stamp`: {status, lines, errors, replaced}, the lines of
  // standard output and error and whether the file was replaced.
  align(file, stamp) {
    const at = `${modRoot}/${file.path}`;
    const before = this.fs.stat(at).ino;
    const run = JSON.parse(this.module.ccall('bf_align_mod', 'string', ['string', 'number'], [at, stamp >>> 0]));
    run.replaced = this.fs.stat(at).ino !== before;
    return run;
  }

  // The file as it is now, as parts of a Blob.
  parts(file) { return pieces.fileParts(this.fs, `${modRoot}/${file.path}`); }
}

if (typeof module !== 'undefined') module.exports = {ModSession};
