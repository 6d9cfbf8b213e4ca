// The page's side of the web front end, run inside the emscripten module before main():
// loading the asset pack and the saved progress, the canvas, input, Web Audio, alerts,
// notices, downloads and new tabs, and the hooks tests and benchmarks use (window.plumtopia).
'use strict';

var plumtopiaCanvas = document.getElementById('canvas');
var plumtopiaStatus = document.getElementById('status');
var plumtopiaHooks = window.plumtopia = window.plumtopia || {};
plumtopiaHooks.firstFrameAt = null;
plumtopiaHooks.framesPresented = 0;
plumtopiaHooks.ready = new Promise(function (resolve, reject) {
  plumtopiaHooks.resolveReady = resolve;
  plumtopiaHooks.rejectReady = reject;
});

Module.canvas = plumtopiaCanvas;
Module.print = function (text) { console.log(text); };
Module.printErr = function (text) { console.warn(text); };

// The page's address picks the seed and, for tests, a frame to stop at: ?seed=1&hold=30.
Module.arguments = [];
(function () {
  var query = new URLSearchParams(window.location.search);
  ['seed', 'hold'].forEach(function (name) {
    if (query.has(name)) Module.arguments.push('--' + name, query.get(name));
  });
})();

Module.plumtopiaFail = function (message) {
  console.error('plumtopia: ' + message);
  if (plumtopiaStatus) {
    plumtopiaStatus.textContent = message;
    plumtopiaStatus.hidden = false;
  }
  plumtopiaHooks.rejectReady(new Error(message));
};
Module.onAbort = function (what) { Module.plumtopiaFail('the game stopped: ' + what); };

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  // The asset pack: every file named in assets.txt, into /assets.
  addRunDependency('plumtopia-assets');
  FS.mkdir('/assets');
  fetch('assets/assets.txt', {cache: 'no-cache'}).then(function (response) {
    if (!response.ok) throw new Error('assets/assets.txt: ' + response.status + ' ' + response.statusText);
    return response.text();
  }).then(function (text) {
    var names = text.split('\n').filter(function (name) { return name.length > 0; });
    return Promise.all(names.map(function (name) {
      return fetch('assets/' + encodeURIComponent(name)).then(function (response) {
        if (!response.ok) throw new Error('assets/' + name + ': ' + response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      }).then(function (bytes) { FS.writeFile('/assets/' + name, new Uint8Array(bytes)); });
    }));
  }).then(function () {
    removeRunDependency('plumtopia-assets');
  }).catch(function (error) {
    Module.plumtopiaFail('the game could not load its pictures and sounds (' + error.message + ')');
  });

  // The saved progress: /data lives in IndexedDB.
  addRunDependency('plumtopia-data');
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  FS.syncfs(true, function (error) {
    if (error) console.warn('plumtopia: the saved progress could not be read (' + error + '); starting afresh');
    removeRunDependency('plumtopia-data');
  });
});

Module.postRun = Module.postRun || [];
Module.postRun.push(function () {
  if (plumtopiaStatus) plumtopiaStatus.hidden = true;
  plumtopiaHooks.resolveReady();
});

// ---- Saving: every flush of the settings store is carried to IndexedDB. IDBFS writes all
// changed files of one sync in a single transaction, so a tab closed in the middle leaves the
// previous sync's files whole. One sync at a time; flushes during one make one more after it.
var plumtopiaSync = {busy: false, again: false, waiters: []};
Module.plumtopiaSaveData = function () {
  if (plumtopiaSync.busy) {
    plumtopiaSync.again = true;
    return;
  }
  plumtopiaSync.busy = true;
  FS.syncfs(false, function (error) {
    plumtopiaSync.busy = false;
    if (error) console.error('plumtopia: the progress could not be saved in the browser (' + error + ')');
    if (plumtopiaSync.again) {
      plumtopiaSync.again = false;
      Module.plumtopiaSaveData();
      return;
    }
    var waiters = plumtopiaSync.waiters;
    plumtopiaSync.waiters = [];
    waiters.forEach(function (resolve) { resolve(); });
  });
};
// Resolves once everything flushed so far is in IndexedDB.
plumtopiaHooks.saved = function () {
  if (!plumtopiaSync.busy) return Promise.resolve();
  return new Promise(function (resolve) { plumtopiaSync.waiters.push(resolve); });
};

