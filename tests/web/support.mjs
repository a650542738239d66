// SPDX-License-Identifier: MIT
// What the browser test and the figures share: a static file server for build/web/site, Debian's chromium
// through puppeteer-core, the headless program for reference pictures, and ways to look at the page's screen.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before} from 'node:test';
import {fileURLToPath} from 'node:url';

import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
export const webDir = process.env.WARPTRAIL_WEB_DIR || path.join(repo, 'build', 'web', 'site');
export const headlessBinary = process.env.WARPTRAIL_BINARY || path.join(repo, 'build', 'default', 'warptrail');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
};

// The leaderboard server's policy for its pages: the page must work under it.
export const kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data: blob:; " +
    "connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; base-uri 'self'; form-action 'self'; " +
    "frame-ancestors 'none'";

// A file of build/web/site by its name ('/warptrail.html'), or null when there is none.
export function webFile(name) {
  const file = path.join(webDir, path.normalize(name));
  if (!file.startsWith(webDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return file;
}

// A static server on 127.0.0.1 (any free port) for build/web/site: by default no special headers, as any file host
// would serve it. Options: csp (every answer carries the leaderboard server's security headers), route
// ((req, res, url) => true when it answered the request itself, for the paths of a fake server; it may
// rewrite req.url to the file of build/web/site to serve instead).
export async function serveWebDir({csp = false, route = null} = {}) {
  const server = http.createServer((req, res) => {
    if (csp) {
      res.setHeader('Content-Security-Policy', kContentSecurityPolicy);
      res.setHeader('X-Content-Type-Options', 'nosniff');
      res.setHeader('Referrer-Policy', 'no-referrer');
    }
    if (route && route(req, res, new URL(req.url, 'http://127.0.0.1'))) return;
    let name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (name === '/') name = '/warptrail.html';
    const file = webFile(name);
    if (!file) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, url: `http://127.0.0.1:${server.address().port}/`};
}

export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.WARPTRAIL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--mute-audio'],
  });
  browser.profileDir = profile;
  // The blank tab chromium opens with would keep a renderer of its own busy in the figures.
  for (const blank of await browser.pages()) await blank.close();
  return browser;
}

export async function closeBrowser(browser) {
  await browser.close();
  fs.rmSync(browser.profileDir, {recursive: true, force: true});
}

// One page server and one browser for a whole test file: started before its tests, closed after them;
// `use` receives {url, browser} once both are up.
export function servePageToOneBrowser(use) {
  let server = null;
  let browser = null;
  before(async () => {
    let url;
    ({server, url} = await serveWebDir());
    browser = await launchBrowser();
    use({url, browser});
  });
  after(async () => {
    if (browser) await closeBrowser(browser);
    if (server) server.close();
  });
}

// A page that records every console error and uncaught exception, and every breach of its
// Content-Security-Policy (in window.cspViolations, from before the page's first script).
export async function openPage(browser, url, viewport = {width: 1024, height: 700}) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
  await page.evaluateOnNewDocument(() => {
    window.cspViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.cspViolations.push(`${event.violatedDirective} refused ${event.blockedURI || 'inline'} ` +
                                `(${event.sourceFile || ''}:${event.lineNumber || 0})`);
    });
  });
  await page.setViewport(viewport);
  await page.goto(url, {waitUntil: 'load'});
  return page;
}

