// SPDX-License-Identifier: MIT
// Figures of the browser build, printed (nothing here passes or fails on a number):
//   - the page's files, raw and gzip-compressed (the goal is for wasm + js);
//   - page load to the title drawn;
//   - CPU of the page's renderer process waiting at the title, and in play at skill 3 (with sound as the page
//     plays it, asleep while quiet; with the sound kept playing, its audio context checked running all along);
//   - key to picture: a digit typed at the first setup question (a key dispatched through the DevTools
//     protocol, timed from the key event's own time stamp) to the end of the canvas's redraw that shows it;
//   - the pace of 200 steps at step_delay 20 (skill 1) on the page's clock against the model (the headless
//     program's trace);
//   - the sound's delay from the tone timeline to the audio device.
// Usage: node figures.mjs [--seconds N] [--cpu-only]   (each CPU figure over N s, 20 by default; --cpu-only:
// the size and the CPU only; needs build/web/site and build/default/warptrail, as the browser test)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {closeBrowser, headlessBinary, launchBrowser, openPage, serveWebDir, sleep, waitForPage, waitForStart,
        webDir} from './support.mjs';

const args = process.argv.slice(2);
const secondsAt = args.indexOf('--seconds');
const seconds = secondsAt >= 0 ? Number(args[secondsAt + 1]) : 20;
const cpuOnly = args.includes('--cpu-only');
const kClock = '12:00:00';
const kRoundAtMs = 8200;  // the round starts at 12:00:08: room around the square (see browser.test.mjs)
const kPauseToneHz = 30000;  // every step plays this inaudible tone: the steps, counted

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const pct = (x) => `${(100 * x).toFixed(2)}%`;

function sizes() {
  let raw = 0, gz = 0;
  console.log('=== size ===');
  for (const name of ['warptrail.wasm', 'warptrail.js', 'warptrail.html', 'page.js', 'games.js', 'page.css', 'speaker_worklet.js']) {
    const bytes = fs.readFileSync(path.join(webDir, name));
    const packed = zlib.gzipSync(bytes, {level: 9}).length;
    console.log(`  ${name.padEnd(16)} ${kb(bytes.length).padStart(10)} raw ${kb(packed).padStart(10)} gzip`);
    if (name === 'warptrail.wasm' || name === 'warptrail.js') {
      raw += bytes.length;
      gz += packed;
    }
  }
  console.log(`  wasm + js        ${kb(raw).padStart(10)} raw ${kb(gz).padStart(10)} gzip (goal: at most 400 KB gzip)`);
}

// CPU seconds of every renderer process of the browser, through the DevTools protocol.
async function rendererCpuSeconds(browser) {
  const session = await browser.target().createCDPSession();
  const info = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  const cpu = {};
  for (const p of info.processInfo) cpu[`${p.type}:${p.id}`] = p.cpuTime;
  return cpu;
}

async function cpuShare(browser, page, durationS, during) {
  const before = await rendererCpuSeconds(browser);
  const start = Date.now();
  const work = during ? during() : sleep(durationS * 1000);
  await work;
  const elapsed = (Date.now() - start) / 1000;
  const afterCpu = await rendererCpuSeconds(browser);
  // The page's renderer is the busiest one (others are spares); the other processes by kind, added up.
  const shares = {};
  for (const key of Object.keys(afterCpu)) {
    const type = key.split(':')[0];
    const share = (afterCpu[key] - (before[key] || 0)) / elapsed;
    shares[type] = type === 'renderer' ? Math.max(shares[type] || 0, share) : (shares[type] || 0) + share;
  }
  return {shares, elapsed};
}

function printShares(label, {shares, elapsed}) {
  const others = Object.entries(shares).filter(([type]) => type !== 'renderer')
                     .map(([type, share]) => `${type} ${pct(share)}`).join(', ');
  console.log(`  ${label}: renderer ${pct(shares.renderer || 0)} of a core over ${elapsed.toFixed(1)} s` +
              (others ? ` (${others})` : ''));
}

