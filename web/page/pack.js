// A sound pack as the page holds it: every file under the folder that holds
// rskt/, by its path relative to that folder ("rskt/411/idle.wav"), whatever
// the user picked: that folder, rskt/ itself, or one model's folder.
'use strict';

const PackFiles = (() => {
  const SOUND_NAMES = ['idle.wav', 'engine.wav', 'wind.wav', 'shiftup.wav', 'shiftdn.wav', 'backfire.wav'];
  const isModelId = (s) => /^(0|[1-9]\d{0,4})$/.test(s) && Number(s) <= 65535;  // as the plugin names the folder

  function cleanParts(path) {
    return String(path).replace(/\\/g, '/').split('/').filter((p) => p !== '' && p !== '.');
  }

  // files: [{path, bytes}] with paths as picked (the folder input's
  // webkitRelativePath, a drop's walk, or paths already relative to the
  // folder holding rskt/). fallbackModel: the model id a lone model folder
  // with a name that is not a model id stands for.
  // Returns {files: [{path, bytes}], picked: 'root' | 'rskt' | 'model', name},
  // and checkFiles where the sound root is not named "rskt" in exactly that
  // case: the plugin in the page finds it as Windows does, but the check must
  // see the name the folder really has, as the native check does.
  function normalise(files, fallbackModel) {
    const entries = files.map((f) => ({ parts: cleanParts(f.path), bytes: f.bytes }))
      .filter((e) => e.parts.length > 0 && !e.parts.includes('..'));
    if (entries.length === 0) throw new Error('the folder is empty');
    // The first "rskt" folder on any path decides where the pack's root is.
    let best = null;
    for (const e of entries) {
      const i = e.parts.slice(0, -1).findIndex((p) => p.toLowerCase() === 'rskt');
      if (i >= 0 && (best === null || i < best)) best = i;
    }
    const out = [], asNamed = [];
    if (best !== null) {
      const prefix = entries.find((e) => e.parts.length > best + 1 && e.parts[best].toLowerCase() === 'rskt').parts.slice(0, best);
      for (const e of entries) {
        if (e.parts.length <= best || !prefix.every((p, k) => e.parts[k] === p)) continue;
        const rest = e.parts.slice(best);
        if (rest.length === 1 && rest[0].toLowerCase() === 'rskt') continue;
        asNamed.push({ path: rest.join('/'), bytes: e.bytes });
        if (rest[0].toLowerCase() === 'rskt') rest[0] = 'rskt';
        out.push({ path: rest.join('/'), bytes: e.bytes });
      }
      const renamed = asNamed.some((f, k) => f.path !== out[k].path);
      return { files: out, picked: 'root', name: prefix.join('/') || 'rskt', ...(renamed ? { checkFiles: asNamed } : {}) };
    }
    // No rskt/: either rskt/ under another name (model folders inside) or one
    // model's folder (sound files inside). A common top folder from the folder
    // input is dropped first.
    const top = entries[0].parts.length > 1 && entries.every((e) => e.parts.length > 1 && e.parts[0] === entries[0].parts[0])
      ? entries[0].parts[0] : null;
    const rel = entries.map((e) => ({ parts: top !== null ? e.parts.slice(1) : e.parts, bytes: e.bytes }));
    const hasModelFolders = rel.some((e) => e.parts.length >= 2 && isModelId(e.parts[0]));
    const hasSounds = rel.some((e) => e.parts.length === 1 && SOUND_NAMES.includes(e.parts[0].toLowerCase()));
    if (hasModelFolders && !hasSounds) {
      for (const e of rel) out.push({ path: ['rskt', ...e.parts].join('/'), bytes: e.bytes });
      return { files: out, picked: 'rskt', name: top || 'rskt' };
    }
    if (hasSounds) {
      const id = top !== null && isModelId(top) ? String(Number(top)) : String(fallbackModel);
      for (const e of rel) {
        if (e.parts.length === 1) out.push({ path: `rskt/${id}/${e.parts[0]}`, bytes: e.bytes });
      }
      return { files: out, picked: 'model', name: top || id, model: Number(id) };
    }
    throw new Error('no rskt/ folder, no model folders and no sound files (idle.wav, engine.wav, ...) in it');
  }

  // The models of a normalised pack: {id, sounds: [names present]}, by id.
  function models(files) {
    const found = new Map();
    for (const f of files) {
      const p = f.path.split('/');
      if (p.length === 3 && p[0] === 'rskt' && isModelId(p[1])) {
        if (!found.has(p[1])) found.set(p[1], []);
        if (SOUND_NAMES.includes(p[2].toLowerCase())) found.get(p[1]).push(p[2]);
      }
    }
    return [...found.entries()].map(([id, sounds]) => ({ id: Number(id), folder: id, sounds: sounds.sort() }))
      .sort((a, b) => a.id - b.id);
  }

  // A folder's entries worth reading: beside an rskt/ folder only it and
  // fmod.txd (a whole game folder holds gigabytes the plugin never reads).
  async function wantedEntries(dir) {
    const all = [];
    for await (const entry of dir.values()) all.push(entry);
    const rskt = all.find((e) => e.kind === 'directory' && e.name.toLowerCase() === 'rskt');
    if (!rskt) return all;
    return all.filter((e) => e === rskt || (e.kind === 'file' && e.name.toLowerCase() === 'fmod.txd'));
  }

  // Every wanted file under a FileSystemDirectoryHandle: [{path, bytes}].
  async function readHandle(dir, prefix = dir.name, depth = 0, out = []) {
    if (depth > 3) return out;  // rskt/<model>/<file> is three deep below the game folder
    for (const entry of await wantedEntries(dir)) {
      const path = prefix + '/' + entry.name;
      if (entry.kind === 'directory') {
        await readHandle(entry, path, depth + 1, out);
      } else {
        const file = await entry.getFile();
        if (file.size > 256 * 1024 * 1024) continue;
        out.push({ path, bytes: new Uint8Array(await file.arrayBuffer()) });
      }
    }
    return out;
  }

  // Which of a File list (the folder input's) to read, by the same rule.
  function wantedFiles(fileList) {
    const list = [...fileList].map((f) => ({ file: f, parts: cleanParts(f.webkitRelativePath || f.name) }));
    const rsktAt = (parts) => parts.slice(0, -1).findIndex((p) => p.toLowerCase() === 'rskt');
    const depths = list.map((e) => rsktAt(e.parts)).filter((i) => i >= 0);
    if (depths.length === 0) return list.filter((e) => e.parts.length <= 3).map((e) => e.file);
    const d = Math.min(...depths);
    return list.filter((e) => rsktAt(e.parts) === d || (e.parts.length === d + 1 && e.parts[d].toLowerCase() === 'fmod.txd'))
      .map((e) => e.file);
  }

  // A cheap stamp of a folder's state (names, sizes, times) to notice a change.
  async function stampHandle(dir, prefix = '', depth = 0, parts = []) {
    if (depth > 3) return parts;
    for (const entry of await wantedEntries(dir)) {
      const path = prefix + '/' + entry.name;
      if (entry.kind === 'directory') await stampHandle(entry, path, depth + 1, parts);
      else {
        const f = await entry.getFile();
        parts.push(`${path}:${f.size}:${f.lastModified}`);
      }
    }
    return depth === 0 ? parts.sort().join('\n') : parts;
  }

  // A drop's items, walked through the entries API (every browser that drops folders has it).
  async function readDropEntries(items) {
    const out = [];
    const readEntry = (entry, path, depth) => new Promise((resolve) => {
      if (entry.isFile) {
        entry.file(async (file) => {
          out.push({ path, bytes: new Uint8Array(await file.arrayBuffer()) });
          resolve();
        }, () => resolve());
      } else if (entry.isDirectory && depth <= 4) {
        const reader = entry.createReader();
        const all = [];
        const more = () => reader.readEntries(async (batch) => {
          if (batch.length === 0) {
            for (const e of all) await readEntry(e, path + '/' + e.name, depth + 1);
            resolve();
          } else {
            all.push(...batch);
            more();
          }
        }, () => resolve());
        more();
      } else resolve();
    });
    const entries = [];
    for (const item of items) {
      const e = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (e) entries.push(e);
    }
    for (const e of entries) await readEntry(e, e.name, 0);
    return out;
  }

  return { SOUND_NAMES, normalise, models, readHandle, wantedFiles, stampHandle, readDropEntries };
})();