// ---- The frame: the renderer's RGBA straight onto the canvas (1024 x 768 backing store,
// stretched over the window by the page's style).
var plumtopiaContext = null;
Module.plumtopiaPresent = function (pointer, width, height) {
  if (!plumtopiaContext) plumtopiaContext = plumtopiaCanvas.getContext('2d', {alpha: false});
  if (plumtopiaCanvas.width !== width) plumtopiaCanvas.width = width;
  if (plumtopiaCanvas.height !== height) plumtopiaCanvas.height = height;
  var pixels = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
  plumtopiaContext.putImageData(new ImageData(pixels, width, height), 0, 0);
  if (plumtopiaHooks.firstFrameAt === null) plumtopiaHooks.firstFrameAt = performance.now();
  plumtopiaHooks.framesPresented++;
};

Module.plumtopiaLog = function (line) { console.log(line); };

Module.plumtopiaEnded = function () {
  if (plumtopiaStatus) {
    plumtopiaStatus.textContent = 'Bye! Reload the page to play again.';
    plumtopiaStatus.hidden = false;
  }
};

// ---- Web Audio. Browsers start sound only after a gesture: the context is made on the
// first touch or key. Music asked for before that starts then; one-shot effects asked for
// before that are past and skipped, looping ones start then.
var plumtopiaAudio = Module.plumtopiaAudio = {
  context: null,
  musicNode: null,
  musicLevel: 1,
  effectsLevel: 1,
  wanted: null,      // {path, loop, source}
  effects: new Map(),  // id -> {level, gain, source, stopped}
  waitingLoops: new Map(),
  decoded: new Map(),
  paused: false,

  unlock: function () {
    if (this.context) return;
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    this.context = new Context();
    this.musicNode = this.context.createGain();
    this.musicNode.gain.value = this.musicLevel;
    this.musicNode.connect(this.context.destination);
    if (this.paused) this.context.suspend();
    if (this.wanted) this.startMusic(this.wanted);
    var loops = Array.from(this.waitingLoops.entries());
    this.waitingLoops.clear();
    loops.forEach(function (entry) { plumtopiaAudio.effect.apply(plumtopiaAudio, [entry[0]].concat(entry[1])); });
  },
  buffer: function (path) {
    var audio = this;
    if (!this.decoded.has(path)) {
      var bytes = FS.readFile(path);
      this.decoded.set(path, this.context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength))
        .catch(function (error) {
          console.warn('[audio] cannot decode "' + path + '": ' + error);
          audio.decoded.delete(path);
          throw error;
        }));
    }
    return this.decoded.get(path);
  },
  music: function (path, loop) {
    this.stopMusic();
    this.wanted = {path: path, loop: loop, source: null};
    if (this.context) this.startMusic(this.wanted);
  },
  startMusic: function (wanted) {
    var audio = this;
    this.buffer(wanted.path).then(function (buffer) {
      if (audio.wanted !== wanted || wanted.source) return;
      var source = audio.context.createBufferSource();
      source.buffer = buffer;
      source.loop = wanted.loop;
      source.connect(audio.musicNode);
      source.start();
      wanted.source = source;
    }, function () {});
  },
  stopMusic: function () {
    if (this.wanted && this.wanted.source) this.wanted.source.stop();
    this.wanted = null;
  },
  musicVolume: function (level) {
    this.musicLevel = level;
    if (this.musicNode) this.musicNode.gain.value = level;
  },
  effect: function (id, path, loop, pitch, pan, level) {
    if (!this.context) {
      if (loop) this.waitingLoops.set(id, [path, loop, pitch, pan, level]);
      return;
    }
    var audio = this;
    var effect = {level: level, loop: loop, gain: null, source: null, stopped: false};
    this.effects.set(id, effect);
    this.buffer(path).then(function (buffer) {
      if (effect.stopped) return;
      var context = audio.context;
      var source = context.createBufferSource();
      source.buffer = buffer;
      source.loop = loop;
      source.playbackRate.value = pitch;
      effect.gain = context.createGain();
      effect.gain.gain.value = level * audio.effectsLevel;
      var panner = context.createStereoPanner();
      panner.pan.value = pan;
      source.connect(effect.gain).connect(panner).connect(context.destination);
      source.onended = function () { if (audio.effects.get(id) === effect) audio.effects.delete(id); };
      source.start();
      effect.source = source;
    }, function () { audio.effects.delete(id); });
  },
  stopEffect: function (id) {
    this.waitingLoops.delete(id);
    var effect = this.effects.get(id);
    if (!effect) return;
    effect.stopped = true;
    if (effect.source) effect.source.stop();
    this.effects.delete(id);
  },
  stopAllEffects: function () {
    var audio = this;
    Array.from(this.effects.keys()).forEach(function (id) { audio.stopEffect(id); });
    this.waitingLoops.clear();
  },
  effectsVolume: function (level) {
    this.effectsLevel = level;
    this.effects.forEach(function (effect) {
      if (effect.gain) effect.gain.gain.value = effect.level * level;
    });
  },
  pause: function (paused) {
    this.paused = paused;
    if (!this.context) return;
    if (paused) this.context.suspend();
    else this.context.resume();
  },
  // What plays now, for tests.
  state: function () {
    var playing = [];
    this.effects.forEach(function (effect, id) {
      if (effect.source) playing.push({id: id, loop: effect.loop, gain: effect.gain.gain.value});
    });
    return {
      unlocked: this.context !== null,
      running: this.context !== null && this.context.state === 'running',
      music: this.wanted && this.wanted.source ? this.wanted.path : null,
      musicLevel: this.musicNode ? this.musicNode.gain.value : this.musicLevel,
      effects: playing,
    };
  },
};
plumtopiaHooks.audioState = function () { return plumtopiaAudio.state(); };