// Plays the setup answers with the round starting at 12:00:08 in the page's time of day.
async function startRound(page, skill) {
  await waitForPage(page, () => Module.warptrail.frame.width === 640);
  await page.keyboard.press('Space');
  await waitForPage(page, () => Module._wt_typing() === 1);
  for (const key of [String(skill), 'Enter', '0', 'Enter', '1']) {
    await page.keyboard.press(key);
    await sleep(150);
  }
  await page.waitForFunction((at) => performance.now() - Module.warptrail.startedAt >= at,
                             {polling: 10, timeout: 20000}, kRoundAtMs);
  await page.keyboard.press('Enter');
  // The round start draws, then waits for the first direction key: wait until the screen rests.
  let last = '', since = Date.now();
  for (;;) {
    await sleep(100);
    const now = await page.evaluate(() => {
      const p = Module._wt_screen_colors();
      let h = 0;
      for (let i = 0; i < 64000; i++) h = (h * 31 + Module.HEAPU8[p + i]) | 0;
      return String(h);
    });
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since > 1200) {
      return;
    }
  }
}

// Steers an outward square spiral from inside the page, turning after 2, 2, 4, 4, 6, 6, ... steps (counted by
// the steps' tones as the program schedules them), so the square keeps moving without meeting its own trail.
// The turns are queued from the tone hook itself: no timers of the driver's own add to the page's work.
async function steerSpiral(page) {
  await page.evaluate((pauseHz) => {
    const turns = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'];
    const press = (code) => {
      const c = stringToNewUTF8(code);
      Module._wt_key_down(c, c, 0, 0);
      _free(c);
    };
    // pauseTones: each step's tone as the program schedules it (its own ideal time); stepsAt: the page's
    // clock as the step queued it, in ns (the real time the pace is measured by).
    const spiral = {leg: 0, steps: 0, length: 2, pauseTones: [], stepsAt: []};
    window.spiral = spiral;
    const tones = Module.warptrailTones || (Module.warptrailTones = []);
    tones.push = function(tone) {
      Array.prototype.push.call(this, tone);
      if (tone[2] !== pauseHz) return;
      spiral.pauseTones.push(tone[0]);
      spiral.stepsAt.push(performance.now() * 1e6);
      if (++spiral.steps < spiral.length) return;
      spiral.steps = 0;
      spiral.leg++;
      if (spiral.leg % 2 === 0) spiral.length += 2;
      press(turns[spiral.leg % 4]);
    };
    press(turns[0]);
  }, kPauseToneHz);
}

async function soundFigures(page) {
  return page.evaluate(() => {
    const a = Module.warptrail.audio;
    return a && a.ctx ? {kind: a.kind, state: a.ctx.state, queued: a.averageQueued, underruns: a.underruns,
                         base: a.ctx.baseLatency || 0, output: a.ctx.outputLatency || 0, rate: a.ctx.sampleRate}
                      : null;
  });
}

// Key to picture at the first setup question: a "1" typed through the DevTools protocol, timed from its
// keydown event's time stamp to the end of the first redraw of the canvas after it (the page draws only what
// changed), then a Backspace to take it away; 50 trials 50 ms apart (more than a frame, so that the picture is
// not held back for the frame pace).
async function keyToPicture(browser, url) {
  const page = await openPage(browser, `${url}?clock=${kClock}`);
  await waitForStart(page);
  await waitForPage(page, () => Module.warptrail.frame.width === 640);
  await page.keyboard.press('Space');
  await waitForPage(page, () => Module._wt_typing() === 1);
  await sleep(500);
  await page.evaluate(() => {
    const WT = Module.warptrail;
    const draw = WT.drawScaled;
    WT.drawScaled = function(rects) {
      draw.call(WT, rects);
      if (window.onDrawn) {
        const told = window.onDrawn;
        window.onDrawn = null;
        told(performance.now());
      }
    };
    window.addEventListener('keydown', (event) => { window.keyAt = event.timeStamp; }, true);
  });
  const arm = () => page.evaluate(() => { window.drawn = new Promise((resolve) => { window.onDrawn = resolve; }); });
  const latencies = [];
  for (let trial = 0; trial < 50; trial++) {
    await sleep(50);
    await arm();
    await page.keyboard.press('1');
    latencies.push(await page.evaluate(async () => (await window.drawn) - window.keyAt));
    await arm();
    await page.keyboard.press('Backspace');
    await page.evaluate(() => window.drawn);
  }
  await page.close();
  latencies.sort((a, b) => a - b);
  console.log('=== key to picture ===');
  console.log(`  a digit typed at the first question, 50 trials 50 ms apart: median ${latencies[25].toFixed(2)} ms, ` +
              `99th percentile ${latencies[49].toFixed(2)} ms (${latencies[0].toFixed(2)} to ${latencies[49].toFixed(2)}), ` +
              'from the key event to the end of the canvas\'s redraw');
}

