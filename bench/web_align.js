// The page's -align -mod under Node, as bench/web_run times it: every model and archive of <folder> laid out as the
// page lays out a drop (each file read by ranges from where it lies), aligned file by file on the one thread the
// page's worker has. Prints the seconds of the alignment (the module's start not among them), the bytes dropped,
// and the most memory the WebAssembly instance and the process held; the aligned files are left in memory.
//   node --no-experimental-fetch web_align.js <site> <folder>
'use strict';

const fs = require('fs');
const path = require('path');

const [site, folder] = process.argv.slice(2).map((a) => path.resolve(a));
const createBrickfitter = require(path.join(site, 'brickfitter.js'));
const {ModSession} = require(path.join(site, 'mod_session.js'));

function filesUnder(top, below = '') {
  return fs.readdirSync(path.join(top, below), {withFileTypes: true}).flatMap((e) => {
    const place = below ? `${below}/${e.name}` : e.name;
    return e.isDirectory() ? filesUnder(top, place) : [place];
  });
}

(async () => {
  const module = await createBrickfitter({print: () => {}, printErr: () => {}});
  const session = new ModSession(module);
  let bytes = 0, rss = 0;
  const files = filesUnder(folder).map((p) => {
    const size = fs.statSync(path.join(folder, p)).size;
    bytes += size;
    return session.add(p, {fd: fs.openSync(path.join(folder, p), 'r'), nodeFs: fs}, size);
  });
  const started = process.hrtime.bigint();
  let status = 0;
  for (const file of files.filter((f) => f.kind !== 0)) {
    status = Math.max(status, session.align(file, 1700000000).status);
    rss = Math.max(rss, process.memoryUsage.rss());
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(`${seconds.toFixed(3)} ${bytes} ${module.HEAPU8.length} ${rss} ${status}`);
})();