// ---- Alerts: an in-page dialog per alert, the newest on top. Buttons left to right:
// negative (cancel text), neutral (other text), positive (return text); with no texts one
// neutral "OK". Escape picks the negative button when there is one (else the lone "OK").
var plumtopiaAlerts = [];
Module.plumtopiaAlert = function (key, title, message, cancelText, returnText, otherText) {
  var buttons = [];
  if (cancelText) buttons.push({text: cancelText, index: -2});
  if (otherText) buttons.push({text: otherText, index: -3});
  if (returnText) buttons.push({text: returnText, index: -1});
  var escape = cancelText ? -2 : null;
  if (buttons.length === 0) {
    buttons.push({text: 'OK', index: -3});
    escape = -3;
  }
  var shade = document.createElement('div');
  shade.className = 'plumtopia-alert';
  shade.setAttribute('role', 'alertdialog');
  shade.style.zIndex = String(10 + plumtopiaAlerts.length);
  var box = document.createElement('div');
  box.className = 'plumtopia-alert-box';
  var heading = document.createElement('h2');
  heading.textContent = title;
  var text = document.createElement('p');
  text.textContent = message;
  var row = document.createElement('div');
  row.className = 'plumtopia-alert-buttons';
  var alert = {key: key, element: shade, escape: escape};
  buttons.forEach(function (button) {
    var element = document.createElement('button');
    element.textContent = button.text;
    element.dataset.button = String(button.index);
    element.addEventListener('click', function () { plumtopiaAnswer(alert, button.index); });
    row.appendChild(element);
  });
  box.appendChild(heading);
  box.appendChild(text);
  box.appendChild(row);
  shade.appendChild(box);
  document.body.appendChild(shade);
  plumtopiaAlerts.push(alert);
};
function plumtopiaAnswer(alert, index) {
  var at = plumtopiaAlerts.indexOf(alert);
  if (at < 0) return;
  plumtopiaAlerts.splice(at, 1);
  alert.element.remove();
  Module.ccall('plumtopia_alert_answer', null, ['string', 'number'], [alert.key, index]);
}

