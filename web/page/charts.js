// The live charts: a rolling window of the telemetry the worklet sends, one
// uPlot per quantity, pauses and menus shaded behind every chart.
'use strict';

const LiveCharts = (() => {
  const WINDOW_S = 30;
  const MAX_ROWS = 144 * WINDOW_S + 512;

  // Columns kept per row; x is seconds of drive time (audio time).
  const COLS = ['t', 'speed', 'gear', 'throttle', 'brake', 'pitch', 'volume', 'wind',
    'idle', 'engine', 'windLevel', 'oneShots', 'output', 'state'];

  function Charts(box) {
    this.box = box;
    this.cols = Object.fromEntries(COLS.map((c) => [c, []]));
    this.plots = [];
    this.marks = [];
    this.dirty = false;
    const shade = (u) => {
      const t = this.cols.t, st = this.cols.state;
      if (t.length === 0) return;
      const ctx = u.ctx, top = u.bbox.top, h = u.bbox.height;
      ctx.save();
      let from = -1, kind = 0;
      const flush = (end) => {
        if (from < 0 || kind === 0) return;
        const x0 = u.valToPos(t[from], 'x', true), x1 = u.valToPos(t[end], 'x', true);
        ctx.fillStyle = kind === 1 ? 'rgba(130, 80, 223, 0.14)' : 'rgba(191, 135, 0, 0.18)';
        ctx.fillRect(Math.max(x0, u.bbox.left), top, Math.min(x1, u.bbox.left + u.bbox.width) - Math.max(x0, u.bbox.left), h);
      };
      for (let i = 0; i < t.length; i++) {
        if (st[i] !== kind) {
          flush(i);
          kind = st[i];
          from = i;
        }
      }
      flush(t.length - 1);
      // Plugin restarts: a line at each.
      ctx.strokeStyle = '#bf8700';
      ctx.lineWidth = 2;
      for (const m of this.marks) {
        if (m.kind !== 'restart' || m.seconds < t[0]) continue;
        const x = u.valToPos(m.seconds, 'x', true);
        ctx.beginPath();
        ctx.moveTo(x, top);
        ctx.lineTo(x, top + h);
        ctx.stroke();
      }
      ctx.restore();
    };
    const width = () => Math.max(360, box.clientWidth - 4);
    const make = (title, series, scale) => {
      const opts = {
        title, width: width(), height: 120, pxAlign: 0,
        cursor: { drag: { x: false, y: false } },
        legend: { show: true, live: false },
        scales: { x: { time: false }, y: scale || {} },
        axes: [{ size: 28, incrs: [1, 2, 5, 10, 20, 60], values: (u, v) => v.map((x) => x.toFixed(0) + ' s') }, { size: 50 }],
        series: [{ label: 'time' }, ...series.map((s) => ({ width: 1.5, points: { show: false }, ...s }))],
        hooks: { drawClear: [shade] },
      };
      const plot = new uPlot(opts, [[], ...series.map(() => [])], box);
      plot._keys = series.map((s) => s.key);
      this.plots.push(plot);
    };
    make('Speed (units) and gear', [
      { key: 'speed', label: 'speed', stroke: '#1f6feb' },
      { key: 'gear', label: 'gear ×10', stroke: '#8250df', paths: uPlot.paths.stepped({ align: 1 }), scale: 'y' },
    ], { range: (u, lo, hi) => [0, Math.max(60, hi)] });
    make('Throttle and brake', [
      { key: 'throttle', label: 'throttle', stroke: '#2da44e' },
      { key: 'brake', label: 'brake', stroke: '#cf222e' },
    ], { range: [0, 1.05] });
    make('Loop pitch', [{ key: 'pitch', label: 'pitch', stroke: '#bf3989' }],
      { range: (u, lo, hi) => [Math.min(0.5, lo ?? 0.5), Math.max(2, hi ?? 2)] });
    make('Volumes', [
      { key: 'volume', label: 'loop volume', stroke: '#0969da' },
      { key: 'wind', label: 'wind volume', stroke: '#57606a' },
    ], { range: [0, 1.05] });
    make('Level at the listener (dBFS)', [
      { key: 'idle', label: 'idle', stroke: '#1a7f37' },
      { key: 'engine', label: 'engine', stroke: '#0969da' },
      { key: 'windLevel', label: 'wind', stroke: '#8c959f' },
      { key: 'oneShots', label: 'one-shots', stroke: '#bc4c00' },
      { key: 'output', label: 'output', stroke: '#24292f', width: 1 },
    ], { range: [-90, 0] });
    new ResizeObserver(() => {
      const w = width();
      for (const p of this.plots) if (Math.abs(p.width - w) > 2) p.setSize({ width: w, height: 120 });
    }).observe(box);
  }

  Charts.prototype.push = function (rows) {
    const c = this.cols;
    for (const r of rows) {
      c.t.push(r.t);
      c.speed.push(r.speed);
      c.gear.push(r.gear * 10);
      c.throttle.push(r.throttle);
      c.brake.push(r.brake);
      c.pitch.push(r.pitch ?? null);
      c.volume.push(r.volume ?? null);
      c.wind.push(r.wind ?? null);
      c.idle.push(r.layers ? Math.max(-90, r.layers.idle) : null);
      c.engine.push(r.layers ? Math.max(-90, r.layers.engine) : null);
      c.windLevel.push(r.layers ? Math.max(-90, r.layers.wind) : null);
      c.oneShots.push(r.layers ? Math.max(-90, r.layers.oneShots) : null);
      c.output.push(Math.max(-90, r.output));
      c.state.push(r.menuPage >= 0 && !r.pauseMenu ? 2 : r.paused ? 1 : 0);
    }
    const last = c.t.length ? c.t[c.t.length - 1] : 0;
    let cut = 0;
    while (cut < c.t.length && (c.t[cut] < last - WINDOW_S || c.t.length - cut > MAX_ROWS)) cut++;
    if (cut > 0) for (const k of COLS) c[k].splice(0, cut);
    this.dirty = true;
  };

  Charts.prototype.mark = function (m) {
    this.marks.push(m);
    if (this.marks.length > 200) this.marks.shift();
    this.dirty = true;
  };

  Charts.prototype.clear = function () {
    for (const k of COLS) this.cols[k].length = 0;
    this.marks.length = 0;
    this.dirty = true;
  };

  Charts.prototype.draw = function () {
    if (!this.dirty) return;
    this.dirty = false;
    const c = this.cols;
    const last = c.t.length ? c.t[c.t.length - 1] : 0;
    for (const p of this.plots) {
      p.batch(() => {
        p.setData([c.t, ...p._keys.map((k) => c[k])], false);
        p.setScale('x', { min: Math.max(0, last - WINDOW_S), max: Math.max(WINDOW_S, last) });
      });
    }
  };

  return { Charts };
})();
