// The built page in headless Chromium: the corpus's files picked loose and the generated drop picked as a folder
// through the page's own inputs, the table read, everything the page offers downloaded and compared with the Linux
// build's -align -mod, byte for byte; the page asks for nothing but its own files. Run as: node browser.js <site>
// <linux tool> <make_web_inputs> <corpus> [screenshot.png].
'use strict';

const assert = require('assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const drops = require('./drops.js');

const [site, tool, makeInputs, corpus] = process.argv.slice(2, 6).map((a) => path.resolve(a));
const screenshot = process.argv[6];
const chromium = '/usr/bin/chromium';
if (![path.join(site, 'brickfitter.wasm'), tool, makeInputs, chromium].every(fs.existsSync)) {
  console.log('the web build, the Linux tool, the input maker or chromium is missing: skipped');
  process.exit(77);
}
let driver;
try {
  driver = require('playwright-core').chromium;
} catch {
  console.log('the browser driver is not installed (npm ci --prefix web/test): skipped');
  process.exit(77);
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
const siteFiles = new Set(fs.readdirSync(site));

// Serves the site's own files alone.
function serve() {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1) || 'index.html';
    if (!siteFiles.has(name)) return res.writeHead(404).end();
    res.writeHead(200, {'Content-Type': types[path.extname(name)] || 'application/octet-stream'});
    res.end(fs.readFileSync(path.join(site, name)));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// The entries of a stored .zip: Map(name -> bytes).
function unzip(bytes) {
  const entries = new Map();
  for (let at = 0; bytes.readUInt32LE(at) === 0x04034b50;) {
    const size = bytes.readUInt32LE(at + 18), nameLength = bytes.readUInt16LE(at + 26), extra = bytes.readUInt16LE(at + 28);
    const name = bytes.subarray(at + 30, at + 30 + nameLength).toString();
    const start = at + 30 + nameLength + extra;
    entries.set(name, bytes.subarray(start, start + size));
    at = start + size;
  }
  return entries;
}

async function tableRows(page) {
  return page.$$eval('#models tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

// Picks the files into the input, checks them, aligns them; what the page offers, Map(name -> bytes), and the table.
async function pickAndAlign(page, input, files) {
  await page.setInputFiles(input, files);
  await page.waitForSelector('body[data-state="checked"], body[data-state="failed"]', {timeout: 120000});
  assert.equal(await page.getAttribute('body', 'data-state'), 'checked', await page.textContent('#phase'));
  const checked = await tableRows(page);
  await page.click('#align');
  await page.waitForSelector('body[data-state="done"], body[data-state="failed"]', {timeout: 300000});
  assert.equal(await page.getAttribute('body', 'data-state'), 'done', await page.textContent('#phase'));
  const offers = Number(await page.getAttribute('body', 'data-offers'));
  await page.waitForFunction((n) => document.querySelectorAll('#download-list a').length === n, offers);
  const got = new Map();
  for (const link of await page.$$('#download-list a')) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    // Chromium holds back a page's downloads that follow one another too closely (after about ten).
    await page.waitForTimeout(300);
    got.set(download.suggestedFilename(), fs.readFileSync(await download.path()));
  }
  return {checked, table: await tableRows(page), got};
}

(async () => {
  const {scratch, drops: all} = drops.makeDrops(corpus, makeInputs);
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await driver.launch({executablePath: chromium, args: ['--no-sandbox']});
  const requests = [];
  try {
    const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}});
    context.on('request', (r) => requests.push(r.url()));
    const page = await context.newPage();
    const failures = [];
    page.on('pageerror', (e) => failures.push(e.message));
    await page.goto(`${origin}/index.html?stamp=${drops.stamp}`);

    for (const drop of all) {
      const native = drops.alignNatively(tool, drop);
      const dropped = drops.readDrop(drop);
      const changed = dropped.filter((f) => !native.files.get(f.path).equals(f.bytes)).map((f) => f.path);
      const top = path.join(drop.folder, 'mod');
      if (drop.name === 'corpus') {
        // Loose files: each changed one comes back under its own name.
        const loose = dropped.filter((f) => f.path.startsWith('pof/'));
        const run = await pickAndAlign(page, '#pick-files', loose.map((f) => path.join(top, f.path)));
        const expected = changed.filter((p) => p.startsWith('pof/'));
        assert.deepEqual([...run.got.keys()].sort(), expected.map((p) => p.slice(4)).sort(), 'corpus: the files offered');
        for (const p of expected) assert.ok(run.got.get(p.slice(4)).equals(native.files.get(p)), `corpus: ${p}`);
        assert.equal(run.table.length, loose.length - 1, 'corpus: one row per model');  // SOURCES.md is passed over
        assert.ok(run.table.every((r) => r[1] === 'aligned' || r[1] === 'passes'), 'corpus: every model aligned or passing');
        console.log(`corpus: ${run.got.size} files offered, same bytes`);
      } else {
        // A folder: it comes back as one .zip of its tree.
        const run = await pickAndAlign(page, '#pick-folder', top);
        assert.deepEqual([...run.got.keys()], ['mod.zip'], 'generated: the folder comes back as one zip');
        const entries = unzip(run.got.get('mod.zip'));
        assert.deepEqual([...entries.keys()].sort(), changed.map((p) => `mod/${p}`).sort(), 'generated: the zip holds what changed');
        for (const p of changed) assert.ok(entries.get(`mod/${p}`).equals(native.files.get(p)), `generated: ${p}`);
        const reason = (name) => run.table.find((r) => r[0] === name)?.[6];
        assert.match(reason('mod/damaged/cut.pof'), /^\S/, 'generated: a damaged model says why');
        assert.match(reason('mod/damaged/unsigned.vp'), /^CANT OPEN FILE: mod\/damaged\/unsigned.vp/);
        assert.deepEqual(await page.$$eval('#passed-list li', (lis) => lis.map((li) => li.textContent)), ['mod/notes.txt']);
        assert.match(await page.textContent('#throughput'), /MB\/s/);
        if (screenshot) await page.screenshot({path: screenshot, fullPage: false});
        console.log(`generated: ${entries.size} files in the zip, same bytes`);
      }
    }
    // Files dropped on the drop zone take the same road as those picked.
    // Two of the generated drop's files, so that the drop is tried whether the corpus is there or not.
    const generated = all.find((d) => d.name === 'generated').folder;
    const two = ['ships/tiny/probe.pof', 'damaged/cut.pof'].map(
        (p) => ({name: path.basename(p), bytes: [...fs.readFileSync(path.join(generated, 'mod', p))]}));
    await page.evaluate((files) => {
      const data = new DataTransfer();
      for (const f of files) data.items.add(new File([new Uint8Array(f.bytes)], f.name));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
    }, two);
    await page.waitForSelector('body[data-state="checked"]');
    assert.deepEqual((await tableRows(page)).map((r) => r[0]).sort(), ['cut.pof', 'probe.pof'], 'the files dropped');
    assert.deepEqual(failures, [], 'errors on the page');
    const foreign = requests.filter((u) => !u.startsWith('blob:') && !siteFiles.has(new URL(u).pathname.slice(1)) ||
                                           (!u.startsWith('blob:') && !u.startsWith(origin)));
    assert.deepEqual(foreign, [], 'requests beyond the site');
    console.log(`network: ${requests.length} requests, all to the site's own files or blobs`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
