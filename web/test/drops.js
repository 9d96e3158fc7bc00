// The drops the page's tests hand to both builds: the corpus's folders of models and archives, and the generated
// drop, each copied to a fresh folder (the corpus stays where it is), and what -align -mod of the Linux build makes
// of it there.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync, spawnSync} = require('child_process');

const stamp = 1700000000;  // the members' time in both builds

// Every file under `top`, by its path below it with '/' between folders, sorted.
function filesUnder(top, below = '') {
  const out = [];
  for (const entry of fs.readdirSync(path.join(top, below), {withFileTypes: true})) {
    const place = below ? `${below}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...filesUnder(top, place));
    else out.push(place);
  }
  return out.sort();
}

// The drops: {name, folder} with the files under folder/mod, as the page lays them out.
function makeDrops(corpus, makeInputs) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bf-web-'));
  const drops = [];
  if (fs.existsSync(corpus)) {
    const folder = path.join(scratch, 'corpus');
    for (const part of ['pof', 'vp']) fs.cpSync(path.join(corpus, part), path.join(folder, 'mod', part), {recursive: true});
    for (const file of filesUnder(folder)) fs.chmodSync(path.join(folder, file), 0o644);
    drops.push({name: 'corpus', folder});
  }
  const generated = path.join(scratch, 'generated');
  execFileSync(makeInputs, [path.join(generated, 'mod')]);
  drops.push({name: 'generated', folder: generated});
  return {scratch, drops};
}

// The files of the drop before it is aligned, by path under mod/.
function readDrop(drop) {
  const top = path.join(drop.folder, 'mod');
  return filesUnder(top).map((p) => ({path: p, bytes: fs.readFileSync(path.join(top, p))}));
}

// -align -mod mod in a copy of the drop: {status, lines, errors, files: Map(path -> bytes)}.
function alignNatively(tool, drop) {
  const copy = `${drop.folder}-native`;
  fs.cpSync(drop.folder, copy, {recursive: true});
  const run = spawnSync(tool, ['-align', '-mod', 'mod'], {cwd: copy, env: {...process.env, SOURCE_DATE_EPOCH: `${stamp}`}});
  const top = path.join(copy, 'mod');
  const files = new Map(filesUnder(top).map((p) => [p, fs.readFileSync(path.join(top, p))]));
  return {status: run.status, lines: run.stdout.toString(), errors: run.stderr.toString(), files};
}

function sortedLines(text) { return text.split('\n').filter((l) => l).sort(); }

module.exports = {stamp, makeDrops, readDrop, alignNatively, sortedLines};
