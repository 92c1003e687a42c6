// The live charts: the last 30 s of the telemetry the worklet sends, one
// canvas per quantity, pauses and menus shaded behind the lines.
//
// They are strip charts: at each update the drawn plot is moved left by the
// whole pixels the drive time has advanced and only the new rows are drawn
// at the right edge. A charting library that rebuilds every series' path at
// each redraw made megabytes of short-lived objects a second, which waited
// for a late collection and grew the page's memory over a long drive; here
// an update allocates next to nothing. The whole is drawn again only when
// the size or a value range changes.
'use strict';

const LiveCharts = (() => {
  const WINDOW_S = 30;
  const CAPACITY = 144 * WINDOW_S + 512;  // rows kept: 30 s at the highest frame rate
  const HEIGHT = 120;                     // CSS pixels per chart
  const LEFT = 46, RIGHT = 16, TOP = 8, BOTTOM = 20;
  const MAX_UPDATES_PER_S = 30;           // plot moves per second of drive time, at most
  // Running, paused, menu page. Opaque (the tints over white), so that
  // painting a column twice at the strip's seam leaves no darker line.
  const SHADE = ['#fff', 'rgb(238, 231, 251)', 'rgb(244, 233, 209)'];
  const RESTART = '#bf8700';
  const GRID = '#eaeef2', AXIS = '#57606a';

  // Columns kept per row; t is seconds of drive time (audio time). NaN where
  // a row has no value (no loop playing, no layer levels yet).
  const COLS = ['t', 'speed', 'gear', 'throttle', 'brake', 'pitch', 'volume', 'wind',
    'idle', 'engine', 'windLevel', 'oneShots', 'output', 'state'];

  const niceUp = (v, step) => Math.ceil(v / step - 1e-9) * step;
  const niceDown = (v, step) => Math.floor(v / step + 1e-9) * step;

  const CHART_DEFS = [
    {
      title: 'Speed (units) and gear',
      series: [
        { key: 'speed', label: 'speed', color: '#1f6feb' },
        { key: 'gear', label: 'gear ×10', color: '#8250df', stepped: true },
      ],
      range: (lo, hi) => [0, Math.max(60, niceUp(hi, 20))],
    },
    {
      title: 'Throttle and brake',
      series: [
        { key: 'throttle', label: 'throttle', color: '#2da44e' },
        { key: 'brake', label: 'brake', color: '#cf222e' },
      ],
      range: () => [0, 1.05],
    },
    {
      title: 'Loop pitch',
      series: [{ key: 'pitch', label: 'pitch', color: '#bf3989' }],
      range: (lo, hi) => [Math.min(0.5, niceDown(lo, 0.25)), Math.max(2, niceUp(hi, 0.5))],
    },
    {
      title: 'Volumes',
      series: [
        { key: 'volume', label: 'loop volume', color: '#0969da' },
        { key: 'wind', label: 'wind volume', color: '#57606a' },
      ],
      range: () => [0, 1.05],
    },
    {
      title: 'Level at the listener (dBFS)',
      series: [
        { key: 'idle', label: 'idle', color: '#1a7f37' },
        { key: 'engine', label: 'engine', color: '#0969da' },
        { key: 'windLevel', label: 'wind', color: '#8c959f' },
        { key: 'oneShots', label: 'one-shots', color: '#bc4c00' },
        { key: 'output', label: 'output', color: '#24292f', width: 1 },
      ],
      range: () => [-90, 0],
    },
  ];

  // Grid lines for a range: about four, at a round step.
  function ticks(lo, hi) {
    const span = hi - lo, raw = span / 4, mag = Math.pow(10, Math.floor(Math.log10(raw)));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * mag).find((s) => s >= raw) || 10 * mag;
    const out = [];
    for (let v = niceUp(lo, step); v <= hi + 1e-9; v += step) out.push(+v.toFixed(6));
    return out;
  }

  // One chart: its canvas, value range and how far it has been drawn.
  function Chart(def, box) {
    this.def = def;
    const wrap = document.createElement('div');
    wrap.className = 'chart';
    const head = document.createElement('div');
    head.className = 'chart-head';
    const title = document.createElement('b');
    title.textContent = def.title;
    head.appendChild(title);
    for (const s of def.series) {
      const key = document.createElement('span');
      key.className = 'chart-key';
      const swatch = document.createElement('i');
      swatch.style.background = s.color;
      key.append(swatch, s.label);
      head.appendChild(key);
    }
    this.canvas = document.createElement('canvas');
    this.canvas.dataset.title = def.title;
    this.canvas.style.cssText = `display: block; width: 100%; height: ${HEIGHT}px`;
    wrap.append(head, this.canvas);
    box.appendChild(wrap);
    this.ctx = this.canvas.getContext('2d');
    this.range = def.range(0, 0);
    this.full = true;      // the whole must be drawn again
    this.head = 0;         // the plot's right edge, in columns (device pixels) of drive time
    this.drawn = 0;        // rows drawn (a count over the whole drive)
    this.column = 0;       // the newest drawn row's column
    this.marksSeen = 0;    // marks drawn, as for rows
    this.ticks = ticks(this.range[0], this.range[1]);
  }

  // Reads the canvas's size only after a resize: reading it at every update
  // would lay the page out each time.
  Chart.prototype.layout = function () {
    if (this.sized) return this.canvas.width > 0;
    this.sized = true;
    const dpr = window.devicePixelRatio || 1;
    const w = Math.round(this.canvas.clientWidth * dpr), h = Math.round(HEIGHT * dpr);
    if (w !== this.canvas.width || h !== this.canvas.height) {
      this.canvas.width = w;
      this.canvas.height = h;
      this.full = true;
    }
    this.dpr = dpr;
    this.left = Math.round(LEFT * dpr);
    this.top = Math.round(TOP * dpr);
    this.right = Math.max(this.left + 1, w - Math.round(RIGHT * dpr));
    this.bottom = Math.max(this.top + 1, h - Math.round(BOTTOM * dpr));
    this.perSecond = (this.right - this.left) / WINDOW_S;
    return w > 0;
  };

  // The value range the rows of the window call for.
  Chart.prototype.fit = function (data) {
    const [lo, hi] = data.extent(this.def.series);
    return lo <= hi ? this.def.range(lo, hi) : this.def.range(0, 0);
  };

  Chart.prototype.y = function (v) {
    const [lo, hi] = this.range;
    return this.bottom - ((v - lo) / (hi - lo)) * (this.bottom - this.top);
  };

  // x of a drive time, the newest row just left of the right edge.
  Chart.prototype.x = function (t) {
    return this.right - 1 - (this.head - t * this.perSecond);
  };

  // Paints the plot's columns [x0, right) anew: background, state shading,
  // grid, lines and restart marks, all clipped to them, for the rows from
  // `from` (a row left of x0, so that lines enter from the edge) to `to`.
  // What is inside comes out as a full drawing would have it, so a strip
  // meets the older image without a seam.
  Chart.prototype.paintRegion = function (data, marks, x0, from, to) {
    const ctx = this.ctx, top = this.top, h = this.bottom - this.top, x = (i) => this.x(data.at('t', i));
    ctx.save();
    ctx.beginPath();
    ctx.rect(x0, top, this.right - x0, h);
    ctx.clip();
    ctx.fillStyle = SHADE[0];
    ctx.fillRect(x0, top, this.right - x0, h);
    // A pause or menu run shades from its first row to the next run's first.
    let runFrom = from;
    for (let i = from + 1; i <= to; i++) {
      if (i < to && data.at('state', i) === data.at('state', runFrom)) continue;
      const kind = data.at('state', runFrom);
      if (kind !== 0) {
        const l = Math.round(x(runFrom)), r = Math.round(x(i < to ? i : to - 1));
        ctx.fillStyle = SHADE[kind];
        if (r > l) ctx.fillRect(l, top, r - l, h);
      }
      runFrom = i;
    }
    ctx.fillStyle = GRID;
    for (const v of this.ticks) ctx.fillRect(x0, Math.round(this.y(v)), this.right - x0, 1);
    ctx.lineJoin = 'round';
    for (const s of this.def.series) {
      ctx.strokeStyle = s.color;
      ctx.lineWidth = (s.width || 1.5) * this.dpr;
      ctx.beginPath();
      let pen = false, lastY = 0;
      for (let i = from; i < to; i++) {
        const v = data.at(s.key, i);
        if (Number.isNaN(v)) {
          pen = false;
          continue;
        }
        const xi = x(i), y = this.y(v);
        if (!pen) ctx.moveTo(xi, y);
        else if (s.stepped) {
          ctx.lineTo(xi, lastY);
          ctx.lineTo(xi, y);
        } else ctx.lineTo(xi, y);
        pen = true;
        lastY = y;
      }
      ctx.stroke();
    }
    ctx.fillStyle = RESTART;
    for (const m of marks.list) {
      const xm = Math.round(this.x(m.seconds));
      if (xm + this.dpr >= x0 && xm < this.right) ctx.fillRect(xm - this.dpr, top, 2 * this.dpr, h);
    }
    ctx.restore();
  };

  // The axes' labels: the value axis at a full drawing, the time axis (drive
  // time, moving with the plot) at every update.
  Chart.prototype.paintTimeAxis = function () {
    const ctx = this.ctx, dpr = this.dpr;
    ctx.fillStyle = '#fff';
    ctx.fillRect(this.left, this.bottom, this.canvas.width - this.left, this.canvas.height - this.bottom);
    ctx.fillStyle = AXIS;
    ctx.font = `${11 * dpr}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    const step = this.right - this.left < 420 * dpr ? 10 : 5;
    const newest = (this.head + 1) / this.perSecond;
    for (let s = Math.ceil((newest - WINDOW_S) / step) * step; s <= newest; s += step) {
      if (s < 0) continue;
      const x = this.x(s);
      if (x < this.left + 14 * dpr) continue;  // the label would reach into the value axis
      ctx.fillRect(Math.round(x), this.bottom, 1, 3 * dpr);
      ctx.fillText(s + ' s', x, this.bottom + 6 * dpr);
    }
  };

  Chart.prototype.paintValueAxis = function () {
    const ctx = this.ctx, dpr = this.dpr;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, this.left, this.bottom + dpr);
    ctx.fillStyle = AXIS;
    ctx.font = `${11 * dpr}px system-ui, sans-serif`;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (const v of this.ticks) ctx.fillText(String(v), this.left - 6 * dpr, this.y(v));
    ctx.fillRect(this.left - 1, this.top, 1, this.bottom - this.top);
  };

  Chart.prototype.draw = function (data, marks, forceFull) {
    if (!this.layout()) return;
    const rows = data.total, first = data.first();
    const newest = rows ? data.at('t', rows - 1) : 0;
    const head = Math.floor(Math.max(newest, WINDOW_S) * this.perSecond);
    const column = Math.floor(newest * this.perSecond);
    const shift = head - this.head;
    let full = this.full || forceFull || shift >= this.right - this.left || shift < 0;
    if (!full) {
      // Drawn once the newest row is a few columns on (in the first 30 s the
      // plot stands still and the lines grow to the right).
      const step = Math.max(1, Math.ceil(this.perSecond / MAX_UPDATES_PER_S));
      if (column - this.column < step && marks.count === this.marksSeen) return;
      // A value that widens the range needs the whole drawn again, on the new
      // scale (a fixed range stays as it is: values past it are cut).
      const [lo, hi] = data.extent(this.def.series, this.drawn);
      const wider = this.def.range(lo, hi);
      full = lo <= hi && (wider[0] < this.range[0] || wider[1] > this.range[1]);
    }
    const freshMarks = Math.min(marks.list.length, marks.count - this.marksSeen);
    this.head = head;
    this.column = column;
    this.marksSeen = marks.count;
    if (full) {
      this.full = false;
      this.range = this.fit(data);
      this.ticks = ticks(this.range[0], this.range[1]);
      this.paintRegion(data, marks, this.left, first, rows);
      this.paintValueAxis();
      this.paintTimeAxis();
      this.drawn = rows;
      return;
    }
    const w = this.right - this.left, h = this.bottom - this.top;
    if (shift > 0) this.ctx.drawImage(this.canvas, this.left + shift, this.top, w - shift, h, this.left, this.top, w - shift, h);
    // Painted anew: the columns the move left bare, and from a little left of
    // the last drawn row (its line's end) on; a new restart mark anywhere.
    const pad = Math.ceil(3 * this.dpr) + 1;
    let x0 = this.right - shift;
    if (this.drawn > first) x0 = Math.min(x0, Math.floor(this.x(data.at('t', this.drawn - 1))) - pad);
    for (let i = marks.list.length - freshMarks; i < marks.list.length; i++) {
      x0 = Math.min(x0, Math.round(this.x(marks.list[i].seconds)) - pad);
    }
    x0 = Math.max(this.left, x0);
    let from = Math.max(first, this.drawn - 1);
    while (from > first && this.x(data.at('t', from)) >= x0 - pad) from--;
    this.paintRegion(data, marks, x0, from, rows);
    if (shift > 0) this.paintTimeAxis();
    this.drawn = rows;
  };

  // The rows of the last 30 s: one ring of numbers per column, so that
  // keeping them makes no garbage.
  function Rows() {
    this.cols = Object.fromEntries(COLS.map((c) => [c, new Float64Array(CAPACITY)]));
    this.total = 0;  // rows pushed since the last clear
    this.lo = 0;     // the oldest row still shown
  }
  // The oldest row shown: one just before the window, so that its line
  // enters from the edge. Only moves on, as the drive time does.
  Rows.prototype.first = function () {
    const newest = this.total ? this.at('t', this.total - 1) : 0;
    let i = Math.max(this.lo, this.total - CAPACITY);
    while (i < this.total - 1 && this.at('t', i + 1) < newest - WINDOW_S) i++;
    this.lo = i;
    return i;
  };
  Rows.prototype.at = function (col, i) {
    return this.cols[col][i % CAPACITY];
  };
  Rows.prototype.put = function (col, v) {
    this.cols[col][this.total % CAPACITY] = v == null ? NaN : v;
  };
  // The lowest and highest value of the series from row `from` on (lo > hi
  // when there is none).
  Rows.prototype.extent = function (series, from) {
    let lo = Infinity, hi = -Infinity;
    const start = Math.max(from || 0, this.first());
    for (const s of series) {
      for (let i = start; i < this.total; i++) {
        const v = this.at(s.key, i);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    return [lo, hi];
  };

  function Charts(box) {
    this.box = box;
    this.data = new Rows();
    this.marks = { list: [], count: 0 };
    this.charts = CHART_DEFS.map((def) => new Chart(def, box));
    this.full = true;
    this.lastSecond = -1;
    new ResizeObserver(() => {
      this.full = true;
      for (const c of this.charts) c.sized = false;
    }).observe(box);
  }

  Charts.prototype.push = function (rows) {
    const d = this.data;
    for (const r of rows) {
      d.put('t', r.t);
      d.put('speed', r.speed);
      d.put('gear', r.gear * 10);
      d.put('throttle', r.throttle);
      d.put('brake', r.brake);
      d.put('pitch', r.pitch);
      d.put('volume', r.volume);
      d.put('wind', r.wind);
      d.put('idle', r.layers ? Math.max(-90, r.layers.idle) : null);
      d.put('engine', r.layers ? Math.max(-90, r.layers.engine) : null);
      d.put('windLevel', r.layers ? Math.max(-90, r.layers.wind) : null);
      d.put('oneShots', r.layers ? Math.max(-90, r.layers.oneShots) : null);
      d.put('output', Math.max(-90, r.output));
      d.put('state', r.menuPage >= 0 && !r.pauseMenu ? 2 : r.paused ? 1 : 0);
      d.total++;
    }
  };

  // A plugin restart (the only mark drawn): a line at its drive time.
  Charts.prototype.mark = function (m) {
    if (m.kind !== 'restart') return;
    this.marks.list.push(m);
    if (this.marks.list.length > 200) this.marks.list.shift();
    this.marks.count++;
  };

  Charts.prototype.clear = function () {
    this.data.total = 0;
    this.data.lo = 0;
    this.marks.list.length = 0;
    this.marks.count = 0;
    this.full = true;
  };

  // Draws the whole again at the next update (the charts were hidden).
  Charts.prototype.redraw = function () {
    this.full = true;
    for (const c of this.charts) c.sized = false;
  };

  Charts.prototype.draw = function () {
    const d = this.data;
    // Once a second of drive time, a range may narrow again as the values
    // that widened it leave the window.
    const second = d.total ? Math.floor(d.at('t', d.total - 1)) : 0;
    let full = this.full;
    if (second !== this.lastSecond) {
      this.lastSecond = second;
      for (const c of this.charts) {
        const r = c.fit(d);
        if (r[0] !== c.range[0] || r[1] !== c.range[1]) c.full = true;
      }
    }
    this.full = false;
    for (const c of this.charts) c.draw(d, this.marks, full);
  };

  return { Charts };
})();