function modelStepNs() {
  // The same start in the headless program: its trace gives the model's time between the steps' tones.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-figures-'));
  try {
    const script = path.join(dir, 'keys.txt');
    const trace = path.join(dir, 'trace.txt');
    fs.writeFileSync(script, `500 Space\n1000 "1" Enter\n1500 "0" Enter\n2000 "1"\n${kRoundAtMs} Enter\n` +
                             `${kRoundAtMs + 8000} Right\n`);
    // Straight on for 0.6 s: 30 steps at skill 1, well short of any wall.
    execFileSync(headlessBinary, ['--headless', '--script', script, '--trace', trace,
                                  '--stop-at', String(kRoundAtMs + 8000 + 600)], {stdio: 'pipe'});
    const starts = fs.readFileSync(trace, 'utf8').split('\n').map((line) => line.split(' '))
                       .filter((f) => f[1] === 'tone' && Number(f[2]) === kPauseToneHz).map((f) => Number(f[0]))
                       .slice(2);  // the round start's, and the first step's (timed from the key)
    return (starts[starts.length - 1] - starts[0]) / (starts.length - 1);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

async function main() {
  sizes();
  const {server, url} = await serveWebDir();
  const browser = await launchBrowser();
  try {
    console.log('=== page ===');
    const page = await openPage(browser, `${url}?clock=${kClock}&trace`);
    await waitForStart(page);
    const titleMs = await page.evaluate(async () => {
      // Polled each animation frame: the title is drawn when its prompt (row 25) is on the screen.
      for (;;) {
        const WT = Module.warptrail;
        if (WT.frame.width === 640 && WT.frameCtx.getImageData(0, 192, 640, 8).data.some((v, i) => i % 4 !== 3 && v)) {
          return performance.now();
        }
        await new Promise((r) => requestAnimationFrame(r));
      }
    });
    console.log(`  page load to the title drawn: ${titleMs.toFixed(0)} ms (from the start of navigation)`);

    console.log(`=== CPU (headless chromium, software rendering; load average ${os.loadavg()[0].toFixed(1)} on ` +
                `${os.cpus().length} cores) ===`);
    await sleep(5000);  // the browser finishes optimising the program's code in the background first
    printShares('waiting at the title', await cpuShare(browser, page, seconds));
    await page.close();

    // In play: with sound (the audio worklet; the ScriptProcessor a page on an insecure origin falls back to),
    // muted with the button, and with no sound ever started (the page kept from starting it).
    let audio = null;
    const cases = [
      {label: 'with sound (audio worklet)', sound: 'on'},
      {label: 'with sound kept playing (audio worklet, no sleep while quiet)', sound: 'awake'},
      {label: 'with sound (ScriptProcessor fallback)', sound: 'script'},
      {label: 'muted with the button', sound: 'muted'},
      {label: 'no sound started', sound: 'none'},
    ];
    for (const {label, sound} of cases) {
      const play = await browser.newPage();
      if (sound === 'script') await play.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
      await play.goto(`${url}?clock=${kClock}&trace`, {waitUntil: 'load'});
      await waitForStart(play);
      if (sound === 'none') await play.evaluate(() => { Module.warptrail.startAudio = () => {}; });
      await startRound(play, 3);
      if (sound === 'muted') await play.click('#wt-mute');
      if (sound === 'awake') {
        // The page puts its audio to sleep after a tenth of a second of quiet, and play is quiet between the
        // turns (the steps' tones are above hearing): kept awake, the sound runs as through a noisy game.
        await play.evaluate(() => {
          const WT = Module.warptrail;
          WT.audioQuiet = () => {};
          if (WT.audio && WT.audio.ctx) {
            WT.audio.asleep = false;
            WT.audio.ctx.resume();
          }
        });
      }
      await steerSpiral(play);
      await sleep(1000);
      const kind = await play.evaluate(() => {
        const a = Module.warptrail.audio;
        return a && a.ctx ? `${a.kind || 'none'}, ${a.ctx.state}` : 'no audio';
      });
      // The context's state sampled through the measurement, and how far its clock moved: sound that was
      // said to play must have played.
      await play.evaluate(() => {
        const a = Module.warptrail.audio;
        window.soundCheck = {samples: 0, running: 0, from: a && a.ctx ? a.ctx.currentTime : 0, at: performance.now()};
        window.soundCheck.timer = setInterval(() => {
          window.soundCheck.samples++;
          if (a && a.ctx && a.ctx.state === 'running') window.soundCheck.running++;
        }, 50);
      });
      const shares = await cpuShare(browser, play, seconds);
      const heard = await play.evaluate(() => {
        const a = Module.warptrail.audio;
        const c = window.soundCheck;
        clearInterval(c.timer);
        const moved = a && a.ctx ? a.ctx.currentTime - c.from : 0;
        return {running: c.samples ? c.running / c.samples : 0, clock: moved / ((performance.now() - c.at) / 1000)};
      });
      printShares(`in play at skill 3, ${label} [${kind}; running ${pct(heard.running)} of the time, its clock ` +
                  `at ${pct(heard.clock)} of real time]`, shares);
      const moving = await play.evaluate(async () => {
        const before = window.spiral.pauseTones.length;
        await new Promise((resolve) => setTimeout(resolve, 300));
        return [window.spiral.leg, window.spiral.pauseTones.length > before];
      });
      console.log(`    (the square turned ${moving[0]} times and was ${moving[1] ? 'still moving' : 'stopped'})`);
      if (sound === 'on') audio = await soundFigures(play);
      await play.close();
    }
    await keyToPicture(browser, url);
    if (cpuOnly) return;
    console.log('=== pace: 200 steps at step_delay 20 (skill 1), three runs ===');
    const modelNs = 200 * modelStepNs();
    for (let run = 1; run <= 3; run++) {
      const pace = await openPage(browser, `${url}?clock=${kClock}&trace`);
      await waitForStart(pace);
      await startRound(pace, 1);
      await steerSpiral(pace);
      await pace.waitForFunction(() => window.spiral.pauseTones.length >= 202, {polling: 50, timeout: 30000});
      const [steps, scheduled] = await pace.evaluate(() => [window.spiral.stepsAt, window.spiral.pauseTones]);
      await pace.close();
      // On the page's real clock: the schedule's own moments (scheduled) would only measure the schedule.
      const browserNs = steps[200] - steps[0];
      const scheduledNs = scheduled[200] - scheduled[0];
      const gaps = steps.slice(1, 201).map((t, i) => (t - steps[i]) / 1e6).sort((a, b) => a - b);
      console.log(`  run ${run}: ${(browserNs / 1e6).toFixed(1)} ms on the page's clock against the model's ` +
                  `${(modelNs / 1e6).toFixed(1)} ms, off by ${(100 * (browserNs - modelNs) / modelNs).toFixed(2)}% ` +
                  `(goal: within 1%; the schedule's own ${(scheduledNs / 1e6).toFixed(1)} ms); steps: median ` +
                  `${gaps[100].toFixed(1)} ms, 95th ${gaps[190].toFixed(1)}, longest ${gaps[199].toFixed(1)}`);
    }

    console.log('=== sound ===');
    if (!audio) {
      console.log('  no audio context in this browser');
    } else {
      const queuedMs = audio.queued >= 0 ? audio.queued / audio.rate * 1000 : NaN;
      console.log(`  ${audio.kind} at ${audio.rate} Hz (${audio.state}); timeline rendered 12 ms behind the clock, ` +
                  `${queuedMs.toFixed(1)} ms queued on the audio thread on average while playing, device ${(audio.base * 1000).toFixed(1)} + ` +
                  `${(audio.output * 1000).toFixed(1)} ms: about ${(12 + queuedMs + (audio.base + audio.output) * 1000).toFixed(0)} ms` +
                  ` from a tone's start to the device; it ran dry in the middle of a sound ${audio.underruns} times`);
    }
  } finally {
    await closeBrowser(browser);
    server.close();
  }
}

await main();
