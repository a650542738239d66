// SPDX-License-Identifier: MIT
// The browser side of the web backend: the canvas, the keyboard, touch and pad input, the speaker's
// samples through Web Audio, sleeping without blocking the page, and the page's buttons. The PC's
// behaviour stays in C++ (backends/web/private/web_host.cpp): this file only carries pictures, events and samples.
//
// The page (shell.html) holds the elements this looks up by id: wt-stage, wt-canvas, wt-type, wt-status,
// wt-keys, wt-touch, wt-film-keys (with wt-speed and wt-film-sound), wt-answers, wt-bar, wt-fullscreen,
// wt-mute. What the page does around the program (page.js, games.js) meets this file through
// Module: Module.warptrail (this object, once the program has started), Module.warptrailSoundNow (the gesture
// that allows sound came before the program started: sound starts with it), Module.onRoundCrashed (called
// when a round of the player's game has crashed; its results are in WT.rounds), Module.onProgramEnd (called
// once when the program has ended), and WT.setAside (your games shown over the game).

var LibraryWarptrail = {
  $WT__deps: ['$stringToNewUTF8', 'free'],
  $WT: {
    started: false,
    ended: false,
    stage: null,
    canvas: null,
    ctx: null,
    frame: null,  // the screen at its own size (320x200 or 640x200), as the program last presented it
    frameCtx: null,
    up: null,  // the screen enlarged by whole multiples
    upCtx: null,
    image: null,
    typeInput: null,
    status: null,
    keysLine: null,
    muted: false,
    touchScreen: false,
    film: false,  // the program plays a recording
    question: false,  // the screen asks a question answered with Y or N
    typing: false,  // the line editor reads a typed answer
    wakeUp: null,  // the sleeping program's resume, when it sleeps
    sleepTimer: 0,
    channel: null,
    audio: null,  // {ctx, node?, queue?, ready, kind, queued, underruns, asleep, waking, sleepTimer}
    touch: null,
    pad: null,  // the stub or the browser's pads, read by wt_read_pad
    padSeen: false,
    rounds: [],  // the player's rounds as the program told them as they crashed: {score, skill}
    aside: false,  // the page shows something else over the game (your games): the game pauses, keys are the page's
    sleeps: 0,  // figures: how often the program slept, and presented a picture
    presents: 0,

    init: function() {
      WT.startedAt = performance.now();  // the program's clock starts now too
      WT.stage = document.getElementById('wt-stage');
      WT.canvas = document.getElementById('wt-canvas');
      WT.ctx = WT.canvas.getContext('2d', {alpha: false});
      WT.frame = document.createElement('canvas');
      WT.frameCtx = WT.frame.getContext('2d', {alpha: false});
      WT.up = document.createElement('canvas');
      WT.upCtx = WT.up.getContext('2d', {alpha: false});
      WT.typeInput = document.getElementById('wt-type');
      WT.status = document.getElementById('wt-status');
      WT.keysLine = document.getElementById('wt-keys');
      // On a touch screen the line tells the touch controls instead.
      WT.touchScreen = !!(window.matchMedia && matchMedia('(pointer: coarse)').matches);
      if (WT.touchScreen) WT.showKeysLine(document.getElementById('wt-touch'));
      WT.muted = false;
      try {
        WT.muted = window.localStorage && localStorage.getItem('warptrail-muted') === '1';
      } catch (e) {
        // Storage may be refused (file://, privacy settings): the button still works for this visit.
      }

      // Zero-length sleeps (a busy program letting the page paint) resume from a message, not a timer: the
      // browser would stretch chains of short timers to 4 ms.
      WT.channel = new MessageChannel();
      WT.channel.port1.onmessage = function() { WT.wake(); };

      window.addEventListener('keydown', WT.onKeyDown, true);
      window.addEventListener('keyup', WT.onKeyUp, true);
      window.addEventListener('resize', WT.layout);
      // The page around the stage changes too (a line shown or wrapped under it, the submit row): the stage's
      // own size and the bar's are watched, so the picture is laid out again on every change.
      if (typeof ResizeObserver === 'function') {
        var observer = new ResizeObserver(function() { WT.layout(); });
        observer.observe(WT.stage);
        observer.observe(document.getElementById('wt-bar'));
      }
      document.addEventListener('fullscreenchange', WT.layout);
      document.addEventListener('visibilitychange', WT.onVisibility);
      window.addEventListener('mousedown', function(event) {
        // The sound button decides for itself: a click that mutes starts nothing.
        if (!(event.target && event.target.closest && event.target.closest('#wt-mute'))) WT.startAudio();
      }, true);
      // A pad shows itself by its first button press: from then on the program looks at it often.
      window.addEventListener('gamepadconnected', function() {
        WT.padSeen = true;
        WT.wakeSoon();
      });
      WT.stage.addEventListener('touchstart', WT.onTouchStart, {passive: false});
      WT.stage.addEventListener('touchmove', WT.onTouchMove, {passive: false});
      WT.stage.addEventListener('touchend', WT.onTouchEnd, {passive: false});
      WT.stage.addEventListener('touchcancel', WT.onTouchCancel, {passive: false});
      WT.typeInput.addEventListener('beforeinput', WT.onBeforeInput);
      var fullscreen = document.getElementById('wt-fullscreen');
      fullscreen.addEventListener('click', function() {
        WT.toggleFullscreen();
        fullscreen.blur();  // keys go to the game, not to the button
      });
      var save = document.getElementById('wt-save');
      save.addEventListener('click', function() {
        WT.saveRecording();
        save.blur();
      });
      // A recording picked or dropped is played as a film: the page starts afresh with it.
      var film = document.getElementById('wt-film');
      var watch = document.getElementById('wt-watch');
      watch.addEventListener('click', function() {
        film.click();
        watch.blur();
      });
      film.addEventListener('change', function() {
        if (film.files && film.files[0]) WT.watchFile(film.files[0]);
      });
      window.addEventListener('dragover', function(e) { e.preventDefault(); });
      window.addEventListener('drop', function(e) {
        e.preventDefault();
        if (e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0]) WT.watchFile(e.dataTransfer.files[0]);
      });
      var mute = document.getElementById('wt-mute');
      mute.addEventListener('click', function() {
        WT.setMuted(!WT.muted);
        mute.blur();
      });
      // The answers a touch screen gets for a question: each button is its key. A press keeps the focus
      // where it is, so the device's keyboard, when it is up, stays up for Enter.
      var answers = document.getElementById('wt-answers');
      answers.addEventListener('mousedown', function(e) { e.preventDefault(); });
      answers.addEventListener('click', function(e) {
        var button = e.target.closest('button');
        if (!button || WT.ended) return;
        WT.startAudio();
        if (button.id === 'wt-keyboard') WT.showKeyboard();
        else WT.callKey(button.dataset.code, button.dataset.key, 0, 0);
      });
      var speed = document.getElementById('wt-speed');
      speed.addEventListener('change', function() {
        WT.setFilmSpeed(Number(speed.value));
        speed.blur();  // keys go to the film again
      });
      WT.showMuted();
      if (!document.fullscreenEnabled) fullscreen.hidden = true;
      WT.layout();
      WT.started = true;
      Module['warptrail'] = WT;  // for the page, tests and figures
      if (document.hidden) WT.onVisibility();
      if (Module['warptrailSoundNow']) WT.startAudio();
    },

    // The status line in place of the hint; an empty text brings the hint back. Control characters from a
    // file's name or a message are shown as U+FFFD.
    showStatusText: function(text) {
      WT.status.textContent = WarptrailPage.printable(text);
      WT.status.hidden = text === '';
      WT.keysLine.hidden = text !== '';
    },

    // Shows this hint line (keys, touch, film) in place of the one shown; the status line, while it says
    // something, stays in its place.
    showKeysLine: function(line) {
      var statusShown = WT.status && !WT.status.hidden;
      if (WT.keysLine) WT.keysLine.hidden = true;
      WT.keysLine = line;
      line.hidden = statusShown;
    },

    // The program plays a film: its own hint (Esc ends, Pause pauses, the speed), and its sound starts at
    // once where the browser allows it (the click or drop that chose the film came just before the page
    // started afresh); else with the first click, tap or key.
    beginFilm: function() {
      WT.film = true;
      WT.showKeysLine(document.getElementById('wt-film-keys'));
      WT.showAnswers();
      WT.startAudio();
      WT.showFilmSound();
      setTimeout(WT.showFilmSound, 500);
    },

    showFilmSound: function() {
      var note = document.getElementById('wt-film-sound');
      var speed = Number(document.getElementById('wt-speed').value);
      var text = '';
      if (WT.muted) text = '(sound is off)';
      else if (speed !== 1000) text = '(no sound but at 1\u00d7)';
      else if (!WT.audio || !WT.audio.ctx || WT.audio.ctx.state !== 'running') text = '\u00b7 click or tap for sound';
      note.textContent = text;
      note.hidden = text === '';
    },

    // A film's speed in thousandths, as --speed; the keys + and - step through the offered speeds too.
    setFilmSpeed: function(permille) {
      if (!WT.film || WT.ended) return;
      if (Module['_wt_film_speed'](permille)) document.getElementById('wt-speed').value = String(permille);
      WT.showFilmSound();
      WT.wakeSoon();
    },

    stepFilmSpeed: function(step) {
      var select = document.getElementById('wt-speed');
      var at = select.selectedIndex + step;
      if (at >= 0 && at < select.options.length) WT.setFilmSpeed(Number(select.options[at].value));
    },

    // The answers a touch screen is offered: Y and N for a question, the keyboard and Enter for a typed answer;
    // during a film, the keys that steer it (a tap on the picture ends a pause too).
    showAnswers: function() {
      var answers = document.getElementById('wt-answers');
      var asked = !WT.film && (WT.question || WT.typing);
      var show = WT.touchScreen && !WT.ended && !WT.aside && (WT.film || asked);
      answers.querySelectorAll('.wt-yes-no').forEach(function(b) { b.hidden = WT.film || !WT.question; });
      answers.querySelectorAll('.wt-typed').forEach(function(b) { b.hidden = WT.film || !WT.typing; });
      answers.querySelectorAll('.wt-film-steer').forEach(function(b) { b.hidden = !WT.film; });
      if (answers.hidden === !show) return;
      answers.hidden = !show;
      WT.layout();
    },

    // Starts the page afresh with a recording to play (the program reads it as it starts). The file's bytes
    // are kept as they are, one character each, so the program reads what the native program would.
    watchFile: function(file) {
      // The native program reads no recording larger than this; nor is there room to keep one over the reload.
      if (file.size > 16 * 1024 * 1024) {
        WT.showStatusText('not a recording: ' + WarptrailPage.printable(file.name) + ' is larger than 16 MiB');
        return;
      }
      file.arrayBuffer().then(function(buffer) {
        var problem = WarptrailPage.watchText(WarptrailPage.bytesText(buffer));  // page.js
        if (problem) WT.showStatusText(problem);
      });
    },

    // The game's recording so far as a download, warptrail-YYYYMMDD-HHMMSS.txt (the program keeps it after
    // the end too).
    saveRecording: function() {
      WarptrailPage.download(new Blob([WT.recordingText()], {type: 'text/plain'}),
                             'warptrail-' + WarptrailPage.fileStamp(new Date()) + '.txt');
    },

    // Your games shown over the game (aside) or not: meanwhile the game pauses as in a hidden tab, and keys
    // go to the page (the list's buttons and Tab), not to the game.
    setAside: function(aside) {
      WT.aside = !!aside;
      WT.onVisibility();
      WT.showAnswers();
      if (!aside) WT.layout();
    },

    // The recording of the game so far (kept after the end), as text.
    recordingText: function() {
      return UTF8ToString(Module['_wt_recording']());
    },

    // ---- Sleeping ----

    // Resumes the program if it sleeps (its deadline came, or input arrived that it should see at once).
    wake: function() {
      if (WT.sleepTimer) {
        clearTimeout(WT.sleepTimer);
        WT.sleepTimer = 0;
      }
      var wakeUp = WT.wakeUp;
      WT.wakeUp = null;
      if (wakeUp) wakeUp();
    },
    wakeSoon: function() {
      if (WT.wakeUp) WT.channel.port2.postMessage(0);
    },

    // ---- Picture ----

    // Sizes the canvas for the stage: the 4:3 picture as large as fits, centred, at exactly the device's
    // pixels (so the browser only copies it). The screen is drawn there in two steps, as in the window: enlarged
    // by whole multiples with hard edges (WT.up), then smoothly down to the size shown.
    layout: function() {
      if (!WT.stage) return;
      var ratio = window.devicePixelRatio || 1;
      var outW = Math.max(1, Math.floor(WT.stage.clientWidth * ratio));
      var outH = Math.max(1, Math.floor(WT.stage.clientHeight * ratio));
      var w = outW;
      var h = Math.floor(w * 3 / 4);
      if (h > outH) {
        h = outH;
        w = Math.min(outW, Math.floor(h * 4 / 3));
      }
      w = Math.max(w, 1);
      h = Math.max(h, 1);
      WT.canvas.style.width = (w / ratio) + 'px';
      WT.canvas.style.height = (h / ratio) + 'px';
      WT.canvas.style.left = (Math.floor((outW - w) / 2) / ratio) + 'px';
      WT.canvas.style.top = (Math.floor((outH - h) / 2) / ratio) + 'px';
      if (WT.canvas.width !== w || WT.canvas.height !== h) {
        WT.canvas.width = w;
        WT.canvas.height = h;
      }
      WT.drawScaled(null);
    },

    // Draws the picture into the canvas: all of it, or (rects, as [x, y, w, h] in screen pixels) only where
    // it changed. A clip leaves the rest alone and costs nothing to draw; inside it every pixel comes out as a
    // whole drawing would make it.
    drawScaled: function(rects) {
      if (!WT.image) return;
      var fw = WT.frame.width, fh = WT.frame.height;
      var w = WT.canvas.width, h = WT.canvas.height;
      var kx = Math.max(1, Math.ceil(w / fw)), ky = Math.max(1, Math.ceil(h / fh));
      var upW = fw * kx, upH = fh * ky;
      if (WT.up.width !== upW || WT.up.height !== upH) {
        WT.up.width = upW;
        WT.up.height = upH;
        rects = null;
      }
      var clip = function(ctx, sx, sy, margin) {
        ctx.save();
        ctx.beginPath();
        for (var i = 0; i < rects.length; i++) {
          var r = rects[i];
          var x0 = Math.floor(r[0] * sx) - margin, y0 = Math.floor(r[1] * sy) - margin;
          var x1 = Math.ceil((r[0] + r[2]) * sx) + margin, y1 = Math.ceil((r[1] + r[3]) * sy) + margin;
          ctx.rect(x0, y0, x1 - x0, y1 - y0);
        }
        ctx.clip();
      };
      if (rects) clip(WT.upCtx, kx, ky, 0);
      WT.upCtx.imageSmoothingEnabled = false;
      WT.upCtx.drawImage(WT.frame, 0, 0, upW, upH);
      if (rects) WT.upCtx.restore();
      // Smoothing reads the neighbours too: the clip takes in two more pixels each way.
      if (rects) clip(WT.ctx, w / fw, h / fh, 2);
      WT.ctx.imageSmoothingEnabled = true;
      WT.ctx.imageSmoothingQuality = 'low';  // bilinear: the enlargement has already made every edge sharp
      WT.ctx.drawImage(WT.up, 0, 0, w, h);
      if (rects) WT.ctx.restore();
    },

    // ---- Keys ----

    modifiers: function(event) {
      var altGr = event.getModifierState && event.getModifierState('AltGraph');
      var bits = 0;
      if (event.shiftKey) bits |= 1;
      if (event.ctrlKey && !altGr) bits |= 2;
      // The left Alt only, as on the PC: AltGr types characters on many layouts.
      if (event.altKey && !altGr && event.location !== 2) bits |= 4;
      if (event.getModifierState && event.getModifierState('NumLock')) bits |= 8;
      return bits;
    },

    onKeyDown: function(event) {
      if (!WT.started || WT.ended || WT.aside) return;
      if (event.isComposing) return;
      WT.startAudio();
      var code = event.code || '';
      var key = event.key || '';
      // Soft keyboards send Enter and Backspace without a physical key.
      if (code === '' && (key === 'Enter' || key === 'Backspace')) code = key;
      if (code === '') return;  // text from a soft keyboard arrives as input events
      if (WT.film && !event.ctrlKey && !event.altKey && !event.metaKey && (key === '+' || key === '-')) {
        if (!event.repeat) WT.stepFilmSpeed(key === '+' ? 1 : -1);
        event.preventDefault();
        return;
      }
      var handled = WT.callKey(code, key, WT.modifiers(event), event.repeat ? 1 : 0);
      if (handled & 1) event.preventDefault();
      if (handled & 2) WT.toggleFullscreen();
    },

    onKeyUp: function(event) {
      if (!WT.started || WT.ended || WT.aside) return;
      // Some systems take PrintScreen for themselves and let the page see only its release.
      if (event.code === 'PrintScreen' && !WT.printScreenDown) {
        WT.callKey('PrintScreen', 'PrintScreen', WT.modifiers(event), 0);
        event.preventDefault();
      }
      if (event.code === 'PrintScreen') WT.printScreenDown = false;
    },

    callKey: function(code, key, mods, repeat) {
      if (code === 'PrintScreen') WT.printScreenDown = true;
      var codePtr = stringToNewUTF8(code), keyPtr = stringToNewUTF8(key);
      var handled = Module['_wt_key_down'](codePtr, keyPtr, mods, repeat);
      _free(codePtr);
      _free(keyPtr);
      WT.wakeSoon();
      return handled;
    },

    onBeforeInput: function(event) {
      if (WT.ended) return;
      if (event.inputType === 'insertText' || event.inputType === 'insertReplacementText' ||
          event.inputType === 'insertCompositionText') {
        if (event.data) {
          var ptr = stringToNewUTF8(event.data);
          Module['_wt_text'](ptr);
          _free(ptr);
          WT.wakeSoon();
        }
      } else if (event.inputType === 'deleteContentBackward') {
        WT.callKey('Backspace', 'Backspace', 0, 0);
      } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
        WT.callKey('Enter', 'Enter', 0, 0);
      }
      event.preventDefault();
    },

    toggleFullscreen: function() {
      if (!document.fullscreenEnabled) return;
      if (document.fullscreenElement) {
        document.exitFullscreen().catch(function() {});
      } else {
        document.documentElement.requestFullscreen().catch(function() {});
      }
    },

    onVisibility: function() {
      if (!WT.started || WT.ended) return;
      var away = document.hidden || WT.aside;
      Module['_wt_visibility'](away ? 1 : 0);
      if (WT.audio && WT.audio.ctx) {
        if (away || WT.muted) WT.audio.ctx.suspend();
        else if (!WT.audio.asleep) WT.audio.ctx.resume();
      }
      WT.wakeSoon();
    },

    // ---- Touch: a swipe steers, a tap jumps (or opens the keyboard for a typed answer), a long press opens
    // the keyboard at any time (for the questions answered with a single key). ----

    onTouchStart: function(event) {
      if (WT.ended) return;
      event.preventDefault();
      var t = event.changedTouches[0];
      if (event.touches.length > 1) return;
      WT.touch = {x: t.clientX, y: t.clientY, moved: false, at: performance.now()};
    },

    onTouchMove: function(event) {
      event.preventDefault();
      var touch = WT.touch;
      if (!touch || WT.ended) return;
      var t = event.changedTouches[0];
      var dx = t.clientX - touch.x, dy = t.clientY - touch.y;
      // Long enough to be meant: a few millimetres. Each further stretch of that length steers again.
      if (dx * dx + dy * dy < 24 * 24) return;
      touch.moved = true;
      touch.x = t.clientX;
      touch.y = t.clientY;
      Module['_wt_swipe'](dx, dy);
      WT.wakeSoon();
    },

    onTouchEnd: function(event) {
      event.preventDefault();
      var touch = WT.touch;
      WT.touch = null;
      if (!touch || WT.ended) return;
      WT.startAudio();  // a touch ending is the gesture browsers accept for sound
      if (touch.moved) return;
      // The keyboard is brought up here, in the gesture itself: some browsers show it for no other focus.
      // A film types nothing: a tap there only ends a pause.
      if (!WT.film && (Module['_wt_typing']() || performance.now() - touch.at >= 600)) {
        WT.showKeyboard();
      } else {
        Module['_wt_tap']();
        WT.wakeSoon();
      }
    },

    onTouchCancel: function() {
      WT.touch = null;
    },

    showKeyboard: function() {
      WT.typeInput.value = '';
      WT.typeInput.focus({preventScroll: true});
    },

    // ---- Sound ----

    setMuted: function(muted) {
      WT.muted = muted;
      try {
        if (window.localStorage) localStorage.setItem('warptrail-muted', muted ? '1' : '0');
      } catch (e) {
      }
      WT.showMuted();
      if (WT.film) WT.showFilmSound();
      // Muted, the audio stops altogether (the device's thread too), so it costs nothing; the click that
      // turns it on again is the gesture that may start it.
      if (muted) {
        WT.clearAudio();
        if (WT.audio && WT.audio.ctx && WT.audio.ctx.state !== 'closed') WT.audio.ctx.suspend();
      } else {
        WT.startAudio();
      }
    },

    // The button says what it does: "turn sound off" while the sound is on (or will start with the first
    // key), "turn sound on" while it is off; its icon shows the state.
    showMuted: function() {
      var mute = document.getElementById('wt-mute');
      document.getElementById('wt-mute-word').textContent = WT.muted ? 'on' : 'off';
      mute.classList.toggle('wt-muted', WT.muted);
      mute.title = WT.muted ? 'the sound is off' : 'the sound is on';
    },

    // Browsers allow sound only after a gesture on the page: the first key, click or touch starts it.
    startAudio: function() {
      if (WT.muted || WT.ended) return;
      if (WT.audio) {
        var audio = WT.audio;
        // Suspended by the browser (no gesture yet) or by a mute: on again. (Asleep while quiet, the next
        // sound wakes it.)
        if (audio.ctx && audio.ctx.state === 'suspended' && !audio.asleep && !document.hidden) {
          audio.ctx.resume().then(function() { if (WT.film) WT.showFilmSound(); }, function() {});
        }
        return;
      }
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) {
        WT.audio = {ready: false};
        return;
      }
      var ctx;
      try {
        ctx = new Context({sampleRate: 48000, latencyHint: 'interactive'});
      } catch (e) {
        WT.audio = {ready: false};
        return;
      }
      var audio = {ctx: ctx, ready: false, queued: 0, underruns: 0, kind: '', asleep: false, waking: false,
                   sleepTimer: 0};
      WT.audio = audio;
      var scriptFallback = function() {
        // No audio worklet (an insecure origin, an older browser): the same queue on the page's thread.
        warptrailSpeakerWorklet();
        audio.queue = new globalThis.WarptrailSpeakerQueue(ctx.sampleRate);
        var node = ctx.createScriptProcessor(1024, 0, 1);
        node.onaudioprocess = function(event) {
          audio.queue.fill(event.outputBuffer.getChannelData(0));
          audio.queued = audio.queue.queued;
          audio.underruns = audio.queue.underruns;
          audio.averageQueued = audio.queue.playedBlocks ? audio.queue.queuedSum / audio.queue.playedBlocks : 0;
        };
        node.connect(ctx.destination);
        audio.node = node;
        audio.kind = 'script';
        audio.ready = true;
      };
      if (ctx.audioWorklet && typeof AudioWorkletNode !== 'undefined') {
        // The worklet's file lies beside warptrail.js.
        ctx.audioWorklet.addModule(locateFile('speaker_worklet.js')).then(function() {
          var node = new AudioWorkletNode(ctx, 'warptrail-speaker',
                                          {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
          node.port.onmessage = function(event) {
            audio.queued = event.data.queued;
            audio.underruns = event.data.underruns;
            audio.averageQueued = event.data.averageQueued;
          };
          node.connect(ctx.destination);
          audio.node = node;
          audio.kind = 'worklet';
          audio.ready = true;
        }).catch(scriptFallback);
      } else {
        scriptFallback();
      }
      if (document.hidden) ctx.suspend();
      else ctx.resume().then(function() { if (WT.film) WT.showFilmSound(); }, function() {});
    },

    // Quiet for a tenth of a second (between the game's sounds), the audio goes to sleep: a running context
    // wakes its thread every 128 samples whether or not there is anything to play. The next sound wakes it
    // (in 5 to 8 ms here); its samples wait in the queue meanwhile, which starts playing only once 16 ms are
    // there anyway.
    audioQuiet: function() {
      var audio = WT.audio;
      if (audio.sleepTimer) clearTimeout(audio.sleepTimer);
      audio.sleepTimer = setTimeout(function() {
        audio.sleepTimer = 0;
        if (audio.ctx.state !== 'running' || audio.waking) return;
        audio.asleep = true;
        audio.ctx.suspend();
      }, 100);
    },

    audioSound: function() {
      var audio = WT.audio;
      if (audio.sleepTimer) {
        clearTimeout(audio.sleepTimer);
        audio.sleepTimer = 0;
      }
      // Asleep until it runs again: the samples sent meanwhile wait in the queue.
      if (audio.asleep && !audio.waking) {
        audio.waking = true;
        audio.ctx.resume().then(function() {
          audio.waking = false;
          audio.asleep = audio.ctx.state !== 'running';
        }, function() { audio.waking = false; });
      }
    },

    clearAudio: function() {
      var audio = WT.audio;
      if (!audio || !audio.ready) return;
      if (audio.kind === 'worklet') audio.node.port.postMessage('clear');
      else audio.queue.clear();
    },
  },

  wt_init__deps: ['$WT'],
  wt_init: function() {
    WT.init();
  },

  // Sleeps at most ms milliseconds; input arriving (or the tab coming back) wakes it early.
  wt_sleep__deps: ['$WT'],
  wt_sleep: function(ms) {
    // Called twice per sleep (unwinding, then rewinding); the callback runs once, as the sleep begins.
    Asyncify.handleSleep(function(wakeUp) {
      WT.sleeps++;
      WT.wakeUp = wakeUp;
      if (ms <= 0) {
        WT.channel.port2.postMessage(0);
      } else {
        WT.sleepTimer = setTimeout(function() {
          WT.sleepTimer = 0;
          WT.wake();
        }, ms);
      }
    });
  },

  // Shows a w x h picture of 32-bit RGBA pixels: all of it (whole), or the count rectangles at rects (x, y,
  // w, h as ints) where it changed.
  wt_present__deps: ['$WT'],
  wt_present: function(pixels, w, h, rects, count, whole) {
    WT.presents++;
    if (!WT.image || WT.image.width !== w || WT.image.height !== h) {
      WT.image = new ImageData(w, h);
      WT.frame.width = w;
      WT.frame.height = h;
      whole = 1;
    }
    WT.image.data.set(HEAPU8.subarray(pixels, pixels + w * h * 4));
    if (whole) {
      WT.frameCtx.putImageData(WT.image, 0, 0);
      WT.drawScaled(null);
      return;
    }
    var list = [];
    for (var i = 0; i < count; i++) {
      var r = [HEAP32[(rects >> 2) + 4 * i], HEAP32[(rects >> 2) + 4 * i + 1], HEAP32[(rects >> 2) + 4 * i + 2],
               HEAP32[(rects >> 2) + 4 * i + 3]];
      WT.frameCtx.putImageData(WT.image, 0, 0, r[0], r[1], r[2], r[3]);
      list.push(r);
    }
    WT.drawScaled(list);
  },

  // A line under the picture in place of the keys; an empty text brings the keys back.
  wt_set_status__deps: ['$WT'],
  wt_set_status: function(text) {
    WT.showStatusText(UTF8ToString(text));
  },

  // Whether a typed answer is being read: the soft keyboard goes away when it is not.
  wt_typing_changed__deps: ['$WT'],
  wt_typing_changed: function(typing) {
    WT.typing = !!typing;
    if (!typing && document.activeElement === WT.typeInput) WT.typeInput.blur();
    WT.showAnswers();
  },

  // Whether the screen asks a question answered with Y or N: a touch screen gets those answers; once it is
  // answered (play goes on), the device's keyboard, if a long press brought it up, goes away.
  wt_question_changed__deps: ['$WT'],
  wt_question_changed: function(asked) {
    WT.question = !!asked;
    if (!asked && !WT.typing && document.activeElement === WT.typeInput) WT.typeInput.blur();
    WT.showAnswers();
  },

  // The program plays a recording as a film.
  wt_film_begun__deps: ['$WT'],
  wt_film_begun: function() {
    WT.beginFilm();
  },

  // Saves a w x h RGBA picture as a PNG download with the given file name.
  wt_save_png__deps: ['$WT'],
  wt_save_png: function(pixels, w, h, name) {
    var canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    var image = new ImageData(w, h);
    image.data.set(HEAPU8.subarray(pixels, pixels + w * h * 4));
    canvas.getContext('2d').putImageData(image, 0, 0);
    var fileName = UTF8ToString(name);
    canvas.toBlob(function(blob) {
      if (blob) WarptrailPage.download(blob, fileName);
    }, 'image/png');
  },

  // 1 when samples can be played now (sound started by a gesture, not muted, tab shown).
  wt_audio_ready__deps: ['$WT'],
  wt_audio_ready: function() {
    var audio = WT.audio;
    return audio && audio.ready && !WT.muted && !document.hidden &&
        (audio.ctx.state === 'running' || audio.asleep) ? 1 : 0;
  },

  wt_audio_rate__deps: ['$WT'],
  wt_audio_rate: function() {
    return WT.audio && WT.audio.ctx ? WT.audio.ctx.sampleRate : 48000;
  },

  // Queues count float samples for playing.
  wt_audio_push__deps: ['$WT'],
  wt_audio_push: function(samples, count) {
    var audio = WT.audio;
    if (!audio || !audio.ready) return;
    var block = new Float32Array(HEAPF32.buffer, samples, count).slice();
    WT.audioSound();
    if (audio.kind === 'worklet') audio.node.port.postMessage(block, [block.buffer]);
    else audio.queue.push(block);
  },

  // The sound has ended for now: what is queued plays out.
  wt_audio_end__deps: ['$WT'],
  wt_audio_end: function() {
    var audio = WT.audio;
    if (!audio || !audio.ready) return;
    if (audio.kind === 'worklet') audio.node.port.postMessage('end');
    else audio.queue.end();
    WT.audioQuiet();
  },

  wt_audio_clear__deps: ['$WT'],
  wt_audio_clear: function() {
    WT.clearAudio();
  },

  // Reads the first connected pad into out (floats): up, down, left, right, stick x, stick y, A, B, Start,
  // Back. Returns 0 when no pad is connected. Pads with the standard layout are read by its button numbers.
  wt_read_pad__deps: ['$WT'],
  wt_read_pad: function(out) {
    if (!navigator.getGamepads) return 0;
    var pads;
    try {
      pads = navigator.getGamepads();
    } catch (e) {
      return 0;
    }
    var pad = null;
    for (var i = 0; pads && i < pads.length; i++) {
      if (pads[i] && pads[i].connected !== false) {
        pad = pads[i];
        break;
      }
    }
    if (!pad) return 0;
    var pressed = function(index) {
      var b = pad.buttons && pad.buttons[index];
      if (!b) return 0;
      return (typeof b === 'object' ? (b.pressed || b.value > 0.5) : b > 0.5) ? 1 : 0;
    };
    var axis = function(index) {
      var v = pad.axes && pad.axes[index];
      return typeof v === 'number' && isFinite(v) ? v : 0;
    };
    var values = [pressed(12), pressed(13), pressed(14), pressed(15), axis(0), axis(1),
                  pressed(0), pressed(1), pressed(9), pressed(8)];
    for (var k = 0; k < values.length; k++) HEAPF32[(out >> 2) + k] = values[k];
    return 1;
  },

  wt_pad_seen__deps: ['$WT'],
  wt_pad_seen: function() {
    return WT.padSeen ? 1 : 0;
  },

  // The program has ended: the page stops taking input and says so.
  wt_finish__deps: ['$WT'],
  wt_finish: function() {
    WT.ended = true;
    WT.showAnswers();
    if (document.activeElement === WT.typeInput) WT.typeInput.blur();
    if (WT.audio && WT.audio.ctx) WT.audio.ctx.close().catch(function() {});
    WT.wakeUp = null;
    if (Module['onProgramEnd']) Module['onProgramEnd']();
  },

  // A round of the player's game has crashed (not a film's) with this score at this skill: the page keeps
  // it with the game, and may say how to submit the game.
  wt_round_crashed__deps: ['$WT'],
  wt_round_crashed: function(score, skill) {
    WT.rounds.push({score: score, skill: skill});
    if (Module['onRoundCrashed']) Module['onRoundCrashed']();
  },

  // Figures and tests: every tone as the PC scheduled it, [start ns, end ns, Hz], in Module.warptrailTones.
  wt_trace_tone: function(start, end, freq) {
    (Module['warptrailTones'] = Module['warptrailTones'] || []).push([start, end, freq]);
  },

  // Figures and tests: what the speaker path is doing.
  wt_audio_queued_samples__deps: ['$WT'],
  wt_audio_queued_samples: function() {
    return WT.audio && WT.audio.ready ? WT.audio.queued : -1;
  },
};

autoAddDeps(LibraryWarptrail, '$WT');
mergeInto(LibraryManager.library, LibraryWarptrail);
