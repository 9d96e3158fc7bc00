// The page: takes a drop or a pick of files and folders, hands them to the worker, shows each model's row as it is
// checked and then aligned, and offers what the alignment replaced: a file under its own name, a folder as one
// .zip of its tree. A test may fix the members' time with ?stamp=<seconds>.
'use strict';

const worker = new Worker('worker.js');
const $ = (id) => document.getElementById(id);
const rowsByName = new Map();  // model name -> its <tr>
let dropped = [];              // [{path, kind, size}]
let replaced = new Map();      // path -> Blob
let stamp = 0;

function fixedStamp() {
  const asked = new URLSearchParams(location.search).get('stamp');
  return asked !== null && /^[0-9]+$/.test(asked) ? Number(asked) : null;
}

function setPhase(text) { $('phase').textContent = text; }

function progress(done, total) {
  const bar = $('progress');
  bar.hidden = false;
  bar.max = Math.max(total, 1);
  bar.value = done;
}

function cell(tr, text, className) {
  const td = tr.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

const shown = (line) => line.trim().replace(/(^|\s)mod\//g, '$1');
const versionText = (v) => (v < 0 ? '' : String(v));

// A row as the check first finds it; its "out" cells come with the alignment.
function addRow(row) {
  const tr = $('models').tBodies[0].insertRow();
  tr.className = row.verdict.replace(' ', '-');
  tr.dataset.name = row.name;
  cell(tr, row.name);
  cell(tr, row.verdict, 'verdict');
  cell(tr, versionText(row.version), 'number version-in');
  cell(tr, '', 'number version-out');
  cell(tr, row.size.toLocaleString('en'), 'number bytes-in');
  cell(tr, '', 'number bytes-out');
  cell(tr, row.verdict === 'passes' || row.verdict === 'would align' ? '' : shown(row.line), 'reason');
  rowsByName.set(row.name, {tr, before: row});
  $('models').hidden = false;
}

function settleRow(row, fileReplaced, lines) {
  const held = rowsByName.get(row.name);
  if (!held) return;
  const changed = fileReplaced && held.before.verdict === 'would align' && row.verdict === 'passes';
  held.tr.querySelector('.version-out').textContent = versionText(changed ? row.version : held.before.version);
  held.tr.querySelector('.bytes-out').textContent = (changed ? row.size : held.before.size).toLocaleString('en');
  if (changed) held.tr.querySelector('.verdict').textContent = 'aligned';
  else if (held.before.verdict === 'would align')
    held.tr.querySelector('.reason').textContent = `left as it is${lines.trim() ? `: ${shown(lines)}` : ''}`;
}

function offer(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name.slice(name.lastIndexOf('/') + 1);
  a.textContent = `${name} (${blob.size.toLocaleString('en')} bytes)`;
  const li = document.createElement('li');
  li.append(a);
  $('download-list').append(li);
  $('downloads').hidden = false;
}

// Files dropped loose come back one by one; those under a dropped folder as the folder's .zip.
function offerDownloads() {
  const folders = new Set();
  for (const [path, blob] of replaced) {
    const slash = path.indexOf('/');
    if (slash < 0) offer(path, blob);
    else folders.add(path.slice(0, slash));
  }
  for (const top of folders) worker.postMessage({type: 'zip', top, stamp});
}

worker.onmessage = ({data}) => {
  switch (data.type) {
    case 'listed':
      dropped = data.files;
      for (const f of dropped.filter((d) => d.kind === 0)) {
        const li = document.createElement('li');
        li.textContent = f.path;
        $('passed-list').append(li);
        $('passed').hidden = false;
      }
      setPhase('Checking…');
      break;
    case 'rows':
      data.rows.forEach(addRow);
      break;
    case 'progress':
      progress(data.done, data.total);
      break;
    case 'checked':
      setPhase(`Checked ${rowsByName.size} models.`);
      document.body.dataset.state = 'checked';
      $('align').disabled = ![...rowsByName.values()].some((r) => r.before.verdict === 'would align');
      break;
    case 'aligned':
      if (data.blob) replaced.set(data.path, data.blob);
      for (const row of data.rows) settleRow(row, Boolean(data.blob), data.lines);
      break;
    case 'done': {
      const mb = data.bytes / 1e6;
      setPhase(`Aligned: ${replaced.size} files changed.`);
      document.body.dataset.offers = String([...replaced.keys()].filter((p) => !p.includes('/')).length +
                                            new Set([...replaced.keys()].filter((p) => p.includes('/')).map((p) => p.split('/')[0])).size);
      $('throughput').textContent = `${mb.toFixed(1)} MB in ${data.seconds.toFixed(2)} s (${(mb / Math.max(data.seconds, 1e-3)).toFixed(1)} MB/s)`;
      offerDownloads();
      document.body.dataset.state = 'done';
      break;
    }
    case 'zip':
      offer(`${data.top}.zip`, data.blob);
      break;
    case 'failed':
      setPhase(`Stopped: ${data.reason}`);
      document.body.dataset.state = 'failed';
      break;
  }
};

function start(files) {
  if (files.length === 0) return;
  rowsByName.clear();
  replaced = new Map();
  $('models').tBodies[0].replaceChildren();
  $('download-list').replaceChildren();
  $('passed-list').replaceChildren();
  for (const id of ['downloads', 'passed', 'models']) $(id).hidden = true;
  $('align').disabled = true;
  $('throughput').textContent = '';
  document.body.dataset.state = 'checking';
  setPhase('Reading…');
  worker.postMessage({type: 'drop', files: files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))});
}

// A dropped folder's files, every level down, by their paths in the drop.
async function entryFiles(entry, below) {
  const path = below ? `${below}/${entry.name}` : entry.name;
  if (entry.isFile) return [{path, file: await new Promise((ok, fail) => entry.file(ok, fail))}];
  const reader = entry.createReader();
  const out = [];
  for (;;) {
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) return out;
    for (const child of batch) out.push(...(await entryFiles(child, path)));
  }
}

const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  // Items are read before any wait: the drop's data is gone once its handler yields. An item with no entry (a
  // drop made by a script) is taken as the file it holds.
  const items = [...e.dataTransfer.items].filter((item) => item.kind === 'file')
      .map((item) => ({entry: item.webkitGetAsEntry(), file: item.getAsFile()}));
  const files = [];
  for (const {entry, file} of items) files.push(...(entry ? await entryFiles(entry, '') : [{path: file.name, file}]));
  start(files);
});
for (const id of ['pick-files', 'pick-folder']) {
  $(id).addEventListener('change', (e) => {
    start([...e.target.files].map((file) => ({path: file.webkitRelativePath || file.name, file})));
    e.target.value = '';
  });
}
$('align').addEventListener('click', () => {
  $('align').disabled = true;
  stamp = fixedStamp() ?? Math.floor(Date.now() / 1000);
  document.body.dataset.state = 'aligning';
  setPhase('Aligning…');
  worker.postMessage({type: 'align', stamp});
});