// The headless program's picture of the screen after a script, as a PNG file's bytes.
export function headlessScreenshot(scriptText, extraArgs = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-ref-'));
  try {
    const script = path.join(dir, 'keys.txt');
    const png = path.join(dir, 'screen.png');
    fs.writeFileSync(script, scriptText);
    try {
      execFileSync(headlessBinary, ['--headless', '--script', script, '--screenshot', png, ...extraArgs],
                   {stdio: 'pipe'});
    } catch (error) {
      if (!fs.existsSync(png)) throw error;  // a break ends with status 1 and still leaves its picture
    }
    return fs.readFileSync(png);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// A recording replayed by the headless program: its last screen (a PNG file's bytes) and its tones as
// 'START_NS HZ' texts, as pageTones gives a page's.
export function headlessReplay(scriptText) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-replay-'));
  try {
    const script = path.join(dir, 'keys.txt');
    const trace = path.join(dir, 'trace.txt');
    const png = path.join(dir, 'end.png');
    fs.writeFileSync(script, scriptText);
    execFileSync(headlessBinary, ['--headless', '--script', script, '--trace', trace, '--screenshot', png],
                 {stdio: 'pipe'});
    const tones = fs.readFileSync(trace, 'utf8').split('\n').filter((line) => line.includes(' tone '))
        .map((line) => { const [start, , freq] = line.split(' '); return `${start} ${freq}`; });
    return {endPng: fs.readFileSync(png), tones};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// The tones the page played (its address had ?trace), as headlessReplay gives them.
export async function pageTones(page) {
  return page.evaluate(() => (Module.warptrailTones || []).map(([start, , freq]) => `${start} ${freq}`));
}

// Drops a file on the page, as a player drops a recording's file (the page starts afresh with it): its
// bytes, given as an array of numbers, or a text (as UTF-8).
export async function dropFile(page, content) {
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.evaluate((bytes, text) => {
    const data = new DataTransfer();
    data.items.add(new File([text === null ? new Uint8Array(bytes) : text], 'film.txt', {type: 'text/plain'}));
    window.dispatchEvent(new DragEvent('drop', {dataTransfer: data, cancelable: true, bubbles: true}));
  }, typeof content === 'string' ? [] : content, typeof content === 'string' ? content : null)]);
}

// Waits until the page has presented a picture satisfying the check (run in the page on WT).
export async function waitForPage(page, check, arg, timeoutMs = 15000) {
  await page.waitForFunction(check, {timeout: timeoutMs, polling: 50}, arg);
}

export async function waitForStart(page) {
  await waitForPage(page, () => window.Module && Module.warptrail && Module.warptrail.image);
}

// Compares the page's presented picture with a PNG: the screen itself (frame), and its enlargement by whole
// multiples with hard edges (the first of the two scaling steps). Returns counts of differing pixels.
export async function comparePresented(page, pngBytes) {
  return page.evaluate(async (b64) => {
    const WT = Module.warptrail;
    const image = new Image();
    image.src = 'data:image/png;base64,' + b64;
    await image.decode();
    const ref = document.createElement('canvas');
    ref.width = image.width;
    ref.height = image.height;
    const refCtx = ref.getContext('2d');
    refCtx.drawImage(image, 0, 0);
    const want = refCtx.getImageData(0, 0, ref.width, ref.height).data;
    const fw = WT.frame.width, fh = WT.frame.height;
    const result = {width: fw, height: fh, refWidth: ref.width, refHeight: ref.height, frameDiff: -1,
                    canvasDiff: -1};
    if (fw !== ref.width || fh !== ref.height) return result;
    const got = WT.frameCtx.getImageData(0, 0, fw, fh).data;
    let frameDiff = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) frameDiff++;
    }
    const cw = WT.up.width, ch = WT.up.height;
    const kx = cw / fw, ky = ch / fh;
    const shown = WT.upCtx.getImageData(0, 0, cw, ch).data;
    let canvasDiff = Number.isInteger(kx) && Number.isInteger(ky) ? 0 : -2;
    for (let y = 0; canvasDiff >= 0 && y < ch; y++) {
      for (let x = 0; x < cw; x++) {
        const s = (y * cw + x) * 4, r = (Math.floor(y / ky) * fw + Math.floor(x / kx)) * 4;
        if (shown[s] !== want[r] || shown[s + 1] !== want[r + 1] || shown[s + 2] !== want[r + 2]) canvasDiff++;
      }
    }
    return Object.assign(result, {frameDiff, canvasDiff, kx, ky});
  }, pngBytes.toString('base64'));
}

// A short tap on the picture, as touch events.
export async function tapStage(page) {
  await page.evaluate(() => {
    const stage = document.getElementById('wt-stage');
    const touch = new Touch({identifier: 2, target: stage, clientX: 200, clientY: 200});
    for (const type of ['touchstart', 'touchend']) {
      stage.dispatchEvent(new TouchEvent(type, {cancelable: true, bubbles: true, changedTouches: [touch],
                                                touches: type === 'touchend' ? [] : [touch]}));
    }
  });
}

// Presses keys one after another, a little apart.
export async function typeKeys(page, keys) {
  for (const key of keys) {
    await page.keyboard.press(key);
    await sleep(60);
  }
}

