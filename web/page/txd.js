// Ruskelt Studio: fmod.txd from a PNG, for players without ruskelt-sim. The
// browser decodes the PNG; the module's writer (make-txd's own) makes the file.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const kSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const kMaxPngBytes = 64 * 1024 * 1024;  // make-txd's
  const kMaxSide = 4096;                  // make-txd's; the module refuses past it with make-txd's text

  let coreP = null;
  const core = () => (coreP = coreP || RuskeltCore.load());

  // The file's pixels, unpremultiplied and unconverted. A 2D canvas keeps
  // its pixels premultiplied, which rounds the colour of a semi-transparent
  // pixel; WebGL reads the decoded image back as it is, so it is used where
  // the browser has it.
  function readPixelsGl(bitmap) {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl || bitmap.width > gl.getParameter(gl.MAX_TEXTURE_SIZE) || bitmap.height > gl.getParameter(gl.MAX_TEXTURE_SIZE)) return null;
    try {
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
      const fb = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
      const out = new Uint8Array(bitmap.width * bitmap.height * 4);
      // The texture's first row is the image's top one, so rows come top first.
      gl.readPixels(0, 0, bitmap.width, bitmap.height, gl.RGBA, gl.UNSIGNED_BYTE, out);
      return gl.getError() === gl.NO_ERROR ? out : null;
    } finally {
      const lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
    }
  }
  function readPixels2d(bitmap) {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bitmap, 0, 0);
    const d = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return new Uint8Array(d.buffer, d.byteOffset, d.byteLength);
  }

  // {width, height, rgba, via: 'webgl'|'2d'|'none'}, or a refusal (an Error) in make-txd's words.
  async function decodePng(pngBytes, shown) {
    const b = pngBytes instanceof Uint8Array ? pngBytes : new Uint8Array(pngBytes);
    if (b.length > kMaxPngBytes) {
      // make-txd names a file it will not read as "the image "NAME"".
      const named = shown === 'the image' ? shown : `the image "${shown}"`;
      throw new Error(`${named} is larger than 64 MiB (it holds ${b.length} bytes)`);
    }
    if (b.length < 8 || kSignature.some((v, i) => b[i] !== v)) {
      throw new Error(`${shown} is not a PNG image (it does not start with the PNG signature)`);
    }
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([b], { type: 'image/png' }),
        { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    } catch (e) {
      throw new Error(`${shown} is not a PNG image this browser can decode`);
    }
    try {
      const { width, height } = bitmap;
      // Too large: the module gives make-txd's refusal without the pixels.
      if (width > kMaxSide || height > kMaxSide) return { width, height, rgba: new Uint8Array(0), via: 'none' };
      const gl = readPixelsGl(bitmap);
      return gl ? { width, height, rgba: gl, via: 'webgl' } : { width, height, rgba: readPixels2d(bitmap), via: '2d' };
    } finally {
      bitmap.close();
    }
  }

  // What in the file the browser's decoding (colorSpaceConversion 'none')
  // takes otherwise than libpng does for make-txd: 16-bit samples (rounded to
  // 8 bits by the browser, by libpng to the nearest) and a gamma other than
  // sRGB's (libpng converts it to sRGB; 'none' leaves the samples as stored).
  function pngTraits(b) {
    const traits = { bits16: b.length > 24 && b[24] === 16, gamma: null };
    const u32 = (at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
    for (let at = 8; at + 8 <= b.length;) {
      const type = String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
      if (type === 'IDAT' || type === 'IEND') break;
      if (type === 'sRGB') return { ...traits, gamma: null };
      if (type === 'gAMA' && at + 12 <= b.length) traits.gamma = u32(at + 8) / 100000;
      at += 12 + u32(at);
    }
    // libpng treats a gamma within 5% of sRGB's 1/2.2 as sRGB.
    if (traits.gamma !== null && Math.abs(traits.gamma * 2.2 - 1) < 0.05) traits.gamma = null;
    return traits;
  }

  // {txd, width, height, alpha, via}; rejects with the reason.
  async function makeTxd(pngBytes, name) {
    const shown = name || 'the image';
    const image = await decodePng(pngBytes, shown);
    const c = await core();
    const txd = await c.makeTxd({ width: image.width, height: image.height, rgba: image.rgba, name: shown });
    let alpha = false;
    for (let i = 3; i < image.rgba.length && !alpha; i += 4) alpha = image.rgba[i] !== 255;
    let partial = false;
    for (let i = 3; i < image.rgba.length && !partial; i += 4) partial = image.rgba[i] !== 255 && image.rgba[i] !== 0;
    const traits = pngTraits(pngBytes instanceof Uint8Array ? pngBytes : new Uint8Array(pngBytes));
    return { txd, width: image.width, height: image.height, alpha, partial, via: image.via, ...traits };
  }

  // ---------------------------------------------------------------- the panel
  let url = null;
  let last = null;
  async function show(pngBytes, name) {
    const out = $('txd-result');
    out.innerHTML = '<p class="dim">making fmod.txd…</p>';
    try {
      const r = await makeTxd(pngBytes, name);
      last = { ok: true, bytes: r.txd.byteLength };
      if (url) URL.revokeObjectURL(url);
      url = URL.createObjectURL(new Blob([r.txd], { type: 'application/octet-stream' }));
      const notes = [];
      if (r.width !== 128 || r.height !== 64) {
        notes.push(`The menu draws the logo 128 x 64 pixels, so this ${r.width} x ${r.height} image is scaled to that; a 128 x 64 image shows pixel for pixel.`);
      }
      if (r.partial && r.via === '2d') {
        notes.push('This browser gave the semi-transparent pixels through a 2D canvas, which can round their colour by a step or two; <code>ruskelt-sim make-txd</code> on Linux gives them exactly.');
      }
      if (r.bits16) {
        notes.push('This PNG has 16 bits a colour; the browser rounds them to the file\'s 8 a little differently from <code>ruskelt-sim make-txd</code> (by one step at most): invisible, but the files differ. Save the PNG with 8 bits a colour to get the very same file.');
      }
      if (r.gamma !== null) {
        notes.push(`This PNG states its own gamma (${r.gamma.toFixed(4)}), which the page does not apply: its colours may look darker or lighter in the game than in an image viewer (<code>ruskelt-sim make-txd</code> applies it). Save the PNG as plain sRGB to be sure.`);
      }
      out.innerHTML = `<p id="txd-ok">fmod.txd: the texture "fmod", ${r.width} x ${r.height} pixels, 32-bit ${r.alpha ? 'with' : 'without'} transparency, ${r.txd.byteLength} bytes.</p>` +
        `<p><a id="txd-download" class="button primary" download="fmod.txd" href="${url}">Download fmod.txd</a> and put it beside <code>Ruskelt.asi</code> in the game folder.</p>` +
        notes.map((n) => `<p class="dim txd-note">${n}</p>`).join('');
    } catch (e) {
      last = { ok: false, reason: String(e && e.message || e) };
      out.innerHTML = `<p class="error" id="txd-error">Not made: ${esc(last.reason)}</p>`;
    }
    return last;
  }

  // A PNG dropped anywhere on the page comes here (studio.js routes it).
  $('txd-file').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    e.target.value = '';
    if (f) await show(new Uint8Array(await f.arrayBuffer()), f.name);
  });

  window.RuskeltStudioTxd = { show, lastResult: () => last };
  if (window.RuskeltStudio) {
    // The file's bytes (a Uint8Array), or a rejection with the reason.
    window.RuskeltStudio.makeTxd = async (pngBytes, name) => (await makeTxd(pngBytes, name)).txd;
    window.RuskeltStudio.pngPixels = (pngBytes) => decodePng(pngBytes, 'the image');
  }
})();
