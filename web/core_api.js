// The JS API of Ruskelt's browser core (web/README.md). Appended to the
// emscripten glue (RuskeltCoreFactory) and the WebAssembly's base64
// (RuskeltCoreWasmBase64) in ruskelt-core.js.
var RuskeltCore = (function () {
  'use strict';

  function asBytes(b) {
    return b instanceof Uint8Array ? b : new Uint8Array(b);
  }

  function decodeBase64(text) {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  }

  function mkdirs(FS, dir) {
    let at = '';
    for (const part of dir.split('/').filter(Boolean)) {
      at += '/' + part;
      try { FS.mkdir(at); } catch (e) { /* exists */ }
    }
  }

  function writeFile(FS, path, bytes) {
    mkdirs(FS, path.slice(0, path.lastIndexOf('/')));
    FS.writeFile(path, asBytes(bytes));
  }

  // Pack-relative paths: '/' separated, no '..', no empty or absolute parts.
  function cleanPath(path) {
    const parts = String(path).replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
    if (parts.length === 0 || parts.some((p) => p === '..')) throw new Error('bad pack path: ' + path);
    return parts.join('/');
  }

  // A file name as the page gives it, without folders; the default for none.
  function baseName(name, fallback) {
    const base = String(name || '').replace(/.*[\/\\]/, '');
    return base === '' || base === '.' || base === '..' ? fallback : base;
  }

  function latin1(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return s;
  }

  function utf8(bytes) {
    return typeof TextDecoder !== 'undefined' ? new TextDecoder('utf-8').decode(bytes) : decodeURIComponent(escape(latin1(bytes)));
  }

  function readIf(FS, path) {
    try { return FS.readFile(path); } catch (e) { return null; }
  }

  // A fresh instance of the compiled module: one run of the plugin. `files`
  // are laid out in the game folder before the plugin's construction runs.
  function instance(wasmModule, files, extra) {
    return RuskeltCoreFactory(Object.assign({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasmModule, imports).then((inst) => receive(inst, wasmModule));
        return {};
      },
      preRun: [function (M) {
        const FS = M.FS;
        mkdirs(FS, '/game');
        mkdirs(FS, '/out');
        for (const f of files || []) writeFile(FS, '/game/' + cleanPath(f.path), f.bytes);
        FS.chdir('/game');
      }],
      print() {},
      printErr() {},
    }, extra || {}));
  }

  function callWithString(M, name, args) {
    const ptrs = [];
    const real = args.map((a) => {
      if (typeof a !== 'string') return a;
      const n = M.lengthBytesUTF8(a) + 1;
      const p = M._malloc(n);
      M.stringToUTF8(a, p, n);
      ptrs.push(p);
      return p;
    });
    try { return M['_' + name].apply(null, real); } finally { for (const p of ptrs) M._free(p); }
  }

  // ebur128-wasm's WebAssembly, called without its bundler glue: a float
  // array copied in, one call. Its imports only serve a panic's message.
  async function ebur128Meter() {
    const mod = await WebAssembly.compile(decodeBase64(RuskeltEbur128WasmBase64));
    let memory = null;
    const imports = {};
    for (const imp of WebAssembly.Module.imports(mod)) {
      const m = (imports[imp.module] = imports[imp.module] || {});
      if (imp.name.startsWith('__wbg_stack_')) {
        m[imp.name] = (ret) => { new Int32Array(memory.buffer, ret, 2).fill(0); };
      } else {
        m[imp.name] = () => 0;
      }
    }
    const inst = await WebAssembly.instantiate(mod, imports);
    const w = inst.exports;
    memory = w.memory;
    const call = (fn, rate, samples) => {
      const ptr = w.__wbindgen_malloc(samples.length * 4);
      new Float32Array(memory.buffer, ptr, samples.length).set(samples);
      return fn(rate, ptr, samples.length);
    };
    return {
      integratedMono: (rate, samples) => call(w.ebur128_integrated_mono, rate, samples),
      // The crate gives dBTP; the check wants it linear, as libebur128 gives it.
      truePeakMono: (rate, samples) => Math.pow(10, call(w.ebur128_true_peak_mono, rate, samples) / 20),
    };
  }

  class Core {
    constructor(wasmModule) {
      this.wasmModule = wasmModule;
      this.files = [];
      this.checkLimits = [];
    }

    loadPack(files) {
      this.files = files.map((f) => ({path: cleanPath(f.path), bytes: asBytes(f.bytes)}));
      const models = new Set();
      for (const f of this.files) {
        const m = /^rskt\/(\d+)\//.exec(f.path);
        if (m) models.add(Number(m[1]));
      }
      return {models: [...models].sort((a, b) => a - b)};
    }

    async demoPack(model) {
      const M = await instance(this.wasmModule, []);
      if (callWithString(M, 'rk_demo_pack', ['/demo', model || 411]) !== 0) {
        throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      }
      const files = [];
      const walk = (dir, rel) => {
        for (const name of M.FS.readdir(dir)) {
          if (name === '.' || name === '..') continue;
          const full = dir + '/' + name;
          const r = rel ? rel + '/' + name : name;
          if (M.FS.isDir(M.FS.stat(full).mode)) walk(full, r);
          else files.push({path: r, bytes: M.FS.readFile(full)});
        }
      };
      walk('/demo', '');
      files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
      return files;
    }

    async render(driveText, options) {
      const o = options || {};
      const name = baseName(o.name, 'drive.toml');
      const M = await instance(this.wasmModule, this.files);
      writeFile(M.FS, '/in/' + name, typeof driveText === 'string' ? new TextEncoder().encode(driveText) : asBytes(driveText));
      const fps = o.fps === undefined ? 30 : Number(o.fps);
      const rc = callWithString(M, 'rk_render', ['/in/' + name, Number.isInteger(fps) ? fps : 0, o.journal ? 1 : 0]);
      const log = readIf(M.FS, '/game/Ruskelt_log.txt');
      const result = {log: log ? latin1(log) : ''};
      if (rc !== 0) {
        result.error = utf8(M.FS.readFile('/out/error.txt'));
        return result;
      }
      result.wav = M.FS.readFile('/out/render.wav');
      result.faults = utf8(M.FS.readFile('/out/faults.txt')).split('\n').filter(Boolean);
      if (o.journal) result.journal = utf8(M.FS.readFile('/out/journal.txt'));
      return result;
    }

    // `name`: the log's file name, as the report shows it (default Ruskelt_log.txt).
    // The pack check of the loaded pack: the object `ruskelt-sim check --json`
    // prints, but for the findings listed in checkLimits.
    async check() {
      const M = await instance(this.wasmModule, this.files, {ebur128: this.ebur128});
      if (M._rk_check() !== 0) throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      return JSON.parse(utf8(M.FS.readFile('/out/check.json')));
    }

    async doctor(logBytes, options) {
      const name = baseName(options && options.name, 'Ruskelt_log.txt');
      const M = await instance(this.wasmModule, []);
      writeFile(M.FS, '/in/' + name, logBytes);
      M.FS.chdir('/in');
      if (callWithString(M, 'rk_doctor', [name]) !== 0) {
        throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      }
      return {json: JSON.parse(utf8(M.FS.readFile('/out/doctor.json'))), html: utf8(M.FS.readFile('/out/doctor.html'))};
    }

    // fmod.txd from decoded pixels, by make-txd's own writer; `name` is the
    // image's, as a refusal names it (default "the image").
    async makeTxd(image) {
      const o = image || {};
      const rgba = ArrayBuffer.isView(o.rgba) ? new Uint8Array(o.rgba.buffer, o.rgba.byteOffset, o.rgba.byteLength)
        : asBytes(o.rgba || new Uint8Array(0));
      const M = await instance(this.wasmModule, []);
      writeFile(M.FS, '/in/image.rgba', rgba);
      const side = (v) => (typeof v === 'number' ? v : NaN);
      const shown = o.name === undefined ? 'the image' : String(o.name);
      if (callWithString(M, 'rk_make_txd', ['/in/image.rgba', side(o.width), side(o.height), shown]) !== 0) {
        throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      }
      return M.FS.readFile('/out/fmod.txd');
    }
  }


  const kSlots = ['frame', 'seconds', 'speed', 'gear', 'throttle', 'brake', 'pitch', 'volume', 'wind', 'paused',
    'menuPage', 'idle', 'engine', 'windLevel', 'oneShots', 'outputRms', 'focusLost'];
  const kDefaultVehicle = {model_id: 411, shift_up: [22, 38, 54, 70, 92], acceleration: 20, braking: 45, top_speed: 100};
  const kBlock = 128;

  // The [vehicle] (and [path]) tables of a drive file from the page's settings.
  function vehicleToml(vehicle, path) {
    const lines = ['[vehicle]'];
    for (const [k, v] of Object.entries(vehicle)) lines.push(k + ' = ' + JSON.stringify(v));
    if (path && Object.keys(path).length) {
      lines.push('[path]');
      for (const [k, v] of Object.entries(path)) lines.push(k + ' = ' + JSON.stringify(v));
    }
    return lines.join('\n') + '\n';
  }

  class Live {
    constructor(wasmModule, o) {
      this.wasmModule = wasmModule;
      this.files = (o.files || []).map((f) => ({path: cleanPath(f.path), bytes: asBytes(f.bytes)}));
      this.fps = o.fps || 60;
      this.vehicle = Object.assign({}, kDefaultVehicle, o.vehicle || {});
      if (o.model !== undefined) this.vehicle.model_id = o.model;
      this.path = o.path || {};
      this.inputs = {throttle: 0, brake: 0, paused: false, menuPage: -1, focused: true, cameraDistance: 5,
        cameraAngle: 0, cameraHeight: 1.5};
      this.M = null;
      this.fifo = new Float32Array(2 * 48000);  // interleaved, a second at most
      this.fifoStart = 0;
      this.fifoFill = 0;  // stereo frames held
      this.lateBlocks = 0;
      this.lateLog = [];
      this.restarts = 0;
      this.logText = '';
      this.logOffset = 0;
      this.marks = [];
      this.last = {};
      this.busy = null;
    }

    async start(carried) {
      const M = await instance(this.wasmModule, this.files);
      if (callWithString(M, 'rk_live_start', [vehicleToml(this.vehicle, this.path), this.fps, carried || '']) !== 0) {
        throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      }
      this.M = M;
      this.settling = true;
      this.logOffset = 0;
      this.telemetryView = null;
      this.pushInputs();
      this.readLog();
    }

    pushInputs() {
      const i = this.inputs;
      if (this.M) {
        this.M._rk_live_input(i.throttle, i.brake, i.paused ? 1 : 0, i.menuPage, i.focused ? 1 : 0,
          i.cameraDistance, i.cameraAngle, i.cameraHeight);
      }
    }

    set(inputs) {
      for (const k of Object.keys(this.inputs)) if (inputs[k] !== undefined) this.inputs[k] = inputs[k];
      if (inputs.fps !== undefined && inputs.fps !== this.fps) {
        this.fps = inputs.fps;
        if (this.M) this.M._rk_live_fps(this.fps);
      }
      this.pushInputs();
      // New handling is a new car in the game: a restart.
      // The model stays unless the settings name another.
      const vehicle = inputs.vehicle
        ? Object.assign({}, kDefaultVehicle, {model_id: this.vehicle.model_id}, inputs.vehicle) : this.vehicle;
      const path = inputs.path || this.path;
      if (vehicleToml(vehicle, path) !== vehicleToml(this.vehicle, this.path)) {
        this.vehicle = vehicle;
        this.path = path;
        return this.restart();
      }
      return Promise.resolve();
    }

    readLog() {
      const M = this.M;
      if (!M) return;
      let size = 0;
      try { size = M.FS.stat('/game/Ruskelt_log.txt').size; } catch (e) { return; }
      if (size < this.logOffset) this.logOffset = 0;  // replaced
      if (size === this.logOffset) return;
      const s = M.FS.open('/game/Ruskelt_log.txt', 'r');
      const buf = new Uint8Array(size - this.logOffset);
      M.FS.read(s, buf, 0, buf.length, this.logOffset);
      M.FS.close(s);
      this.logText += latin1(buf);
      // The text read is the page's now: the file is emptied, or over a long
      // drive it would hold the whole log a second time (and copy it at each
      // growth). The plugin opens the file for each line and appends at its
      // end, so its next line lands at the start.
      M.FS.truncate('/game/Ruskelt_log.txt', 0);
      this.logOffset = 0;
    }

    telemetryNow() {
      const M = this.M;
      const p = M._rk_live_telemetry() >> 3;
      const t = {};
      for (let i = 0; i < kSlots.length; ++i) t[kSlots[i]] = M.HEAPF64[p + i];
      return t;
    }

    frame() {
      const M = this.M;
      const n = M._rk_live_frame();
      const p = M._rk_live_output() >> 2;
      const cap = this.fifo.length / 2;
      for (let k = 0; k < n; ++k) {
        const at = ((this.fifoStart + this.fifoFill + k) % cap) * 2;
        this.fifo[at] = M.HEAPF32[p + 2 * k];
        this.fifo[at + 1] = M.HEAPF32[p + 2 * k + 1];
      }
      this.fifoFill = Math.min(cap, this.fifoFill + n);
      const t = this.telemetryNow();
      const was = this.last;
      if (t.focusLost) {
        this.marks.push({frame: t.frame, seconds: t.seconds, kind: 'focusLost'});
        // The game opened its pause menu: it stays until the player resumes.
        this.inputs.paused = true;
      }
      if (was.menuPage !== undefined && t.menuPage !== was.menuPage) {
        const kind = t.menuPage === 42 ? 'pause' : t.menuPage >= 0 ? 'menu' : was.menuPage === 42 ? 'resume' : 'menuClosed';
        this.marks.push({frame: t.frame, seconds: t.seconds, kind, menuPage: t.menuPage});
      }
      this.last = t;
      // The log is read when it is taken (and before an unload), not per frame:
      // a stat and a read each frame are garbage the audio thread must collect.
      return n;
    }

    // Fills two Float32Arrays of one block; game frames run as the audio needs them.
    process(left, right) {
      const started = Date.now();
      const frames = left.length;
      if (!this.M) {
        left.fill(0);
        right.fill(0);
        return;
      }
      let guard = 0;
      while (this.fifoFill < frames && guard++ < 1000) if (this.frame() === 0 && guard > 8) break;
      const cap = this.fifo.length / 2;
      const have = Math.min(frames, this.fifoFill);
      for (let k = 0; k < frames; ++k) {
        if (k < have) {
          const at = ((this.fifoStart + k) % cap) * 2;
          left[k] = this.fifo[at];
          right[k] = this.fifo[at + 1];
        } else {
          left[k] = 0;
          right[k] = 0;
        }
      }
      this.fifoStart = (this.fifoStart + have) % cap;
      this.fifoFill -= have;
      // A block is late when making it took longer than playing it (the first
      // one after a start sets the game up, and is not counted).
      const took = Date.now() - started;
      if (took > (frames * 1000) / 48000 + 1 && !this.settling) {
        ++this.lateBlocks;
        this.lateLog.push({frame: this.last.frame, ms: took});
      }
      this.settling = false;
    }

    // The last game frame's number: what telemetry() says, without making an object per block.
    frameNumber() {
      return this.M ? this.last.frame || 0 : 0;
    }

    telemetry() {
      const t = this.M ? Object.assign({}, this.last) : {};
      const none = (v) => (v === undefined || v < 0 ? null : v);
      return {
        frame: t.frame || 0, seconds: t.seconds || 0, speed: t.speed || 0, gear: t.gear || 0,
        throttle: t.throttle || 0, brake: t.brake || 0, pitch: none(t.pitch), volume: none(t.volume),
        wind: none(t.wind), paused: !!t.paused, menuPage: t.menuPage === undefined ? -1 : t.menuPage,
        levels: {idle: t.idle || 0, engine: t.engine || 0, wind: t.windLevel || 0, oneShots: t.oneShots || 0},
        output: t.outputRms || 0, lateBlocks: this.lateBlocks, lateLog: this.lateLog, restarts: this.restarts, running: !!this.M,
      };
    }

    takeLog() {
      this.readLog();
      const text = this.logText;
      this.logText = '';
      return text;
    }

    takeMarks() {
      const m = this.marks;
      this.marks = [];
      return m;
    }

    // A game restart: the plugin's shut-down in this instance, its start-up
    // in a fresh one over `files` (or the same files); the drive carries on.
    restart(files) {
      if (files) this.files = files.map((f) => ({path: cleanPath(f.path), bytes: asBytes(f.bytes)}));
      const run = async () => {
        const M = this.M;
        let carried = '';
        if (M) {
          M._rk_live_state();
          carried = utf8(M.FS.readFile('/out/state.json'));
          M._rk_live_unload();
          this.readLog();
          this.M = null;
        }
        this.fifoFill = 0;
        await this.start(carried);
        ++this.restarts;
        this.marks.push({frame: this.last.frame || 0, seconds: this.last.seconds || 0, kind: 'restart'});
      };
      this.busy = (this.busy || Promise.resolve()).then(run);
      return this.busy;
    }
  }

  let compiled = null;
  let bytes = null;
  return {
    // Compiles the inlined WebAssembly once; resolves to the core.
    async load() {
      if (!compiled) {
        bytes = decodeBase64(RuskeltCoreWasmBase64);
        compiled = WebAssembly.compile(bytes);
      }
      const core = new Core(await compiled);
      core.wasmBytes = bytes;
      core.ebur128 = await ebur128Meter();
      const M = await instance(core.wasmModule, []);
      core.checkLimits = JSON.parse(M.UTF8ToString(M._rk_check_limits()));
      return core;
    },
    // The live session; in an AudioWorkletGlobalScope give `wasmBytes` (a
    // WebAssembly.Module does not post to a worklet from a file:// page).
    async live(o) {
      const wasmModule = o.wasmModule || (await WebAssembly.compile(asBytes(o.wasmBytes)));
      // A throw-away drive first: the engine compiles each function on its
      // first call, which would make the first blocks of the real one late.
      const warm = new Live(wasmModule, Object.assign({}, o, {fps: 144}));
      await warm.start('');
      const L = new Float32Array(kBlock), R = new Float32Array(kBlock);
      warm.set({throttle: 1});
      for (let b = 0; b < 200; ++b) warm.process(L, R);
      warm.set({throttle: 0, brake: 1, paused: true});
      for (let b = 0; b < 20; ++b) warm.process(L, R);
      warm.M._rk_live_unload();
      const l = new Live(wasmModule, o);
      await l.start('');
      return l;
    },
    instance,
  };
})();