// Counts the loud samples the page sends to the audio worklet from now on (in window.loudSamples). Returns
// the sound's kind ('worklet', or 'script' for the fallback, where nothing is counted), state and rate; null
// while the sound has not started.
export async function countLoudSamples(page) {
  return page.evaluate(() => {
    const audio = Module.warptrail.audio;
    if (!audio || !audio.ready) return null;
    // Asleep between sounds (suspended after a quiet moment) counts as running: the next sound wakes it.
    const result = {kind: audio.kind, state: audio.asleep ? 'running' : audio.ctx.state, rate: audio.ctx.sampleRate};
    if (audio.kind !== 'worklet') return result;
    window.loudSamples = 0;
    const port = audio.node.port;
    const post = port.postMessage.bind(port);
    port.postMessage = (block, transfer) => {
      if (block instanceof Float32Array) window.loudSamples += block.filter((v) => Math.abs(v) > 0.1).length;
      post(block, transfer);
    };
    return result;
  });
}

// Plays a round on the page from its title: skill 1 (the fastest), background 0, palette 1, then the square
// sent up until it crashes, which the page tells on its submit row (#wt-result). `whilePlaying` runs once the
// round has begun. Returns what the row then says ('' without a server, or when no crash came).
export async function crashARound(page, whilePlaying = async () => {}) {
  // The program tells the page of each crash of the player's rounds: counted here, the page told as before.
  await page.evaluate(() => {
    const told = Module.onRoundCrashed;
    window.wtCrashes = 0;
    Module.onRoundCrashed = function() {
      window.wtCrashes++;
      if (told) told();
    };
  });
  await typeKeys(page, ['Space']);
  await waitForPage(page, () => Module._wt_typing() === 1);
  await typeKeys(page, ['1', 'Enter', '0', 'Enter', '1', 'Enter']);
  await whilePlaying();
  const said = () => page.$eval('#wt-result', (e) => (e.hidden ? '' : e.textContent));
  // Steering up until the round has crashed (and the page said so, under a server), as a player would.
  const crashed = () => page.evaluate(() => window.wtCrashes > 0);
  for (let i = 0; i < 120 && !(await crashed()); i++) {
    await page.keyboard.press('ArrowUp');
    await sleep(500);
  }
  return said();
}

// Answers the game's questions after a crash until the program ends: `initials` then Enter when a new best
// asks for them, N to every question. Returns whether the program ended.
export async function endTheGame(page, initials) {
  const ended = () => page.$eval('#wt-status', (e) => e.textContent.includes('ended'));
  for (let i = 0; i < 60 && !(await ended()); i++) {
    await typeKeys(page, (await page.evaluate(() => Module._wt_typing() === 1)) ? [initials, 'Enter'] : ['n']);
    await sleep(500);
  }
  return ended();
}

// Waits for a film to end and checks it ends as the headless run of its recording does: the same last screen
// and the same tones (the page opened with ?trace), more than `minTones` of them.
export async function expectFilmEndsAsHeadless(page, {endPng, tones}, minTones = 20) {
  await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('ended'), undefined,
                    30000);
  const shown = await comparePresented(page, endPng);
  assert.equal(shown.frameDiff, 0, 'the film ends on the headless run\'s last screen');
  const played = await pageTones(page);
  assert.ok(played.length > minTones, `tones were played: ${played.length}`);
  assert.deepEqual(played, tones);
}

// The real leaderboard server of build/default on a free loopback port with a fresh board: resolves with
// {url, server, scratch, stop} once it says where it serves. `missing` lists what is not built.
export const serverBinary = process.env.WARPTRAIL_SERVER_BINARY || path.join(repo, 'build', 'default', 'warptrail-server');
export const verifierBinary = process.env.WARPTRAIL_VERIFY_BINARY || path.join(repo, 'build', 'default', 'warptrail-verify');
export const serverMissing = [serverBinary, verifierBinary].filter((file) => !fs.existsSync(file));
export function startBoardServer(extraArgs = []) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-board-'));
  const args = ['--listen', '127.0.0.1:0', '--db', path.join(scratch, 'board.sqlite'), '--page', webDir,
                '--verifier', verifierBinary, '--data', path.join(scratch, 'data'), ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--allow-root');
  const server = spawn(serverBinary, args, {stdio: ['ignore', 'pipe', 'pipe']});
  server.log = '';
  server.stderr.on('data', (chunk) => { server.log += chunk; });
  const stop = () => {
    server.kill('SIGTERM');
    fs.rmSync(scratch, {recursive: true, force: true});
  };
  return new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const found = /serving (http:\/\/127\.0\.0\.1:[0-9]+\/)/.exec(said);
      if (found) resolve({url: found[1], server, scratch, stop});
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}): ${said}${server.log}`)));
  });
}
