// Ruskelt Studio: the page. The plugin, the software audio engine, the
// simulated game and the drive model run in an AudioWorklet (live) and on
// this thread (render, check, doctor), from one WebAssembly module.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const DATA = window.RuskeltStudioData;  // bundled at build time: examples, worklet source, version
  const enc = new TextEncoder();
  const dec = new TextDecoder();
  const toBytes = (b) => (b instanceof Uint8Array ? b : new Uint8Array(b));
  const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

  $('version').textContent = DATA.version;

  // ---------------------------------------------------------------- state
  const state = {
    pack: null,          // {files, name, picked, source: 'demo'|'folder'|'drop'|'api'|'handle'}
    models: [],
    model: 411,
    vehicle: null,       // the [vehicle] settings in force
    camera: { distance: 5, angle: 0, height: 1.5 },
    fps: 60,
    throttle: 0, brake: 0,
    keys: { throttle: 0, brake: 0 }, pedals: { throttle: 0, brake: 0 }, pad: { throttle: 0, brake: 0 },
    game: 'stopped',     // 'running' | 'paused' | 'menu' | 'stopped'
    menuPage: 3,
    live: null,          // the live audio graph once started
    telemetry: null,     // the last row
    late: 0,
    restarts: 0,
    check: null,
    watch: null,         // {handle, stamp, timer}
    errors: [],
    rows: [],            // the last telemetry rows, for history()
    timeOffset: 0,       // the charts' time runs on over restarts, whose game clock starts again
    lastT: 0,
  };

  const charts = new LiveCharts.Charts($('chart-box'));

  // ---------------------------------------------------------------- the module on this thread
  let corePromise = null;
  function core() {
    if (!corePromise) corePromise = RuskeltCore.load();
    return corePromise;
  }

  // ---------------------------------------------------------------- tabs
  function showTab(name) {
    for (const b of document.querySelectorAll('#tabs button')) b.setAttribute('aria-selected', String(b.dataset.tab === name));
    for (const s of document.querySelectorAll('main .tab')) s.hidden = s.id !== 'tab-' + name;
    if (name === 'drive') charts.redraw();
  }
  for (const b of document.querySelectorAll('#tabs button')) b.addEventListener('click', () => showTab(b.dataset.tab));
  document.querySelector('[data-help="vehicle"]').addEventListener('click', (e) => {
    e.preventDefault();
    showTab('help');
    $('help-vehicle').scrollIntoView();
  });

  // ---------------------------------------------------------------- vehicle settings
  function readVehicle() {
    const form = $('vehicle-form');
    const num = (name) => {
      const v = Number(form.querySelector(`[name=${name}]`).value);
      if (!Number.isFinite(v)) throw new Error(`${name}: not a number`);
      return v;
    };
    const shiftUp = form.querySelector('[name=shift_up]').value.split(/[\s,]+/).filter(Boolean).map(Number);
    const v = {
      model_id: state.model, shift_up: shiftUp, acceleration: num('acceleration'), braking: num('braking'),
      top_speed: num('top_speed'), shift_down_ratio: num('shift_down_ratio'), coast: num('coast'),
      shift_time: num('shift_time'), launch_spin_speed: num('launch_spin_speed'),
    };
    // The drive file's own limits (docs/drive.md), so that a setting the file would refuse is refused here too.
    if (shiftUp.length < 1 || shiftUp.length > 5 || shiftUp.some((x) => !(x > 0)) || shiftUp.some((x, i) => i > 0 && !(x > shiftUp[i - 1]))) {
      throw new Error('shift_up: 1 to 5 numbers, each above 0 and rising');
    }
    for (const k of ['acceleration', 'braking', 'top_speed']) if (!(v[k] > 0)) throw new Error(`${k}: must be above 0`);
    if (!(v.shift_down_ratio > 0 && v.shift_down_ratio < 1)) throw new Error('shift_down_ratio: between 0 and 1');
    if (!(v.coast >= 0)) throw new Error('coast: 0 or more');
    if (!(v.shift_time >= 0 && v.shift_time <= 10)) throw new Error('shift_time: 0 to 10 s');
    if (!(v.launch_spin_speed >= 0)) throw new Error('launch_spin_speed: 0 or more');
    return v;
  }
  function applyVehicle() {
    try {
      state.vehicle = readVehicle();
      $('vehicle-error').textContent = '';
      set({ vehicle: state.vehicle });
    } catch (e) {
      $('vehicle-error').textContent = e.message;
    }
  }
  $('vehicle-form').addEventListener('change', applyVehicle);
  state.vehicle = readVehicle();

  // ---------------------------------------------------------------- camera, fps
  function showCamera() {
    const c = state.camera;
    $('cam-distance').value = c.distance;
    $('cam-angle').value = c.angle;
    $('cam-height').value = c.height;
    $('cam-distance-out').textContent = `${c.distance} m`;
    const a = c.angle;
    $('cam-angle-out').textContent = `${a}° ` + (a === 0 ? '(behind)' : Math.abs(a) === 180 ? '(ahead)' : a > 0 ? '(on its right)' : '(on its left)');
    $('cam-height-out').textContent = `${c.height} m`;
  }
  function setCamera(c) {
    Object.assign(state.camera, c);
    state.camera.distance = Math.min(80, Math.max(0, Number(state.camera.distance)));
    state.camera.angle = ((Math.round(Number(state.camera.angle)) + 540) % 360) - 180;
    state.camera.height = Math.min(20, Math.max(-5, Number(state.camera.height)));
    showCamera();
    set({ cameraDistance: state.camera.distance, cameraAngle: state.camera.angle, cameraHeight: state.camera.height });
  }
  for (const k of ['distance', 'angle', 'height']) $('cam-' + k).addEventListener('input', (e) => setCamera({ [k]: Number(e.target.value) }));
  showCamera();
  for (const r of document.querySelectorAll('input[name=fps]')) {
    r.addEventListener('change', () => setFps(Number(r.value)));
  }
  function setFps(fps) {
    if (![30, 60, 144].includes(fps)) throw new Error('fps: 30, 60 or 144');
    state.fps = fps;
    for (const r of document.querySelectorAll('input[name=fps]')) r.checked = Number(r.value) === fps;
    set({ fps });
  }

  // ---------------------------------------------------------------- the pack
  async function usePack(raw, source, name, opts) {
    const norm = PackFiles.normalise(raw, state.model);
    const models = PackFiles.models(norm.files);
    state.pack = { files: norm.files, checkFiles: norm.checkFiles || norm.files, name: name || norm.name, picked: norm.picked, source };
    state.models = models;
    if (norm.model !== undefined) state.model = norm.model;
    else if (!models.some((m) => m.id === state.model) && models.length > 0) state.model = models[0].id;
    showPack();
    state.vehicle = readVehicle();
    // The check runs beside the drive: the pack is in use before it ends.
    if (!(opts && opts.checkLater)) state.checking = runCheck().catch(fail);
    if (state.live) await restartLive('pack');
    return models;
  }

  function showPack() {
    const p = state.pack;
    $('pack-name').textContent = p ? `${p.name} (${p.files.length} files)` : 'No pack loaded';
    const sel = $('model-select');
    sel.innerHTML = '';
    for (const m of state.models) {
      const o = document.createElement('option');
      o.value = m.id;
      o.textContent = `${m.id}  (${m.sounds.length} of 6 sounds)`;
      o.selected = m.id === state.model;
      sel.appendChild(o);
    }
    if (p && !state.models.some((m) => m.id === state.model)) {
      const o = document.createElement('option');
      o.value = state.model;
      o.textContent = `${state.model} (no folder)`;
      o.selected = true;
      sel.appendChild(o);
    }
    sel.disabled = !p;
  }
  $('model-select').addEventListener('change', async (e) => {
    state.model = Number(e.target.value);
    state.vehicle = readVehicle();
    if (state.live) await restartLive('model');
  });

  async function demoPack() {
    const c = await core();
    return c.demoPack();  // [{path, bytes}] relative to the folder holding rskt/
  }
  $('demo-pack').addEventListener('click', () => guard(async () => {
    stopWatching();
    await usePack(await demoPack(), 'demo', 'demo pack');
  }));

  // The folder input: every browser. Picking the folder again is the live update there.
  $('folder-input').addEventListener('change', (e) => guard(async () => {
    const files = PackFiles.wantedFiles(e.target.files);
    const raw = await Promise.all(files.map(async (f) => ({ path: f.webkitRelativePath || f.name, bytes: new Uint8Array(await f.arrayBuffer()) })));
    e.target.value = '';
    stopWatching();
    await usePack(raw, 'folder');
  }));

  // File System Access: a folder handle that the page watches.
  if (window.showDirectoryPicker) {
    $('folder-input-label').hidden = true;
    $('open-folder').addEventListener('click', () => guard(async () => {
      let handle;
      try {
        handle = await window.showDirectoryPicker({ id: 'ruskelt-pack', mode: 'read' });
      } catch (e) {
        if (e.name === 'AbortError') return;
        throw e;
      }
      await openHandle(handle);
    }));
  } else {
    $('open-folder').hidden = true;
  }

  async function openHandle(handle) {
    stopWatching();
    const raw = await PackFiles.readHandle(handle);
    await usePack(raw, 'handle', handle.name);
    await watch(handle);
  }

  async function watch(handle) {
    const w = { handle, stamp: await PackFiles.stampHandle(handle), busy: false, timer: 0 };
    state.watch = w;
    $('watch-state').textContent = 'watching the folder for changes';
    w.timer = setInterval(async () => {
      if (w.busy || state.watch !== w) return;
      w.busy = true;
      try {
        const stamp = await PackFiles.stampHandle(handle);
        if (stamp !== w.stamp) {
          w.stamp = stamp;
          const raw = await PackFiles.readHandle(handle);
          if (state.watch === w) await usePack(raw, 'handle', handle.name);
        }
      } catch (e) {
        $('watch-state').textContent = 'the folder cannot be read any more: ' + e.message;
        stopWatching(true);
      } finally {
        w.busy = false;
      }
    }, 250);
  }
  function stopWatching(keepText) {
    if (state.watch) clearInterval(state.watch.timer);
    state.watch = null;
    if (!keepText) $('watch-state').textContent = '';
  }

  // Dropping: a folder (the pack), a .toml (render), a log (doctor).
  let dragDepth = 0;
  window.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop-veil').hidden = false; });
  window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop-veil').hidden = true; } });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('drop-veil').hidden = true;
    guard(() => dropped(e.dataTransfer));
  });
  async function dropped(dt) {
    const items = [...dt.items].filter((i) => i.kind === 'file');
    // A folder handle, where the browser gives one, is watched like a picked one.
    if (items.length === 1 && items[0].getAsFileSystemHandle) {
      const h = await items[0].getAsFileSystemHandle();
      if (h && h.kind === 'directory') return openHandle(h);
    }
    const entries = items.map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
    if (entries.length === 1 && entries[0].isFile) {
      const file = dt.files[0];
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (/\.toml$/i.test(file.name)) {
        renderName = file.name;
        $('render-text').value = dec.decode(bytes);
        showTab('render');
        return;
      }
      if (/\.png$/i.test(file.name) && window.RuskeltStudioTxd) {
        showTab('logo');
        return window.RuskeltStudioTxd.show(bytes, file.name);
      }
      if (/\.(wav|txd)$/i.test(file.name)) {
        throw new Error(`${file.name}: drop the folder that holds it (the game folder, rskt/ or the model's folder), not the file alone`);
      }
      showTab('doctor');
      return showDoctor(bytes, file.name);
    }
    const raw = await PackFiles.readDropEntries(items);
    stopWatching();
    await usePack(raw, 'drop');
  }

  // ---------------------------------------------------------------- the check
  let checkSeq = 0;
  async function runCheck() {
    if (!state.pack) return null;
    const seq = ++checkSeq;
    $('check-state').textContent = 'checking…';
    const c = await core();
    c.loadPack(state.pack.checkFiles);
    if (typeof c.check !== 'function') {
      $('check-state').textContent = '';
      $('check-findings').innerHTML = '<p class="dim">This build of the page has no pack check.</p>';
      return (state.check = null);
    }
    const result = { json: await c.check(), notInPage: c.checkLimits || [] };
    // Only the latest pack's findings are shown (a live update may start a check while one runs).
    if (seq === checkSeq) {
      state.check = result;
      showCheck(result);
    }
    return result;
  }
  function showCheck(r) {
    const json = r.json;
    const findings = json.findings || [];
    $('check-state').textContent = findings.length ? `${findings.length} finding${findings.length > 1 ? 's' : ''}` : 'clean';
    if (findings.length === 0) {
      $('check-findings').innerHTML = '<p>No findings: the plugin will load every sound of this pack.</p>';
    } else {
      $('check-findings').innerHTML = '<table><tr><th>severity</th><th>code</th><th>file</th><th>message</th></tr>' +
        findings.map((f) => `<tr><td class="sev-${esc(f.severity)}">${esc(f.severity)}</td><td>${esc(f.code)}</td>` +
          `<td>${esc(f.file || '')}</td><td>${esc(f.message)}</td></tr>`).join('') + '</table>';
    }
    const notes = r.notInPage || [];
    $('check-notes').innerHTML = notes.length
      ? '<p>Findings the page cannot make (<code>ruskelt-sim check</code> makes them):</p><ul>' +
        notes.map((n) => `<li><b>${esc(n.code)}</b>${n.scope ? ` (${esc(n.scope)})` : ''}: ${esc(n.why)}</li>`).join('') + '</ul>'
      : '';
  }

  // ---------------------------------------------------------------- the log
  // The whole log is kept as the plugin's bytes (Windows-1252, which the
  // module hands over decoded as Latin-1: one byte a character) in blocks of
  // 1 MB, outside the JS heap: as one growing string it raised the heap's
  // collection threshold with it, and the garbage the page makes meanwhile
  // (the charts' drawing, the log box's layouts) was held longer and longer.
  // The text is made from the bytes when asked for (log(), the tests).
  const kLogBlock = 1 << 20;
  const logBlocks = [];
  let logFill = kLogBlock;  // bytes used in the last block
  let logText = '';         // the whole text, made when asked for
  let logTextBytes = 0;     // the log's length when it was made
  let logBytes = 0;
  function keepLog(text) {
    for (let i = 0; i < text.length;) {
      if (logFill === kLogBlock) {
        logBlocks.push(new Uint8Array(kLogBlock));
        logFill = 0;
      }
      const block = logBlocks[logBlocks.length - 1];
      const n = Math.min(text.length - i, kLogBlock - logFill);
      for (let k = 0; k < n; k++) block[logFill + k] = text.charCodeAt(i + k);
      logFill += n;
      logBytes += n;
      i += n;
    }
  }
  const logParts = () => logBlocks.map((b, i) => (i === logBlocks.length - 1 ? b.subarray(0, logFill) : b));
  function wholeLog() {
    if (logTextBytes !== logBytes) {
      let text = '';
      for (const part of logParts()) {
        for (let k = 0; k < part.length; k += 8192) text += String.fromCharCode.apply(null, part.subarray(k, Math.min(part.length, k + 8192)));
      }
      logText = text;
      logTextBytes = logBytes;
    }
    return logText;
  }

  // The log box shows the last part of the log (Save writes the whole): the
  // text arrives every few tens of milliseconds, and is put in four times a
  // second.
  const logBox = $('plugin-log');
  // Each put-in is a block of its own: text added to one block lays the
  // block's whole text out again, and the old layouts are garbage until a
  // late collection. A new block is laid out alone; whole blocks leave at
  // the top.
  const kLogBoxChars = 64 * 1024;
  const kLogBoxEveryMs = 250;
  let logPending = [];
  let logBoxChars = 0;
  let logShownAt = 0;
  const logChunkChars = new WeakMap();
  function appendLog(text, note) {
    if (text) {
      keepLog(text);
      logText = '';  // made again when next asked for: the drive keeps only the bytes
      logTextBytes = -1;
    }
    if (note) logPending.push({ text: note, note: true });
    if (text) logPending.push({ text, note: false });
  }
  function showLog() {
    if (logPending.length === 0) return;
    const now = performance.now();
    if (now - logShownAt < kLogBoxEveryMs) return;
    logShownAt = now;
    const atEnd = logBox.scrollTop + logBox.clientHeight >= logBox.scrollHeight - 4;
    const chunk = document.createElement('div');
    let chars = 0;
    for (const p of logPending) {
      if (p.note) {
        const span = document.createElement('span');
        span.className = 'restart';
        span.textContent = p.text;
        chunk.appendChild(span);
      } else {
        chunk.appendChild(document.createTextNode(p.text));
      }
      chars += p.text.length;
    }
    logPending = [];
    logChunkChars.set(chunk, chars);
    logBox.appendChild(chunk);
    logBoxChars += chars;
    while (logBoxChars > kLogBoxChars && logBox.firstChild !== chunk) {
      logBoxChars -= logChunkChars.get(logBox.firstChild) || 0;
      logBox.removeChild(logBox.firstChild);
    }
    if (atEnd) logBox.scrollTop = logBox.scrollHeight;
  }
  $('log-save').addEventListener('click', () => download(new Blob(logParts()), 'Ruskelt_log.txt'));

  // ---------------------------------------------------------------- live audio
  let port = null;
  function post(msg, transfer) {
    if (port) port.postMessage(msg, transfer || []);
  }
  // What the live session is told; the worklet holds it meanwhile during a restart.
  const set = (inputs) => post({ type: 'set', inputs });
  const packCopy = () => {
    const files = state.pack.files.map((f) => ({ path: f.path, bytes: f.bytes.slice() }));
    return { files, transfer: files.map((f) => f.bytes.buffer) };
  };
  const liveInputs = () => ({
    throttle: state.throttle, brake: state.brake, cameraDistance: state.camera.distance, cameraAngle: state.camera.angle,
    cameraHeight: state.camera.height,
  });

  // Starting: the audio graph, the worklet and its compiling of the module
  // go on while the pack is made; the check waits until the drive runs.
  function startLive() {
    if (!state.starting) state.starting = (async () => {
      const audio = (async () => {
        const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
        await ctx.audioWorklet.addModule('data:application/javascript;base64,' + DATA.workletBase64);
        const node = new AudioWorkletNode(ctx, 'ruskelt-live', { numberOfInputs: 0, outputChannelCount: [2] });
        // The page's volume comes after everything that is measured.
        const gain = ctx.createGain();
        gain.gain.value = Number($('volume').value);
        node.connect(gain).connect(ctx.destination);
        const analyser = ctx.createAnalyser();
        analyser.fftSize = 8192;
        analyser.smoothingTimeConstant = 0;
        node.connect(analyser);
        node.port.onmessage = (e) => onWorklet(e.data);
        const wasmBytes = wasmBytesOf();
        node.port.postMessage({ type: 'module', wasmBytes }, [wasmBytes.buffer]);
        return { ctx, node, analyser, gain };
      })();
      let checkLater = false;
      if (!state.pack) {
        await usePack(await demoPack(), 'demo', 'demo pack', { checkLater: true });
        checkLater = true;
      }
      const live = await audio;
      port = live.node.port;
      state.live = live;
      await newSession('start');
      $('start-box').hidden = true;
      $('welcome').hidden = true;
      if (live.ctx.state !== 'running') await live.ctx.resume();
      if (checkLater) state.checking = runCheck().catch(fail);
    })().catch((e) => {
      state.starting = null;
      throw e;
    });
    return state.starting;
  }

  // The module's WebAssembly bytes, for the worklet to compile (its copy of
  // ruskelt-core.js holds none).
  function wasmBytesOf() {
    const bin = atob(RuskeltCoreWasmBase64), bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  // A fresh session (the first, or another model): a new game with this pack.
  let startWaiters = [];
  const started = () => new Promise((ok, bad) => startWaiters.push({ ok, bad }));
  async function newSession(why) {
    const c = await core();
    state.vehicle = readVehicle();
    const { files, transfer } = packCopy();
    charts.clear();
    post({ type: 'init', why, files, model: state.model, fps: state.fps, vehicle: state.vehicle,
      inputs: liveInputs() }, transfer);
    await started();
  }
  // The pack changed: the plugin restarts as at a game restart, the drive goes on.
  async function restartLive(why) {
    if (!state.live) return;
    await state.starting;
    if (why === 'model') {
      // Another model is another car: a game restart with it.
      state.vehicle = readVehicle();
      set({ vehicle: state.vehicle });
      return started();
    }
    note(why === 'restart' ? 'the game restarts: the plugin shuts down and starts again'
      : 'the sound folder was read again: the plugin restarts, as at a game restart');
    const { files, transfer } = packCopy();
    post({ type: 'restart', why, files }, transfer);
    await started();
  }

  function onWorklet(m) {
    switch (m.type) {
      case 'telemetry': {
        for (const r of m.rows) {
          if (r.t + state.timeOffset < state.lastT - 1e-9) state.timeOffset = state.lastT - r.t;
          r.t += state.timeOffset;
          state.lastT = r.t;
        }
        for (const mark of m.marks || []) mark.seconds += state.timeOffset;
        if (m.rows.length) charts.push(m.rows);
        state.rows.push(...m.rows);
        if (state.rows.length > 4000) state.rows.splice(0, state.rows.length - 3000);
        const last = m.rows[m.rows.length - 1];
        if (last) {
          state.telemetry = last;
          state.game = last.menuPage >= 0 && !last.pauseMenu ? 'menu' : last.paused || last.pauseMenu ? 'paused' : 'running';
        }
        state.late = m.late;
        state.restarts = m.restarts;
        state.work = { ms: m.workMs, audioMs: m.workAudioMs };
        state.wasmMemory = m.wasmMemory;
        for (const mark of m.marks || []) charts.mark(mark);
        break;
      }
      case 'log':
        appendLog(m.text);
        break;
      case 'started':
        state.restarts = m.restarts;
        startWaiters.splice(0).forEach((w) => w.ok());
        break;
      case 'levels':
        (state.levelWaiters || []).splice(0).forEach((ok) => ok(m.levels));
        break;
      case 'error': {
        const e = new Error(m.message);
        fail(e);
        startWaiters.splice(0).forEach((w) => w.bad(e));
        break;
      }
    }
  }

  $('start-audio').addEventListener('click', () => guard(startLive));
  $('btn-restart').addEventListener('click', () => guard(async () => {
    if (!state.live) return startLive();
    return restartLive('restart');
  }));
  $('volume').addEventListener('input', (e) => {
    if (state.live) state.live.gain.gain.setTargetAtTime(Number(e.target.value), state.live.ctx.currentTime, 0.02);
  });

  // The driver's inputs: the strongest of keyboard, pedals and gamepad.
  function sendInput() {
    const t = Math.max(state.keys.throttle, state.pedals.throttle, state.pad.throttle);
    const b = Math.max(state.keys.brake, state.pedals.brake, state.pad.brake);
    if (t === state.throttle && b === state.brake) return;
    state.throttle = t;
    state.brake = b;
    if (state.live) state.lastInputAudioTime = state.live.ctx.currentTime;
    set({ throttle: t, brake: b });
    $('pedal-throttle').querySelector('.fill').style.height = `${t * 100}%`;
    $('pedal-brake').querySelector('.fill').style.height = `${b * 100}%`;
  }

  // Pause, menu, focus: what the game does.
  function gameEvent(name) {
    if (!state.live) return;
    state.lastEventAudioTime = state.live.ctx.currentTime;
    const page = Math.min(127, Math.max(0, Number($('menu-page').value) | 0));
    set({ pause: { paused: true }, resume: { paused: false, menuPage: -1 }, focus_lost: { focused: false },
      menu_shown: { menuPage: page }, menu_closed: { menuPage: -1, paused: false } }[name]);
    // The game's state as the page shows it until the worklet's own word arrives.
    if (name === 'pause' || name === 'focus_lost') state.game = 'paused';
    else if (name === 'menu_shown') state.game = 'menu';
    else state.game = 'running';
  }
  function togglePause() {
    if (state.game === 'running') gameEvent('pause');
    else if (state.game === 'paused') gameEvent('resume');
    else if (state.game === 'menu') gameEvent('menu_closed');
  }
  function toggleMenu() {
    if (state.game === 'running') gameEvent('menu_shown');
    else if (state.game === 'menu') gameEvent('menu_closed');
  }
  $('btn-pause').addEventListener('click', togglePause);
  $('btn-menu').addEventListener('click', toggleMenu);

  const typing = (e) => e.target instanceof HTMLInputElement && e.target.type !== 'range' && e.target.type !== 'radio' ||
    e.target instanceof HTMLTextAreaElement || e.target instanceof HTMLSelectElement;
  window.addEventListener('keydown', (e) => {
    if (typing(e) && e.key !== 'Escape') return;
    const k = e.key;
    let used = true;
    if (k === 'w' || k === 'W' || k === 'ArrowUp') state.keys.throttle = e.shiftKey ? 0.5 : 1;
    else if (k === 's' || k === 'S' || k === 'ArrowDown') state.keys.brake = 1;
    else if (k === 'Escape') { if (!e.repeat) togglePause(); }
    else if (k === 'm' || k === 'M') { if (!e.repeat) toggleMenu(); }
    else if (k === 'ArrowLeft') setCamera({ angle: state.camera.angle - 5 });
    else if (k === 'ArrowRight') setCamera({ angle: state.camera.angle + 5 });
    else if (k === '+' || k === '=') setCamera({ distance: state.camera.distance + 1 });
    else if (k === '-' || k === '_') setCamera({ distance: state.camera.distance - 1 });
    else used = false;
    if (used) {
      e.preventDefault();
      sendInput();
    }
  });
  window.addEventListener('keyup', (e) => {
    const k = e.key;
    if (k === 'w' || k === 'W' || k === 'ArrowUp') state.keys.throttle = 0;
    else if (k === 's' || k === 'S' || k === 'ArrowDown') state.keys.brake = 0;
    else if (k === 'Shift' && state.keys.throttle > 0) state.keys.throttle = 1;
    sendInput();
  });
  // Losing the focus is the game's window losing it: all sounds paused, the pause menu.
  window.addEventListener('blur', () => {
    state.keys.throttle = state.keys.brake = 0;
    state.pedals.throttle = state.pedals.brake = 0;
    sendInput();
    if (state.game === 'running' && state.live && !state.noFocusPause) gameEvent('focus_lost');
  });
  window.addEventListener('focus', () => set({ focused: true }));
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && state.game === 'running' && state.live && !state.noFocusPause) gameEvent('focus_lost');
  });

  // On-screen pedals: pointer height sets how far the pedal is pressed.
  for (const el of document.querySelectorAll('.pedal')) {
    const which = el.dataset.input;
    const press = (e) => {
      const r = el.getBoundingClientRect();
      state.pedals[which] = Math.min(1, Math.max(0.05, (r.bottom - e.clientY) / r.height + 0.1));
      sendInput();
    };
    el.addEventListener('pointerdown', (e) => { el.setPointerCapture(e.pointerId); el.classList.add('active'); press(e); });
    el.addEventListener('pointermove', (e) => { if (el.hasPointerCapture(e.pointerId)) press(e); });
    const release = () => { el.classList.remove('active'); state.pedals[which] = 0; sendInput(); };
    el.addEventListener('pointerup', release);
    el.addEventListener('pointercancel', release);
  }

  // Gamepads: the standard mapping's triggers are buttons 6 (left) and 7 (right), analog.
  let padStart = false;
  function pollPads() {
    const pads = navigator.getGamepads ? [...navigator.getGamepads()].filter(Boolean) : [];
    let t = 0, b = 0, start = false;
    for (const p of pads) {
      t = Math.max(t, p.buttons[7] ? p.buttons[7].value : 0);
      b = Math.max(b, p.buttons[6] ? p.buttons[6].value : 0);
      start = start || Boolean(p.buttons[9] && p.buttons[9].pressed);
    }
    if (start && !padStart) togglePause();
    padStart = start;
    if (t !== state.pad.throttle || b !== state.pad.brake) {
      state.pad.throttle = t;
      state.pad.brake = b;
      sendInput();
    }
  }

  // ---------------------------------------------------------------- the read-out
  function showState() {
    const t = state.telemetry;
    const g = $('game-state');
    // Set only when changed: setting textContent makes a new text node (and
    // a layout) at every animation frame, garbage until a late collection.
    const cls = 'state ' + state.game;
    if (g.className !== cls) g.className = cls;
    const said = { running: 'running', paused: 'paused (pause menu)', menu: `menu page ${$('menu-page').value}`, stopped: 'not started' }[state.game];
    if (g.textContent !== said) g.textContent = said;
    const late = $('late-blocks');
    const lateText = `late blocks: ${state.late}`;
    if (late.textContent !== lateText) late.textContent = lateText;
    late.classList.toggle('bad', state.late > 0);
    if (!t || (t === readoutShown.t && state.restarts === readoutShown.restarts)) return;
    readoutShown = { t, restarts: state.restarts };
    const f = (v, d = 2) => (v === null || v === undefined ? '–' : v.toFixed(d));
    const rows = [
      ['speed', f(t.speed, 1), `${f(t.speed * 0.5 * 3.6, 0)} km/h`],
      ['gear', String(t.gear), t.volume === null || t.volume === undefined ? 'no loop' : ''],
      ['throttle', f(t.throttle), `brake ${f(t.brake)}`],
      ['loop pitch', f(t.pitch, 3), ''],
      ['loop volume', f(t.volume), `wind ${f(t.wind)}`],
      ['output', `${f(t.output, 1)}`, 'dBFS'],
      ['restarts', String(state.restarts), 'of the plugin'],
    ];
    // The cells are made once and their text changed in place: new elements
    // every animation frame are garbage outside the JS heap, which grows the
    // page's memory over a long drive until a late collection.
    if (readoutCells.length === 0) {
      const box = $('readout');
      for (const [k] of rows) {
        const div = document.createElement('div');
        const label = document.createElement('small'), value = document.createElement('b'), note = document.createElement('small');
        label.textContent = k;
        value.appendChild(document.createTextNode(''));
        note.appendChild(document.createTextNode(''));
        div.append(label, value, note);
        box.appendChild(div);
        readoutCells.push([value.firstChild, note.firstChild]);
      }
    }
    rows.forEach(([, v, n], i) => {
      const [value, note] = readoutCells[i];
      if (value.data !== v) value.data = v;
      if (note.data !== n) note.data = n;
    });
  }
  const readoutCells = [];
  let readoutShown = {};
  function frame() {
    pollPads();
    charts.draw();
    showState();
    showLog();
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);

  // ---------------------------------------------------------------- render
  const examples = DATA.drives;
  for (const name of Object.keys(examples)) {
    const o = document.createElement('option');
    o.value = name;
    o.textContent = name;
    $('render-example').appendChild(o);
  }
  // The drive's file name, as the native command would be given it (its messages name it).
  let renderName = Object.keys(examples)[0] || 'drive.toml';
  $('render-text').value = examples[renderName] || '';
  $('render-example').addEventListener('change', (e) => {
    renderName = e.target.value;
    $('render-text').value = examples[renderName];
  });
  $('render-file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    if (f) {
      renderName = f.name;
      $('render-text').value = dec.decode(new Uint8Array(await f.arrayBuffer()));
    }
    e.target.value = '';
  });
  // The core's result: {wav, log, faults} or {error, log}.
  async function renderRaw(text, opts) {
    const fps = (opts && opts.fps) || 30;
    if (!state.pack) await usePack(await demoPack(), 'demo', 'demo pack');
    const c = await core();
    c.loadPack(state.pack.files);
    return c.render(text, { fps, name: (opts && opts.name) || 'drive.toml' });
  }
  async function render(text, opts) {
    const r = await renderRaw(text, opts);
    if (r.error) throw new Error('drive refused: ' + r.error);
    return r;
  }
  let renderUrl = null;
  $('render-go').addEventListener('click', () => guard(async () => {
    $('render-state').textContent = 'rendering…';
    $('render-result').innerHTML = '';
    const t0 = performance.now();
    const r = await renderRaw($('render-text').value, { fps: Number($('render-fps').value), name: renderName });
    const secs = (performance.now() - t0) / 1000;
    if (r.error) {
      $('render-state').textContent = '';
      $('render-result').innerHTML = `<p class="error" id="render-error">Drive refused: ${esc(r.error)}</p>`;
      return;
    }
    if (renderUrl) URL.revokeObjectURL(renderUrl);
    renderUrl = URL.createObjectURL(new Blob([r.wav], { type: 'audio/wav' }));
    const stem = renderName.replace(/\.toml$/i, '') || 'drive';
    $('render-state').textContent = `done in ${secs.toFixed(2)} s`;
    $('render-result').innerHTML = `<audio controls src="${renderUrl}"></audio>` +
      `<p><a download="${esc(stem)}.wav" href="${renderUrl}">Download the WAV</a> (${(r.wav.byteLength / 1e6).toFixed(1)} MB)</p>` +
      ((r.faults || []).length ? '<div class="banner bad"><b>The plugin did something the game would not allow:</b><ul>' +
        r.faults.map((f) => `<li>${esc(f)}</li>`).join('') + '</ul></div>' : '') +
      (r.log ? `<details><summary>The plugin's log of the render</summary><pre>${esc(r.log)}</pre></details>` : '');
  }));

  // ---------------------------------------------------------------- log doctor
  async function showDoctor(bytes, name) {
    const c = await core();
    const r = await c.doctor(toBytes(bytes), { name: name || 'Ruskelt_log.txt' });
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', '');
    frame.srcdoc = r.html;
    $('doctor-result').innerHTML = '';
    $('doctor-result').appendChild(frame);
    state.doctor = r.json;
    return r.json;
  }
  $('doctor-file').addEventListener('change', (e) => guard(async () => {
    const f = e.target.files[0];
    e.target.value = '';
    if (f) await showDoctor(new Uint8Array(await f.arrayBuffer()), f.name);
  }));

  // ---------------------------------------------------------------- errors and notes
  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.click();
  }
  function note(text) {
    appendLog('', `[studio] ${text}\n`);
  }
  function fail(e) {
    state.errors.push(String(e && e.message || e));
    const b = document.createElement('div');
    b.className = 'banner bad';
    b.textContent = String(e && e.message || e);
    $('pack-bar').after(b);
    setTimeout(() => b.remove(), 15000);
  }
  async function guard(f) {
    try {
      return await f();
    } catch (e) {
      fail(e);
      return undefined;
    }
  }

  // ---------------------------------------------------------------- automation
  window.RuskeltStudio = {
    version: DATA.version,
    loadPack: async (files) => {
      stopWatching();
      const models = await usePack(files.map((f) => ({ path: f.path, bytes: toBytes(f.bytes) })), 'api', 'pack');
      return { models: models.map((m) => m.id), model: state.model };
    },
    loadDemoPack: async () => {
      stopWatching();
      const models = await usePack(await demoPack(), 'demo', 'demo pack');
      return { models: models.map((m) => m.id), model: state.model };
    },
    selectModel: async (id) => {
      state.model = Number(id);
      showPack();
      if (state.live) await restartLive('model');
    },
    models: () => state.models.map((m) => ({ ...m })),
    render: async (driveText, opts) => (await render(driveText, opts)).wav,
    check: async () => {
      if (!state.pack) throw new Error('no pack loaded');
      const r = await runCheck();
      if (!r) throw new Error('this build of the page has no pack check');
      return r.json;
    },
    checkNotInPage: () => (state.check ? state.check.notInPage : null),
    doctor: async (logBytes) => showDoctor(toBytes(logBytes)),
    lastDoctor: () => state.doctor || null,
    start: () => startLive(),
    // A game restart over the pack as it is (the plugin's shut-down, then its start-up).
    restart: () => restartLive('restart'),
    throttle: (v) => { state.keys.throttle = Math.min(1, Math.max(0, Number(v))); sendInput(); },
    brake: (v) => { state.keys.brake = Math.min(1, Math.max(0, Number(v))); sendInput(); },
    pause: () => { if (state.game === 'running') gameEvent('pause'); },
    resume: () => { if (state.game === 'paused') gameEvent('resume'); else if (state.game === 'menu') gameEvent('menu_closed'); },
    menu: (page) => { if (page !== undefined) $('menu-page').value = page; if (state.game === 'running') gameEvent('menu_shown'); },
    focusLost: () => { if (state.game === 'running') gameEvent('focus_lost'); },
    camera: (c) => { if (c) setCamera(c); return { ...state.camera }; },
    fps: (f) => { if (f !== undefined) setFps(Number(f)); return state.fps; },
    vehicle: (v) => {
      if (v) {
        const form = $('vehicle-form');
        for (const [k, x] of Object.entries(v)) {
          const input = form.querySelector(`[name=${k}]`);
          if (!input) throw new Error(`no vehicle setting ${k}`);
          input.value = Array.isArray(x) ? x.join(', ') : x;
        }
        state.vehicle = readVehicle();
        set({ vehicle: state.vehicle });
      }
      return { ...state.vehicle };
    },
    telemetry: () => ({
      ...(state.telemetry || {}), game: state.game, lateBlocks: state.late, restarts: state.restarts,
      work: state.work, audioTime: state.live ? state.live.ctx.currentTime : 0, lastEventAudioTime: state.lastEventAudioTime,
      lastInputAudioTime: state.lastInputAudioTime, engineMemory: state.wasmMemory,
    }),
    log: () => wholeLog(),
    // The telemetry of the last game frames (up to 3000), oldest first; `audio` is the audio time each was made at.
    history: (n) => state.rows.slice(-(n || 3000)),
    // The output's spectrum now (dB per bin, bin width sampleRate / 8192).
    spectrum: () => {
      if (!state.live) return null;
      const a = state.live.analyser, d = new Float32Array(a.frequencyBinCount);
      a.getFloatFrequencyData(d);
      return { binHz: state.live.ctx.sampleRate / a.fftSize, db: Array.from(d) };
    },
    // The output level over the last `ms`, block by block, with the audio time of each.
    levels: () => new Promise((ok) => {
      state.levelWaiters = state.levelWaiters || [];
      state.levelWaiters.push(ok);
      post({ type: 'levels' });
    }),
    errors: () => state.errors.slice(),
    // For a script driving the page from outside: a lost focus would pause the game.
    ignoreFocusLoss: (on) => { state.noFocusPause = on !== false; },
  };
})();
