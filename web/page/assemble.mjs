// Assembles Ruskelt-Studio.html: one file holding the page, its styles and
// scripts, the WebAssembly module (inlined in the module's
// JS) and the AudioWorklet's script as a data: URL (a blob: URL is refused
// from a file:// page). Nothing is loaded from anywhere at run time.
//
//   node assemble.mjs --module ruskelt-web.js --out Ruskelt-Studio.html
//        --drives DIR --version V [--max-bytes N]
import { readFileSync, writeFileSync, readdirSync, renameSync } from 'node:fs';
import { dirname, join, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i < process.argv.length; i += 2) {
  const k = process.argv[i];
  if (!k.startsWith('--') || i + 1 >= process.argv.length) {
    console.error(`assemble.mjs: bad argument ${k}`);
    process.exit(2);
  }
  args[k.slice(2)] = process.argv[i + 1];
}
for (const k of ['module', 'out', 'drives', 'version']) {
  if (!args[k]) {
    console.error(`assemble.mjs: --${k} is required`);
    process.exit(2);
  }
}
const maxBytes = Number(args['max-bytes'] || 3 * 1024 * 1024);
const read = (p) => readFileSync(p, 'utf8');

// Inside a <script> element only "</script" ends it early; JS reads "<\/script" the same.
const script = (js) => js.replace(/<\/(script)/gi, '<\\/$1');
const style = (css) => css.replace(/<\/(style)/gi, '<\\/$1');

const drives = {};
for (const name of readdirSync(args.drives).filter((n) => n.endsWith('.toml')).sort()) {
  drives[name] = read(join(args.drives, name));
}
// The worklet evaluates the module's text again, but gets the WebAssembly
// from the page, and makes no pack check: its copies of the inlined
// WebAssembly (the core's, ebur128's) are left out, or the file would hold
// them twice.
const moduleText = read(args.module);
const inlinedWasm = /\b(Ruskelt\w*WasmBase64) = "[A-Za-z0-9+/=]+"/g;
const names = [...moduleText.matchAll(inlinedWasm)].map((m) => m[1]);
if (names.filter((n) => n === 'RuskeltCoreWasmBase64').length !== 1) {
  throw new Error(`${args.module}: expected one RuskeltCoreWasmBase64, found ${names.join(', ') || 'none'}`);
}
const worklet = [moduleText.replace(inlinedWasm, '$1 = ""'), read(join(here, 'worklet.js'))].join('\n');
const data = {
  version: args.version,
  drives,
  workletBase64: Buffer.from(worklet, 'utf8').toString('base64'),
};

const parts = {
  STUDIO_CSS: style(read(join(here, 'studio.css'))),
  MODULE_JS: script(moduleText),
  DATA_JS: script('window.RuskeltStudioData = ' + JSON.stringify(data) + ';'),
  STUDIO_JS: script(['pack.js', 'charts.js', 'studio.js', 'txd.js'].map((f) => read(join(here, f))).join('\n')),
};
let html = read(join(here, 'studio.html'));
for (const [k, v] of Object.entries(parts)) {
  const mark = `/*@${k}@*/`;
  if (!html.includes(mark)) throw new Error(`studio.html has no ${mark}`);
  html = html.split(mark).join(v);
}
const size = Buffer.byteLength(html, 'utf8');
if (size > maxBytes) {
  console.error(`assemble.mjs: ${basename(args.out)} would be ${size} bytes, over the limit of ${maxBytes}`);
  process.exit(1);
}
writeFileSync(args.out + '.tmp', html);
renameSync(args.out + '.tmp', args.out);
console.log(`${args.out}: ${size} bytes`);
