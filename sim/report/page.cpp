/*
 * Writes a report page whose visible content is built in the browser: markup, style sheet, script
 * and data go into one stream, and the script turns the data into players, charts and tables. The
 * head comes first, then the embedded audio, and the data block last, because that one also writes
 * the script and closes the document. The C++ and script sides meet through element ids and JSON
 * keys, so a rename on one side must be made on the other. Nothing is kept between calls, so the
 * order of calls and the state of the stream are the caller's to watch.
 */
#include "report/page.h"

namespace simreport {
namespace {

// Several rules here are half of an agreement with the script. The cursor starts at 56px, the
// script's LEFT, and is placed against the stack because the stack is positioned; without that it
// would be laid out against the page. Canvases fill the width by CSS, and the script reads that
// width back to size their pixels. The zero min-width on a run lets its grid column shrink below
// its content's natural width. The severity classes are composed as "sev-" plus the finding's
// severity, so a new severity needs a rule here to be coloured.
const char* const kStyle = R"CSS(
:root { --ink: #222; --muted: #666; --line: #ddd; --bg: #fafafa; }
* { box-sizing: border-box; }
body { font: 14px/1.4 system-ui, -apple-system, "Segoe UI", sans-serif; color: var(--ink); background: var(--bg);
       margin: 0; padding: 16px 24px 40px; }
h1 { font-size: 20px; margin: 0 0 2px; }
h2 { font-size: 16px; margin: 28px 0 8px; border-bottom: 1px solid var(--line); padding-bottom: 4px; }
h3 { font-size: 14px; margin: 12px 0 6px; }
.sub { color: var(--muted); margin-bottom: 8px; }
.runs { display: grid; gap: 20px; }
.runs.two { grid-template-columns: 1fr 1fr; }
@media (max-width: 1100px) { .runs.two { grid-template-columns: 1fr; } }
.run { background: #fff; border: 1px solid var(--line); border-radius: 6px; padding: 10px 12px; min-width: 0; }
.run .label { font-weight: 600; margin-bottom: 4px; word-break: break-all; }
audio { width: 100%; height: 36px; margin: 4px 0 8px; }
.stack { position: relative; cursor: crosshair; }
.stack canvas { display: block; width: 100%; }
.cursor { position: absolute; top: 0; bottom: 0; width: 0; border-left: 2px solid #e4572e; pointer-events: none;
          left: 56px; }
table { border-collapse: collapse; margin: 4px 0 8px; font-variant-numeric: tabular-nums; }
th, td { text-align: left; padding: 3px 10px 3px 0; border-bottom: 1px solid #eee; vertical-align: top; }
th { color: var(--muted); font-weight: 600; }
td.num { text-align: right; }
.tables { display: grid; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); gap: 8px 24px; }
.sev-error { color: #b00020; font-weight: 600; }
.sev-warning { color: #a65e00; font-weight: 600; }
.sev-info { color: #356; }
.ok { color: #2a7d2a; }
.warn { color: #a65e00; }
details pre { max-height: 360px; overflow: auto; background: #fff; border: 1px solid var(--line); padding: 8px;
              font-size: 12px; }
.note { color: var(--muted); font-size: 12px; }
.ab { margin: 0 0 10px; }
.ab button { font: inherit; padding: 4px 12px; border: 1px solid #bbb; border-radius: 4px; background: #fff; cursor: pointer; }
)CSS";

// Charts share one mapping from time to x, and clicks invert it. On a canvas 868 pixels wide the
// plot is 868 - 56 - 12 = 800; with a 20 s duration, 5 s lies at 56 + 200 = 256, and a click at
// 256 seeks to 5 s. The duration is at least 0.001 so that the division holds for an empty run. A
// chart knows its width only once drawn, so redraw draws the charts before placing the cursors.
// Spectrogram cells are read as c * rows + r, and rows are flipped so that row 0, the lowest
// frequency, ends at the bottom.
const char* const kScript = R"JS(
'use strict';
const DATA = JSON.parse(document.getElementById('report-data').textContent);
const LEFT = 56, RIGHT = 12;
const COLORS = { speed: '#1f77b4', gear: '#aaaaaa', engine: '#2ca02c', idle: '#8c564b', volume: '#9467bd',
                 wind: '#17becf', throttle: '#333333', shiftup: '#2ca02c', shiftdn: '#ff7f0e', backfire: '#d62728',
                 pause: 'rgba(0,0,0,0.09)', menu: 'rgba(60,120,200,0.13)' };
const STEM_COLORS = ['#8c564b', '#2ca02c', '#17becf', '#d62728', '#999999'];
const FPS_COLORS = ['#1f77b4', '#e4572e', '#2ca02c', '#9467bd'];

function el(tag, attrs, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v; else if (k === 'text') e.textContent = v; else e.setAttribute(k, v);
  }
  for (const k of kids) if (k) e.append(k);
  return e;
}
function fmt(v, d) { return v === null || v === undefined ? '–' : Number(v).toFixed(d); }
function niceStep(span, count) {
  const raw = span / Math.max(count, 1), p = Math.pow(10, Math.floor(Math.log10(Math.max(raw, 1e-9))));
  for (const m of [1, 2, 5, 10]) if (raw <= m * p) return m * p;
  return 10 * p;
}
function decodeBase64(text) {
  const bin = atob(text.trim()), bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// A chart: a canvas on the stack's time axis, redrawn at the canvas's size.
class Chart {
  constructor(stack, height, title, duration, draw) {
    this.canvas = el('canvas', { class: 'chart', 'data-title': title });
    this.canvas.style.height = height + 'px';
    this.height = height; this.title = title; this.duration = duration; this.drawBody = draw;
    stack.append(this.canvas);
  }
  x(t) { return LEFT + (this.w - LEFT - RIGHT) * Math.min(Math.max(t / this.duration, 0), 1); }
  draw() {
    const dpr = window.devicePixelRatio || 1, w = this.canvas.clientWidth;
    this.w = w;
    this.canvas.width = Math.round(w * dpr); this.canvas.height = Math.round(this.height * dpr);
    const g = this.canvas.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, this.height);
    this.top = 16; this.bottom = this.height - 14;
    g.fillStyle = '#fff'; g.fillRect(LEFT, this.top, w - LEFT - RIGHT, this.bottom - this.top);
    this.drawBody(g, this);
    g.strokeStyle = '#ccc'; g.lineWidth = 1; g.strokeRect(LEFT + 0.5, this.top + 0.5, w - LEFT - RIGHT - 1, this.bottom - this.top - 1);
    g.fillStyle = '#333'; g.font = '600 12px system-ui, sans-serif'; g.textBaseline = 'top';
    g.fillText(this.title, LEFT, 1);
    // Time ticks.
    g.font = '10px system-ui, sans-serif'; g.fillStyle = '#777'; g.textBaseline = 'top';
    const step = niceStep(this.duration, Math.max(2, Math.floor((w - LEFT) / 70)));
    for (let t = 0; t <= this.duration + 1e-9; t += step) {
      const x = this.x(t);
      g.strokeStyle = 'rgba(0,0,0,0.06)'; g.beginPath(); g.moveTo(x + 0.5, this.top); g.lineTo(x + 0.5, this.bottom); g.stroke();
      g.fillText(t.toFixed(step < 1 ? 1 : 0) + ' s', x - 6, this.bottom + 2);
    }
  }
  y(v, lo, hi) { return this.bottom - (this.bottom - this.top) * (Math.min(Math.max(v, lo), hi) - lo) / (hi - lo); }
  yAxis(g, lo, hi, unit, count, right) {
    g.font = '10px system-ui, sans-serif'; g.fillStyle = '#777'; g.textBaseline = 'middle';
    const step = niceStep(hi - lo, count || 3);
    for (let v = Math.ceil(lo / step) * step; v <= hi + 1e-9; v += step) {
      const y = this.y(v, lo, hi);
      g.strokeStyle = 'rgba(0,0,0,0.06)'; g.beginPath(); g.moveTo(LEFT, y + 0.5); g.lineTo(this.w - RIGHT, y + 0.5); g.stroke();
      const label = (Math.abs(step) < 1 ? v.toFixed(step < 0.1 ? 2 : 1) : v.toFixed(0)) + (unit || '');
      if (right) { g.textAlign = 'right'; g.fillText(label, this.w - RIGHT - 2, y); g.textAlign = 'left'; }
      else { g.textAlign = 'right'; g.fillText(label, LEFT - 4, y); g.textAlign = 'left'; }
    }
  }
  legend(g, items) {
    // Beside the title where both fit; else inside the chart's top right
    // corner, on white, so that neither covers the other in a narrow column.
    g.font = '600 12px system-ui, sans-serif';
    const titleEnd = LEFT + g.measureText(this.title).width + 12;
    g.font = '11px system-ui, sans-serif'; g.textBaseline = 'top'; g.textAlign = 'left';
    const width = items.reduce((sum, [name]) => sum + g.measureText(name).width + 18, 0);
    const inside = this.w - RIGHT - width < titleEnd;
    const y = inside ? this.top + 3 : 1;
    if (inside) {
      g.fillStyle = 'rgba(255,255,255,0.85)';
      g.fillRect(this.w - RIGHT - width - 4, this.top + 1, width + 2, 15);
    }
    let x = this.w - RIGHT;
    for (let i = items.length - 1; i >= 0; i--) {
      const [name, color] = items[i], tw = g.measureText(name).width;
      x -= tw + 18;
      g.fillStyle = color; g.fillRect(x, y + 4, 10, 3);
      g.fillStyle = '#444'; g.fillText(name, x + 13, y);
    }
  }
  spans(g, spans, color) {
    g.fillStyle = color;
    for (const [a, b] of spans) g.fillRect(this.x(a), this.top, Math.max(1, this.x(b) - this.x(a)), this.bottom - this.top);
  }
  line(g, t, v, lo, hi, color, opts) {
    opts = opts || {};
    g.strokeStyle = color; g.lineWidth = opts.width || 1.4; g.setLineDash(opts.dash || []);
    g.beginPath();
    let pen = false, lastY = 0;
    for (let i = 0; i < t.length; i++) {
      const v_ = v[i];
      if (v_ === null || v_ === undefined || (opts.keep && !opts.keep(i))) { pen = false; continue; }
      const x = this.x(t[i]), y = this.y(v_, lo, hi);
      if (!pen) { g.moveTo(x, y); pen = true; }
      else if (opts.step) { g.lineTo(x, lastY); g.lineTo(x, y); }
      else g.lineTo(x, y);
      lastY = y;
    }
    g.stroke(); g.setLineDash([]);
  }
}

// Pauses, menus, loop switches and one-shots on a telemetry chart.
function marks(g, c, tel, withShots) {
  c.spans(g, tel.pauses, COLORS.pause);
  c.spans(g, tel.menus, COLORS.menu);
  for (const s of tel.loopSwitches) {
    if (s.t <= 0) continue;
    const x = c.x(s.t);
    g.strokeStyle = s.to ? COLORS[s.to] || '#888' : '#888'; g.globalAlpha = 0.5; g.setLineDash([3, 3]);
    g.beginPath(); g.moveTo(x + 0.5, c.top); g.lineTo(x + 0.5, c.bottom); g.stroke();
    g.setLineDash([]); g.globalAlpha = 1;
  }
  if (!withShots) return;
  for (const e of tel.events) {
    const x = c.x(e.t), y = c.top + 6;
    g.fillStyle = COLORS[e.kind] || '#000';
    g.beginPath();
    if (e.kind === 'backfire') g.arc(x, y + 1, 3, 0, 2 * Math.PI);
    else if (e.kind === 'shiftup') { g.moveTo(x - 4, y + 4); g.lineTo(x + 4, y + 4); g.lineTo(x, y - 3); }
    else { g.moveTo(x - 4, y - 3); g.lineTo(x + 4, y - 3); g.lineTo(x, y + 4); }
    g.fill();
  }
}

const PALETTE = [[13, 8, 135], [126, 3, 168], [204, 71, 120], [248, 149, 64], [240, 249, 33]];
function paletteAt(v) {
  const p = v / 255 * (PALETTE.length - 1), i = Math.min(Math.floor(p), PALETTE.length - 2), f = p - i;
  return PALETTE[i].map((a, k) => Math.round(a + (PALETTE[i + 1][k] - a) * f));
}

function spectrogramImage(sgram) {
  const cells = decodeBase64(sgram.cells), img = new ImageData(Math.max(sgram.columns, 1), Math.max(sgram.rows, 1));
  const lut = []; for (let v = 0; v < 256; v++) lut.push(paletteAt(v));
  for (let c = 0; c < sgram.columns; c++) {
    for (let r = 0; r < sgram.rows; r++) {
      const [R, G, B] = lut[cells[c * sgram.rows + r]], o = ((sgram.rows - 1 - r) * sgram.columns + c) * 4;
      img.data[o] = R; img.data[o + 1] = G; img.data[o + 2] = B; img.data[o + 3] = 255;
    }
  }
  const off = document.createElement('canvas');
  off.width = img.width; off.height = img.height;
  off.getContext('2d').putImageData(img, 0, 0);
  return off;
}

// The charts of one run, in a stack that the run's player drives.
function runCharts(stack, run, duration) {
  const tel = run.telemetry, charts = [];
  const add = (h, title, draw) => { const c = new Chart(stack, h, title, duration, draw); charts.push(c); return c; };
  add(90, 'Waveform', (g, c) => {
    const w = run.wave, n = w.min.length, s = w.scale;
    let peak = 0; for (let i = 0; i < n; i++) peak = Math.max(peak, Math.abs(w.min[i]) / s, Math.abs(w.max[i]) / s);
    const hi = Math.max(0.05, Math.min(1.5, peak * 1.1));
    c.spans(g, tel.pauses, COLORS.pause); c.spans(g, tel.menus, COLORS.menu);
    g.fillStyle = '#4a6fa5'; g.beginPath();
    for (let i = 0; i < n; i++) g.lineTo(c.x((i + 0.5) / n * duration), c.y(w.max[i] / s, -hi, hi));
    for (let i = n - 1; i >= 0; i--) g.lineTo(c.x((i + 0.5) / n * duration), c.y(w.min[i] / s, -hi, hi));
    g.closePath(); g.fill();
    c.yAxis(g, -hi, hi, '', 2);
  });
  const sgram = run.spectrogram;
  const sgramImage = sgram.columns > 0 ? spectrogramImage(sgram) : null;
  add(170, 'Spectrogram (30 Hz to ' + Math.round(sgram.fmax / 1000) + ' kHz, log; ' + sgram.dbFloor + ' to 0 dBFS)', (g, c) => {
    if (sgramImage) {
      g.imageSmoothingEnabled = true;
      g.drawImage(sgramImage, c.x(0), c.top, c.x(sgram.columns * sgram.hop) - c.x(0), c.bottom - c.top);
    }
    g.font = '10px system-ui, sans-serif'; g.fillStyle = '#777'; g.textAlign = 'right'; g.textBaseline = 'middle';
    for (const f of [50, 100, 200, 500, 1000, 2000, 5000, 10000]) {
      if (f < sgram.fmin || f > sgram.fmax) continue;
      const y = c.bottom - (c.bottom - c.top) * Math.log(f / sgram.fmin) / Math.log(sgram.fmax / sgram.fmin);
      g.fillText(f >= 1000 ? (f / 1000) + 'k' : String(f), LEFT - 4, y);
    }
    g.textAlign = 'left';
  });
  const speedHi = Math.max(10, ...tel.speed) * 1.05;
  add(120, 'Speed and gear', (g, c) => {
    marks(g, c, tel, true);
    c.yAxis(g, 0, speedHi, '', 3);
    c.line(g, tel.t, tel.gear, 0, 6.5, COLORS.gear, { step: true });
    c.line(g, tel.t, tel.speed, 0, speedHi, COLORS.speed);
    c.legend(g, [['speed', COLORS.speed], ['gear (0–6)', COLORS.gear], ['▲ up ▼ down ● backfire', '#fff']]);
  });
  let pitchHi = 1.2;
  for (const p of tel.pitch) if (p !== null) pitchHi = Math.max(pitchHi, p * 1.08);
  add(120, 'Loop pitch (output; 1 = the recording)', (g, c) => {
    marks(g, c, tel, false);
    c.yAxis(g, 0, pitchHi, '×', 3);
    g.strokeStyle = 'rgba(0,0,0,0.25)'; g.setLineDash([2, 3]); const y1 = c.y(1, 0, pitchHi);
    g.beginPath(); g.moveTo(LEFT, y1); g.lineTo(c.w - RIGHT, y1); g.stroke(); g.setLineDash([]);
    c.line(g, tel.t, tel.pitch, 0, pitchHi, COLORS.engine, { keep: i => tel.loop[i] === 'engine' });
    c.line(g, tel.t, tel.pitch, 0, pitchHi, COLORS.idle, { keep: i => tel.loop[i] === 'idle' });
    c.legend(g, [['engine loop', COLORS.engine], ['idle loop', COLORS.idle]]);
  });
  add(110, 'Volumes', (g, c) => {
    marks(g, c, tel, false);
    c.yAxis(g, 0, 1.05, '', 2);
    c.line(g, tel.t, tel.volume, 0, 1.05, COLORS.volume);
    c.line(g, tel.t, tel.wind, 0, 1.05, COLORS.wind);
    c.legend(g, [['loop volume', COLORS.volume], ['wind volume', COLORS.wind]]);
  });
  add(80, 'Throttle', (g, c) => {
    marks(g, c, tel, false);
    c.yAxis(g, 0, 1, '', 1);
    c.line(g, tel.t, tel.throttle, 0, 1, COLORS.throttle, { step: true });
  });
  const lv = run.levels;
  add(150, 'Layers at the listener (RMS per ' + Math.round(lv.window * 1000) + ' ms, dBFS)', (g, c) => {
    c.spans(g, tel.pauses, COLORS.pause); c.spans(g, tel.menus, COLORS.menu);
    c.yAxis(g, -80, 0, '', 4);
    lv.stems.forEach((s, k) => {
      const t = s.db10.map((_, i) => (i + 0.5) * lv.window), v = s.db10.map(d => d <= -1200 ? null : Math.max(d / 10, -80));
      c.line(g, t, v, -80, 0, STEM_COLORS[k % STEM_COLORS.length], { width: 1.2 });
    });
    c.legend(g, lv.stems.map((s, k) => [s.name, STEM_COLORS[k % STEM_COLORS.length]]));
  });
  return charts;
}

// A player that moves the cursor of its stacks and seeks when a chart is clicked.
const PLAYERS = [];
function bindStack(stack, charts, audio, duration) {
  const cursor = el('div', { class: 'cursor' });
  stack.append(cursor);
  const entry = { stack, charts, cursor, audio, duration };
  const place = () => {
    const t = audio.currentTime || 0, c = charts[0];
    if (!c || !c.w) return;
    const x = c.x(Math.min(t, duration));
    cursor.style.left = x + 'px';
    cursor.dataset.t = t.toFixed(3);
  };
  entry.place = place;
  stack.addEventListener('click', ev => {
    const c = charts[0], r = stack.getBoundingClientRect();
    const t = (ev.clientX - r.left - LEFT) / (c.w - LEFT - RIGHT) * duration;
    audio.currentTime = Math.min(Math.max(t, 0), duration);
    place();
  });
  for (const evt of ['timeupdate', 'seeked', 'play', 'pause', 'loadedmetadata']) audio.addEventListener(evt, place);
  PLAYERS.push(entry);
  return entry;
}
function tick() { for (const p of PLAYERS) if (!p.audio.paused) p.place(); requestAnimationFrame(tick); }

function table(head, rows) {
  const t = el('table');
  t.append(el('tr', {}, ...head.map(h => el('th', { text: h }))));
  for (const r of rows) t.append(el('tr', {}, ...r.map(c => c instanceof Node ? el('td', {}, c) : el('td', { text: String(c) }))));
  return t;
}

function runTables(run) {
  const box = el('div', { class: 'tables' });
  const lv = run.levels;
  const layers = lv.stems.map(s => [s.name, s.rmsDb <= -120 ? 'silent' : fmt(s.rmsDb, 1) + ' dBFS', fmt(s.peak, 3),
                                    fmt(100 * s.share, 1) + ' %']);
  layers.push(['mix', fmt(lv.mixRmsDb, 1) + ' dBFS', fmt(lv.mixPeak, 3), '100 %']);
  box.append(el('div', {}, el('h3', { text: 'What each layer contributes' }),
                table(['layer', 'RMS', 'peak', 'share of energy'], layers),
                el('div', { class: 'note', text: 'Rendered as separate stems in the same run; shares can add up to more or less than 100 % when layers cancel or reinforce.' })));
  const pr = [];
  for (const loop of ['idle', 'engine']) {
    const r = run.pitchRanges[loop];
    if (!r) { pr.push([loop, '–', '–', '–', 'never audible']); continue; }
    const inside = r.min <= 1 && r.max >= 1, f0 = (run.fundamentals || {})[loop];
    pr.push([loop, fmt(r.min, 3) + '×', fmt(r.max, 3) + '×',
             f0 ? (fmt(f0 * r.min, 0) === fmt(f0 * r.max, 0) ? fmt(f0 * r.min, 0) : fmt(f0 * r.min, 0) + '–' + fmt(f0 * r.max, 0)) +
                  ' Hz (recorded at ' + fmt(f0, 0) + ' Hz)' : '–',
             // A standing vehicle plays the idle at 0.7× to 0.92×: below 1× is how an idle plays, not a fault.
             el('span', { class: inside || (loop === 'idle' && r.max < 1) ? 'ok' : 'warn',
                          text: inside ? 'the recording\'s own pitch (1×) is inside' :
                                loop === 'idle' && r.max < 1 ? 'below the recording\'s pitch, as an idle always plays' :
                                (r.max < 1 ? 'always played below the recording\'s pitch' : 'always played above the recording\'s pitch') })]);
  }
  box.append(el('div', {}, el('h3', { text: 'Pitch range each loop played at' }),
                table(['loop', 'min', 'max', 'fundamental played', ''], pr),
                el('div', { class: 'note', text: 'Output pitch while the loop was audible and the game not paused; 1× plays the recording as it is. ' +
                                                 'The plugin plays engine.wav from 0.7× to 1.06× (down to 0.49× for under 0.7 s after a gear change) ' +
                                                 'and idle.wav at 0.7× to 0.92× (docs/sound-model.md).' })));
  const problems = [];
  for (const f of run.faults) problems.push(['plugin fault', f]);
  if (run.unloadProblem) problems.push(['unload', run.unloadProblem]);
  if (run.overFullScale > 0) problems.push(['clipping', run.overFullScale + ' samples beyond full scale']);
  if (problems.length) box.append(el('div', {}, el('h3', { text: 'Problems in the run' }), table(['', ''], problems)));
  return box;
}

function fpsSection(parent, fpsCheck, duration) {
  const sec = el('section', { id: 'fps-check' }, el('h2', { text: 'Frame-rate check: the same drive at ' + fpsCheck.runs.map(r => r.fps).join(', ') + ' fps' }));
  parent.append(sec);
  const stack = el('div', { class: 'stack' });
  sec.append(stack);
  const grid = fpsCheck.grid, charts = [];
  const t = fpsCheck.runs.length ? fpsCheck.runs[0].pitch.map((_, i) => i * grid) : [];
  const legend = fpsCheck.runs.map((r, k) => [r.fps + ' fps', FPS_COLORS[k % FPS_COLORS.length]]);
  let hi = 1.2;
  for (const r of fpsCheck.runs) for (const p of r.pitch) if (p !== null) hi = Math.max(hi, p * 1.08);
  charts.push(new Chart(stack, 140, 'Loop pitch at each frame rate', duration, (g, c) => {
    c.yAxis(g, 0, hi, '×', 3);
    fpsCheck.runs.forEach((r, k) => c.line(g, t, r.pitch, 0, hi, FPS_COLORS[k % FPS_COLORS.length], { width: 1.2, dash: k ? [4, 2] : [] }));
    c.legend(g, legend);
  }));
  charts.push(new Chart(stack, 110, 'Loop volume at each frame rate', duration, (g, c) => {
    c.yAxis(g, 0, 1.05, '', 2);
    fpsCheck.runs.forEach((r, k) => c.line(g, t, r.volume, 0, 1.05, FPS_COLORS[k % FPS_COLORS.length], { width: 1.2, dash: k ? [4, 2] : [] }));
    c.legend(g, legend);
  }));
  const rows = fpsCheck.runs.map(r => [r.fps + ' fps', r.backfires, r.shiftUps, r.shiftDowns, r.loopSwitches]);
  sec.append(table(['frame rate', 'backfires', 'shift-up sounds', 'shift-down sounds', 'loop switches'], rows));
  sec.append(el('p', { id: 'fps-verdict', class: fpsCheck.pitchAgrees ? 'ok' : 'warn', text: fpsCheck.verdict }));
  const list = el('ul', { id: 'fps-differences' });
  const lp = fpsCheck.largestPitch;
  list.append(el('li', { text: lp ? 'Largest pitch difference: ' + fmt(lp.value, 3) + '× at ' + fmt(lp.at, 2) + ' s, between ' +
                                     lp.between[0] + ' and ' + lp.between[1] + ' fps.' : 'No loop played in all runs at once.' }));
  list.append(el('li', { text: 'Largest loop volume difference: ' + fmt(fpsCheck.largestVolume, 3) + '.' }));
  if (!fpsCheck.differences.length) list.append(el('li', { class: 'ok', text: 'Backfires, shift sounds and loop switches are the same at every frame rate.' }));
  for (const d of fpsCheck.differences) list.append(el('li', { class: 'warn', text: 'Differs: ' + d + '.' }));
  sec.append(list);
  return { stack, charts };
}

function findingsSection(parent, findings) {
  const sec = el('section', { id: 'findings' }, el('h2', { text: 'Pack check' }));
  for (const pack of findings) {
    sec.append(el('h3', { text: pack.run + ': ' + pack.pack }));
    if (pack.logo) sec.append(el('div', { class: 'logo-found', text: 'Logo: fmod.txd holds ' + pack.logo + '.' }));
    if (!pack.findings.length) { sec.append(el('div', { class: 'ok finding-none', text: 'No findings: the pack is clean.' })); continue; }
    const order = { error: 0, warning: 1, info: 2 };
    const sorted = pack.findings.slice().sort((a, b) => (order[a.severity] ?? 3) - (order[b.severity] ?? 3));
    sec.append(table(['severity', 'code', 'file', 'what it means'], sorted.map(f =>
      [el('span', { class: 'sev-' + f.severity, text: f.severity }), f.code, f.file, f.message])));
  }
  parent.append(sec);
}

function build() {
  const app = document.getElementById('app'), runs = DATA.runs;
  const duration = Math.max(0.001, ...runs.map(r => r.seconds));
  app.append(el('h1', { text: 'Render report: ' + DATA.title }));
  app.append(el('div', { class: 'sub', text: DATA.drive + ' · ' + DATA.fps + ' fps · ' + duration.toFixed(2) + ' s' +
                                             (runs.length > 1 ? ' · A/B: the same drive through two packs' : '') }));
  app.append(el('div', { id: 'models', class: DATA.modelsMissing.length ? 'warn' : 'sub',
                         text: 'Models: ' + DATA.models + (DATA.modelsMissing.length ? ' (model ' + DATA.modelsMissing.join(', ') +
                               ' plays no sound of its own here; render --model gives another)' : '') }));
  const box = el('div', { class: 'runs' + (runs.length > 1 ? ' two' : '') });
  const listen = el('section', { id: 'listen' });
  if (runs.length > 1) {
    // A/B: the other pack goes on from the same moment.
    const button = el('button', { id: 'switch-ab', type: 'button', text: 'Switch A ⇄ B at the same moment' });
    button.addEventListener('click', () => {
      const a = document.getElementById('player-A'), b = document.getElementById('player-B');
      const [from, to] = !b.paused ? [b, a] : [a, b];
      const t = from.currentTime;
      from.pause();
      to.currentTime = t;
      to.play();
    });
    listen.append(el('div', { class: 'ab' }, button,
                     el('span', { class: 'note', text: ' pauses the pack that plays and plays the other from the same time' })));
  }
  listen.append(box);
  app.append(listen);
  const all = [];
  runs.forEach((run, k) => {
    const audio = el('audio', { controls: '', preload: 'auto', id: 'player-' + run.name });
    if (run.audioFile) {
      // The WAV beside the page, not inside it.
      audio.src = run.audioFile;
    } else {
      const bytes = decodeBase64(document.getElementById('audio-' + k).textContent);
      audio.src = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    }
    const stack = el('div', { class: 'stack', id: 'charts-' + run.name });
    const card = el('div', { class: 'run' }, el('div', { class: 'label', text: (runs.length > 1 ? run.name + ': ' : 'Pack: ') + run.pack }),
                    audio, stack);
    box.append(card);
    const charts = runCharts(stack, run, duration);
    bindStack(stack, charts, audio, duration);
    card.append(runTables(run));
    all.push(...charts);
  });
  const fps = fpsSection(app, DATA.fpsCheck, duration);
  bindStack(fps.stack, fps.charts, document.getElementById('player-A'), duration);
  all.push(...fps.charts);
  findingsSection(app, DATA.findings);
  const logs = el('section', { id: 'logs' }, el('h2', { text: 'The plugin\'s log' }));
  for (const run of runs) logs.append(el('details', {}, el('summary', { text: run.name + ': Ruskelt_log.txt' }), el('pre', { text: run.log })));
  app.append(logs);
  const redraw = () => { for (const c of all) c.draw(); for (const p of PLAYERS) p.place(); };
  redraw();
  let pending = 0;
  window.addEventListener('resize', () => { cancelAnimationFrame(pending); pending = requestAnimationFrame(redraw); });
  requestAnimationFrame(tick);
  document.body.dataset.ready = '1';
}
build();
)JS";

}  // namespace

// Opens the document and leaves the body open for the audio and data blocks. The empty "app"
// element has to exist before the script runs, since the script appends the whole visible page to
// it. The flag must agree with the JSON written later: the script takes a run's sound from its
// audioFile when that is set, and from an embedded block otherwise. With audioFile set but the
// flag false, the page's own policy would keep the player from loading the WAV; with the flag
// true, embedded audio still plays, because blob: stays in the list either way.
void WritePageHead(std::ostream& out, bool audioBeside) {
    // The policy starts from 'none' and opens just what the page uses. Inline script and style are
    // allowed because both are written into the page, and blob: is there because embedded audio is
    // decoded into a Blob and played from an object URL. With the flag false the media part reads
    // "media-src blob:"; with it true, "media-src blob: file: 'self'", which covers a WAV beside a
    // page opened from disk or served. The space before file: separates the sources, and the
    // semicolon that opens the next literal ends the directive. A script change that fetches data
    // or loads a font needs a source added here.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
           "style-src 'unsafe-inline'; media-src blob:"
        << (audioBeside ? " file: 'self'" : "")
        << "; img-src data: blob:\">\n"
           "<title>Ruskelt render report</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<div id=\"app\"></div>\n";
}

// Embeds one run's WAV as base64 text, to be called between the head and the data, once for each
// run whose JSON has no audioFile. The text/plain type makes the browser keep the block as inert
// text instead of running it, and the base64 alphabet has no angle bracket, so the content cannot
// end the element early. The script decodes it to bytes and plays them as audio/wav, so the text
// must be the complete file with its header, not bare samples. Base64 turns 3 bytes into 4
// characters: a WAV of 3,000,000 bytes adds 4,000,000 characters to the page.
void WritePageAudio(std::ostream& out, std::size_t run, const std::string& audioBase64) {
    // The number is the run's zero-based position in the JSON's runs array, not its name: the
    // script looks for "audio-" plus that index, so the second run's block must be "audio-1" even
    // though its player is named after the run. If a run without audioFile has no block, the
    // lookup gives null and the script stops while building the page, before any chart is drawn.
    out << "<script type=\"text/plain\" id=\"audio-" << run << "\">" << audioBase64 << "</script>\n";
}

// Writes the JSON as it stands, so it must be valid and must not contain a closing script tag,
// even within a string, because the HTML parser ends the element there. The script expects a run
// named A, whose player drives the frame-rate charts, and a second run named B for the switch
// button. The frame-rate check and the findings list must be present even when they hold no
// entries. Values carry the scales the script undoes: waveform extremes are divided by wave.scale,
// and layer levels are tenths of a decibel, so -235 plots at -23.5 dB and -1200 or less leaves a
// gap.
void WritePageData(std::ostream& out, const std::string& json) {
    // The data element precedes the script because an inline script runs as soon as it is parsed:
    // its first statements look up "report-data" and parse it, and its last one builds the page.
    // Anything it looks up, the audio blocks included, must therefore already be in the stream.
    // The application/json type keeps the browser from executing the data. The script text is a
    // raw literal copied unchanged, so an edit to it must not introduce a closing script tag, not
    // even in a comment or a string. The body and the document are closed here, so this call has
    // to be the last.
    out << "<script type=\"application/json\" id=\"report-data\">" << json << "</script>\n"
        << "<script>" << kScript << "</script>\n</body>\n</html>\n";
}

}  // namespace simreport
