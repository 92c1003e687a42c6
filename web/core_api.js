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
      const name = String(o.name || 'drive.toml').replace(/.*[\/\\]/, '') || 'drive.toml';
      const M = await instance(this.wasmModule, this.files);
      writeFile(M.FS, '/in/' + name, typeof driveText === 'string' ? new TextEncoder().encode(driveText) : asBytes(driveText));
      const rc = callWithString(M, 'rk_render', ['/in/' + name, o.fps || 30]);
      const log = readIf(M.FS, '/game/Ruskelt_log.txt');
      const result = {log: log ? latin1(log) : ''};
      if (rc !== 0) {
        result.error = utf8(M.FS.readFile('/out/error.txt'));
        return result;
      }
      result.wav = M.FS.readFile('/out/render.wav');
      result.journal = utf8(M.FS.readFile('/out/journal.txt'));
      return result;
    }

    // `name`: the log's file name, as the report shows it (default Ruskelt_log.txt).
    async doctor(logBytes, options) {
      const name = String((options && options.name) || 'Ruskelt_log.txt').replace(/.*[\/\\]/, '') || 'Ruskelt_log.txt';
      const M = await instance(this.wasmModule, []);
      writeFile(M.FS, '/in/' + name, logBytes);
      M.FS.chdir('/in');
      if (callWithString(M, 'rk_doctor', [name]) !== 0) {
        throw new Error(utf8(M.FS.readFile('/out/error.txt')));
      }
      return {json: JSON.parse(utf8(M.FS.readFile('/out/doctor.json'))), html: utf8(M.FS.readFile('/out/doctor.html'))};
    }
  }

  let compiled = null;
  return {
    // Compiles the inlined WebAssembly once; resolves to the core.
    async load() {
      if (!compiled) compiled = WebAssembly.compile(decodeBase64(RuskeltCoreWasmBase64));
      return new Core(await compiled);
    },
    instance,
  };
})();