// ---- Notices (the toast), downloads (the shared picture) and new tabs.
var plumtopiaNoticeTimer = null;
Module.plumtopiaNotice = function (text) {
  var notice = document.getElementById('notice');
  if (!notice) return;
  notice.textContent = text;
  notice.hidden = false;
  clearTimeout(plumtopiaNoticeTimer);
  plumtopiaNoticeTimer = setTimeout(function () { notice.hidden = true; }, 4000);
};
Module.plumtopiaDownload = function (name, bytes) {
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
};
Module.plumtopiaOpenUrl = function (url) {
  var protocol;
  try {
    protocol = new URL(url).protocol;
  } catch (error) {
    return;
  }
  if (protocol === 'https:' || protocol === 'http:') window.open(url, '_blank', 'noopener,noreferrer');
};

// ---- Input: the mouse's left button or the first finger is the one touch, in canvas
// pixels; the game maps them to design points with the same exact fit as the picture.
(function () {
  var active = null;
  function send(kind, event) {
    if (!Module.calledRun) return;
    var box = plumtopiaCanvas.getBoundingClientRect();
    Module._plumtopia_touch(kind, event.clientX - box.left, event.clientY - box.top, box.width, box.height);
  }
  plumtopiaCanvas.addEventListener('pointerdown', function (event) {
    plumtopiaAudio.unlock();
    if (active !== null || !event.isPrimary || (event.pointerType === 'mouse' && event.button !== 0)) return;
    active = event.pointerId;
    plumtopiaCanvas.setPointerCapture(event.pointerId);
    event.preventDefault();
    send(0, event);
  });
  plumtopiaCanvas.addEventListener('pointermove', function (event) {
    if (event.pointerId === active) send(1, event);
  });
  function end(event) {
    if (event.pointerId !== active) return;
    active = null;
    send(2, event);
  }
  plumtopiaCanvas.addEventListener('pointerup', end);
  plumtopiaCanvas.addEventListener('pointercancel', end);
  plumtopiaCanvas.addEventListener('contextmenu', function (event) { event.preventDefault(); });

  window.addEventListener('keydown', function (event) {
    plumtopiaAudio.unlock();
    // Backspace would leave the page in some browsers.
    if (event.key === 'Backspace' || event.key === 'Escape') event.preventDefault();
  });
  window.addEventListener('keyup', function (event) {
    if (event.key !== 'Escape' && event.key !== 'Backspace') return;
    event.preventDefault();
    var top = plumtopiaAlerts[plumtopiaAlerts.length - 1];
    if (top) {
      if (event.key === 'Escape' && top.escape !== null) plumtopiaAnswer(top, top.escape);
      return;
    }
    if (Module.calledRun) Module._plumtopia_back();
  });
  document.addEventListener('visibilitychange', function () {
    if (Module.calledRun) Module._plumtopia_hidden(document.hidden ? 1 : 0);
    if (document.hidden && Module.calledRun) Module.plumtopiaSaveData();
  });
})();

// ---- Hooks for tests and benchmarks.
plumtopiaHooks.frames = function () { return Module._plumtopia_frames(); };
plumtopiaHooks.scene = function () { return UTF8ToString(Module._plumtopia_scene()); };
plumtopiaHooks.setting = function (key) { return Module.ccall('plumtopia_setting', 'number', ['string'], [key]) === 1; };
plumtopiaHooks.testSave = function (n) { Module._plumtopia_test_save(n); };
plumtopiaHooks.testAudio = {
  play: function (file, loop, gain) {
    return Module.ccall('plumtopia_test_effect', 'number', ['string', 'number', 'number'], [file, loop ? 1 : 0, gain]);
  },
  stop: function (id) { Module._plumtopia_test_stop_effect(id); },
  stopAll: function () { Module._plumtopia_test_stop_all_effects(); },
  volume: function (level) { Module._plumtopia_test_effects_volume(level); },
};
plumtopiaHooks.testOpenUrl = function (url) {
  return Module.ccall('plumtopia_test_open_url', 'number', ['string'], [url]) === 1;
};
plumtopiaHooks.measureFrames = function (count) { return UTF8ToString(Module._plumtopia_measure_frames(count)); };
plumtopiaHooks.replay = function (script, seed) {
  var trace = Module.ccall('plumtopia_replay', 'string', ['string', 'number'], [script, seed === undefined ? 1 : seed]);
  return {status: Module._plumtopia_replay_status(), trace: trace};
};
