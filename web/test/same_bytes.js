// The WebAssembly build under Node against the Linux build: for every drop, -align -mod gives the same lines, the
// same status and, file by file, the same bytes; every file it replaced differs from the one dropped, and every
// other is kept as it was. Run as: node --no-experimental-fetch same_bytes.js <site> <linux tool> <make_web_inputs>
// <corpus>.
'use strict';

const assert = require('assert/strict');
const fs = require('fs');
const path = require('path');
const drops = require('./drops.js');

const [site, tool, makeInputs, corpus] = process.argv.slice(2).map((a) => path.resolve(a));
if (!fs.existsSync(path.join(site, 'brickfitter.wasm')) || !fs.existsSync(tool) || !fs.existsSync(makeInputs)) {
  console.log('the web build, the Linux tool or the input maker is missing: skipped');
  process.exit(77);
}
const createBrickfitter = require(path.resolve(site, 'brickfitter.js'));
const {ModSession} = require(path.resolve(site, 'mod_session.js'));

// The drop laid into a fresh instance as the page lays it, each file read from its place on disk as the page
// reads a dropped File, by ranges; then checked and aligned file by file, as the page does.
async function runPage(drop, dropped) {
  const session = new ModSession(await createBrickfitter({print: () => {}, printErr: () => {}}));
  const top = path.join(drop.folder, 'mod');
  const files = dropped.map((f) => session.add(f.path, {fd: fs.openSync(path.join(top, f.path), 'r'), nodeFs: fs}, f.bytes.length));
  const page = {status: 0, lines: '', rows: [], out: new Map()};
  for (const file of files.filter((f) => f.kind !== 0)) {
    page.rows.push(...session.rows(file));
    const run = session.align(file, drops.stamp);
    page.status = Math.max(page.status, run.status);
    page.lines += run.lines;
    if (run.replaced) page.out.set(file.path, Buffer.concat(session.parts(file)));
  }
  return page;
}

async function compare(drop) {
  const dropped = drops.readDrop(drop);
  const page = await runPage(drop, dropped);
  const native = drops.alignNatively(tool, drop);

  assert.equal(page.status, native.status, `${drop.name}: status`);
  assert.deepEqual(drops.sortedLines(page.lines), drops.sortedLines(native.lines), `${drop.name}: lines`);
  for (const file of dropped) {
    const out = native.files.get(file.path);
    const mine = page.out.get(file.path) ?? file.bytes;
    assert.ok(mine.equals(out), `${drop.name}: ${file.path} differs from the Linux build's`);
    assert.equal(page.out.has(file.path), !out.equals(file.bytes), `${drop.name}: ${file.path} replaced or kept`);
  }
  assert.ok(page.out.size > 0, `${drop.name}: nothing was aligned`);
  assert.ok(page.rows.some((r) => r.verdict === 'would align'), `${drop.name}: the table names nothing to align`);
  console.log(`${drop.name}: ${dropped.length} files, ${page.out.size} replaced, ${page.rows.length} models, same bytes`);
  return page.rows;
}

(async () => {
  const {scratch, drops: all} = drops.makeDrops(corpus, makeInputs);
  try {
    for (const drop of all) {
      const rows = await compare(drop);
      if (drop.name !== 'generated') continue;
      // Damage is named with the tool's own line, and a member past the end damages its archive's row alone.
      const verdict = (name) => rows.find((r) => r.name === name)?.verdict;
      assert.equal(verdict('damaged/cut.pof'), 'damaged');
      assert.equal(verdict('damaged/empty.pof'), 'damaged');
      assert.equal(verdict('damaged/past_end.vp:data/models/cut.pof'), 'damaged');
      assert.equal(verdict('damaged/past_end.vp:data/models/fine.pof'), 'would align');
      assert.match(rows.find((r) => r.name === 'damaged/unsigned.vp').line, /^CANT OPEN FILE: mod\/damaged\/unsigned.vp/);
      assert.equal(verdict('packed/cruiser.pof.lz41'), 'would align');
    }
    // A dropped file that can no longer be read is unreadable with the system's reason, and nothing is written
    // for it; the instance goes on with the next file.
    const session = new ModSession(await createBrickfitter({print: () => {}, printErr: () => {}}));
    const gone = session.add('gone.pof', {fd: -1, nodeFs: fs}, 4096);
    const [row] = session.rows(gone);
    assert.equal(row.verdict, 'unreadable');
    assert.match(row.line, /^CANT OPEN FILE: mod\/gone.pof\nbrickfitter: mod\/gone.pof: I\/O error\n$/);
    assert.equal(session.align(gone, drops.stamp).replaced, false);
    const probe = fs.readFileSync(path.join(all[all.length - 1].folder, 'mod', 'ships', 'tiny', 'probe.pof'));
    assert.equal(session.align(session.add('probe.pof', {bytes: probe}, probe.length), drops.stamp).replaced, true);
  } finally {
    fs.rmSync(scratch, {recursive: true, force: true});
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
