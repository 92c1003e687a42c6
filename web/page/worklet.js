// The live engine's AudioWorklet processor. This text follows ruskelt-core.js
// in the worklet's module (a data: URL): RuskeltCore runs the plugin, the
// software audio engine and the drive here, paced by the audio clock. The
// page posts the compiled module, the pack and the driver's inputs; this
// posts back telemetry, the plugin's log as it is written, and the marks of
// pauses, menus and restarts.
'use strict';

const kBlocksPerReport = 16;  // a report about every 43 ms at 48 kHz
const kLevelHistory = 750;    // blocks of output level kept for the tests (2 s)

const db = (x) => (x > 1e-6 ? 20 * Math.log10(x) : -120);

class RuskeltLiveProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.live = null;
    this.busy = false;      // a start or a restart is running: blocks are silent
    this.pending = [];      // inputs that came while busy
    this.rows = [];
    this.lastFrame = -1;
    this.blocks = 0;
    this.workMs = 0;        // wall time spent in live.process (Date.now: whole ms, unbiased over many blocks)
    this.workBlocks = 0;    // blocks made meanwhile
    this.levels = new Float32Array(kLevelHistory);
    this.levelTimes = new Float64Array(kLevelHistory);
    this.levelAt = 0;
    this.sumSinceFrame = 0;
    this.countSinceFrame = 0;
    this.port.onmessage = (e) => this.onMessage(e.data);
  }

  async onMessage(m) {
    try {
      if (m.type === 'module') {
        // A WebAssembly.Module does not post into a worklet from a file://
        // page (a messageerror): the bytes come instead, compiled here once,
        // while the page makes the pack.
        this.wasmModule = WebAssembly.compile(m.wasmBytes);
      } else if (m.type === 'init') {
        this.busy = true;
        this.live = await RuskeltCore.live({
          wasmModule: await this.wasmModule, files: m.files, model: m.model, fps: m.fps, vehicle: m.vehicle,
        });
        this.live.set(m.inputs);
        for (const p of this.pending.splice(0)) this.live.set(p);
        this.lastFrame = -1;
        this.busy = false;
        this.flush();
        this.port.postMessage({ type: 'started', restarts: this.live.telemetry().restarts, why: m.why });
      } else if (m.type === 'restart') {
        if (!this.live) return;
        this.busy = true;
        await this.live.restart(m.files);
        for (const p of this.pending.splice(0)) this.live.set(p);
        this.busy = false;
        this.flush();
        this.port.postMessage({ type: 'started', restarts: this.live.telemetry().restarts, why: m.why });
      } else if (m.type === 'set') {
        if (!this.live || this.busy) {
          this.pending.push(m.inputs);
        } else if (m.inputs.vehicle) {
          // Other handling (or another model) is another car: the core restarts the game with it.
          this.busy = true;
          await this.live.set(m.inputs);
          this.busy = false;
          for (const p of this.pending.splice(0)) this.live.set(p);
          this.flush();
          this.port.postMessage({ type: 'started', restarts: this.live.telemetry().restarts, why: 'vehicle' });
        } else {
          this.live.set(m.inputs);
        }
      } else if (m.type === 'levels') {
        const n = kLevelHistory, out = [];
        for (let i = 0; i < n; i++) {
          const k = (this.levelAt + i) % n;
          if (this.levelTimes[k] > 0) out.push([this.levelTimes[k], this.levels[k]]);
        }
        this.port.postMessage({ type: 'levels', levels: out });
      }
    } catch (e) {
      this.busy = false;
      this.port.postMessage({ type: 'error', message: String(e && e.message || e) });
    }
  }

  flush() {
    if (!this.live) return;
    const text = this.live.takeLog();
    if (text) this.port.postMessage({ type: 'log', text });
    const marks = this.live.takeMarks();
    const t = this.live.telemetry();
    this.port.postMessage({
      type: 'telemetry', rows: this.rows.splice(0), marks, late: t.lateBlocks, restarts: t.restarts,
      workMs: this.workMs, workAudioMs: this.workBlocks * 128 / sampleRate * 1000,
      wasmMemory: this.live.M && this.live.M.HEAP8 ? this.live.M.HEAP8.length : 0,
    });
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    let sum = 0;
    if (this.live && !this.busy) {
      const t0 = Date.now();
      this.live.process(left, right);
      this.workMs += Date.now() - t0;
      this.workBlocks++;
      for (let i = 0; i < left.length; i++) sum += left[i] * left[i] + right[i] * right[i];
    }
    this.sumSinceFrame += sum;
    this.countSinceFrame += 2 * left.length;
    // Objects only once per game frame (its row), none per block: the
    // worklet's garbage collection runs on the audio thread.
    if (this.live && !this.busy && this.live.frameNumber() !== this.lastFrame) {
      const t = this.live.telemetry();
      this.lastFrame = t.frame;
      this.rows.push({
        t: t.seconds, audio: currentTime + left.length / sampleRate, speed: t.speed, gear: t.gear, throttle: t.throttle, brake: t.brake,
        pitch: t.pitch, volume: t.volume, wind: t.wind, paused: t.paused, menuPage: t.menuPage,
        pauseMenu: t.menuPage === 42, output: this.frameLevel(),
        layers: { idle: db(t.levels.idle), engine: db(t.levels.engine), wind: db(t.levels.wind), oneShots: db(t.levels.oneShots) },
      });
    }
    const rms = Math.sqrt(sum / (2 * left.length));
    this.levels[this.levelAt] = rms > 1e-6 ? 20 * Math.log10(rms) : -120;
    this.levelTimes[this.levelAt] = currentTime + left.length / sampleRate;
    this.levelAt = (this.levelAt + 1) % kLevelHistory;
    if (++this.blocks % kBlocksPerReport === 0) this.flush();
    return true;
  }

  // The output's RMS level in dBFS since the last telemetry row.
  frameLevel() {
    const s = this.sumSinceFrame, n = this.countSinceFrame;
    this.sumSinceFrame = 0;
    this.countSinceFrame = 0;
    const rms = n ? Math.sqrt(s / n) : 0;
    return rms > 1e-6 ? 20 * Math.log10(rms) : -120;
  }
}

registerProcessor('ruskelt-live', RuskeltLiveProcessor);
