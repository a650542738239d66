// SPDX-License-Identifier: MIT
// The page played in Debian's chromium (headless), as a player would: keys, a swipe, a game pad.
// Needs build/web/site (cmake --preset web) and build/default/warptrail (for the reference pictures).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {describe, test} from 'node:test';

import {comparePresented, countLoudSamples, dropFile, expectFilmEndsAsHeadless, headlessReplay, headlessScreenshot,
        openPage, pageTones, servePageToOneBrowser, sleep, tapStage, typeKeys, waitForPage, waitForStart} from
    './support.mjs';

// The same time of day as the headless program's default, so the seed and the playfield are the same too.
const kClock = '12:00:00';
// When the first round starts, in ms of the program's time; see the steering test.
const kRoundAtMs = 8200;
// Each test's bound (the whole run has CTest's too).
const kTestTimeoutMs = 180000;

let baseUrl;
let browser;
servePageToOneBrowser((shared) => ({url: baseUrl, browser} = shared));

// Which way the square's trail grows: the screen is read three times, gap ms apart, in the page; the centre
// of the pixels newly painted between the first two readings moves towards that of the next two. Returns
// 'right', 'left', 'down' or 'up' (the larger component), or 'still'.
async function heading(page, gap) {
  return page.evaluate(async (gapMs) => {
    const read = () => {
      const ptr = Module._wt_screen_colors();
      return Module.HEAPU8.slice(ptr, ptr + 320 * 200);
    };
    const pause = () => new Promise((resolve) => setTimeout(resolve, gapMs));
    // The centre of the pixels that were background and are now painted (the status row left out).
    const growth = (before, after) => {
      let n = 0, sx = 0, sy = 0;
      for (let i = 0; i < 320 * 190; i++) {
        if (before[i] === 0 && after[i] !== 0) {
          n++;
          sx += i % 320;
          sy += Math.floor(i / 320);
        }
      }
      return n === 0 ? null : {x: sx / n, y: sy / n};
    };
    const a = read();
    await pause();
    const b = read();
    await pause();
    const c = read();
    const first = growth(a, b), second = growth(b, c);
    if (!first || !second) return 'still';
    const dx = second.x - first.x, dy = second.y - first.y;
    if (Math.abs(dx) >= Math.abs(dy)) return dx > 0 ? 'right' : 'left';
    return dy > 0 ? 'down' : 'up';
  }, gap);
}

// Waits until the screen has not changed for quiet ms (the round start has finished drawing and waits).
async function waitUntilStill(page, quiet) {
  await page.evaluate(async (quietMs) => {
    const version = () => {
      const ptr = Module._wt_screen_colors();
      let h = 0;
      for (let i = 0; i < 320 * 200; i++) h = (h * 31 + Module.HEAPU8[ptr + i]) | 0;
      return h;
    };
    let last = version(), since = performance.now();
    while (performance.now() - since < quietMs) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const now = version();
      if (now !== last) {
        last = now;
        since = performance.now();
      }
    }
  }, quiet);
}

describe('the page in a browser', () => {
  test('shows the title as the headless program does, sharply scaled, and plays with keys, touch and pad',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}?clock=${kClock}`);
    await waitForStart(page);
    // The title is complete when its last line (row 25, the prompt) is on the screen.
    await waitForPage(page, () => {
      const WT = Module.warptrail;
      if (WT.frame.width !== 640) return false;
      const row = WT.frameCtx.getImageData(0, 192, 640, 8).data;
      return row.some((v, i) => i % 4 !== 3 && v !== 0);
    });
    await sleep(100);
    const title = await comparePresented(page, headlessScreenshot(''));
    assert.equal(title.width, 640, 'text mode is 640 x 200');
    assert.equal(title.frameDiff, 0, 'the title pixel for pixel as the headless program draws it');
    assert.ok(title.kx >= 1 && title.ky >= 1);
    assert.equal(title.canvasDiff, 0, 'the title enlarged by whole multiples, hard-edged');
    // ... and then smoothly to the canvas, which is exactly as large as the picture shown.
    const canvas = await page.evaluate(() => {
      const WT = Module.warptrail, box = WT.canvas.getBoundingClientRect(), ratio = devicePixelRatio;
      return {w: WT.canvas.width, h: WT.canvas.height, cssW: box.width * ratio, cssH: box.height * ratio,
              upW: WT.up.width, upH: WT.up.height};
    });
    assert.ok(Math.abs(canvas.w - canvas.cssW) < 1 && Math.abs(canvas.h - canvas.cssH) < 1, JSON.stringify(canvas));
    assert.ok(Math.abs(canvas.w * 3 - canvas.h * 4) <= 4, `4:3 shape: ${JSON.stringify(canvas)}`);
    assert.ok(canvas.upW >= canvas.w && canvas.upH >= canvas.h, JSON.stringify(canvas));

    // Which keys the browser may still act on: the game's keys are taken, the browser's own are not.
    await page.evaluate(() => {
      window.prevented = {};
      window.addEventListener('keydown', (e) => { window.prevented[e.code] = e.defaultPrevented; });
    });

    // Any key leaves the title; the setup questions are typed answers: skill 5 (slowest), background 0,
    // palette 1.
    await typeKeys(page, ['Space']);
    await waitForPage(page, () => Module._wt_typing() === 1);
    await typeKeys(page, ['5', 'Enter']);
    await sleep(200);
    await typeKeys(page, ['0', 'Enter']);
    await sleep(200);
    await typeKeys(page, ['1']);
    // The round start seeds the random numbers from the time of day, to the second: at 12:00:08 the
    // square starts with room to go right, down and left.
    await page.waitForFunction((at) => performance.now() - Module.warptrail.startedAt >= at,
                               {polling: 10, timeout: 15000}, kRoundAtMs);
    await typeKeys(page, ['Enter']);
    assert.ok(await page.evaluate(() => performance.now() - Module.warptrail.startedAt) < kRoundAtMs + 250,
              'the round started within its second');

    // The playfield: two walls of colour 3 inside a frame of colour 2.
    await waitForPage(page, () => {
      const ptr = Module._wt_screen_colors();
      const px = (x, y) => Module.HEAPU8[ptr + y * 320 + x];
      return Module._wt_screen_mode() === 1 && px(0, 0) === 2 && px(1, 1) === 3 && px(2, 2) === 3 &&
             px(318, 189) === 3 && px(160, 190) === 2;
    });
    await waitUntilStill(page, 1500);

    // The sound: started by the first key, played by the audio worklet. Count the loud samples sent to it.
    const sound = await countLoudSamples(page);
    assert.deepEqual(sound, {kind: 'worklet', state: 'running', rate: 48000});

    await page.keyboard.press('ArrowRight');
    await sleep(300);
    assert.equal(await heading(page, 400), 'right', 'the first direction key sets the square moving');
    // Its tone (100 to 1600 Hz, 0.1 tick: about 250 samples) went to the speaker.
    assert.ok(await page.evaluate(() => window.loudSamples) > 100, 'the turn was heard');

    // A swipe downwards on the playfield, as touch events.
    await page.evaluate(() => {
      const stage = document.getElementById('wt-stage');
      const box = stage.getBoundingClientRect();
      const x = box.left + box.width / 2, y = box.top + box.height / 2;
      const touchAt = (ty) => new Touch({identifier: 1, target: stage, clientX: x, clientY: ty});
      const send = (type, ty) => stage.dispatchEvent(new TouchEvent(type, {
        cancelable: true, bubbles: true, touches: type === 'touchend' ? [] : [touchAt(ty)],
        changedTouches: [touchAt(ty)]}));
      send('touchstart', y);
      send('touchmove', y + 20);
      send('touchmove', y + 60);
      send('touchend', y + 60);
    });
    await sleep(200);
    assert.equal(await heading(page, 400), 'down', 'a swipe down turns the square down');

    // A game pad with the D-pad's left held.
    await page.evaluate(() => {
      const buttons = Array.from({length: 17}, (_, i) => ({pressed: i === 14, value: i === 14 ? 1 : 0}));
      const pad = {id: 'stub pad', index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0]};
      navigator.getGamepads = () => [pad];
      // As a browser tells a page of a pad the first time it is used.
      window.dispatchEvent(new Event('gamepadconnected'));
    });
    await sleep(200);
    assert.equal(await heading(page, 400), 'left', 'the D-pad turns the square left');

    // A hidden tab pauses the game (browsers slow its timers to a crawl); shown again, it goes on.
    const hiddenRest = await page.evaluate(async () => {
      const hash = () => {
        const ptr = Module._wt_screen_colors();
        let h = 0;
        for (let i = 0; i < 320 * 200; i++) h = (h * 31 + Module.HEAPU8[ptr + i]) | 0;
        return h;
      };
      const setHidden = (hidden) => {
        Object.defineProperty(document, 'hidden', {configurable: true, get: () => hidden});
        document.dispatchEvent(new Event('visibilitychange'));
      };
      setHidden(true);
      await new Promise((resolve) => setTimeout(resolve, 150));
      const before = hash();
      await new Promise((resolve) => setTimeout(resolve, 600));
      const after = hash();
      setHidden(false);
      return before === after;
    });
    assert.ok(hiddenRest, 'nothing moves while the tab is hidden');
    assert.equal(await heading(page, 400), 'left', 'and the square goes on when it is shown again');

    const prevented = await page.evaluate(() => window.prevented);
    assert.equal(prevented.ArrowRight, true, 'arrow keys never reach the browser');
    assert.equal(prevented.Space, true);

    // The browser's own keys stay the browser's (checked on a copy of the event: a real F5 would reload).
    const passed = await page.evaluate(() => {
      const result = {};
      for (const [code, key, ctrl] of [['F5', 'F5', false], ['KeyR', 'r', true], ['F12', 'F12', false]]) {
        const event = new KeyboardEvent('keydown', {code, key, ctrlKey: ctrl, bubbles: true, cancelable: true});
        window.dispatchEvent(event);
        result[code] = event.defaultPrevented;
      }
      return result;
    });
    assert.deepEqual(passed, {F5: false, KeyR: false, F12: false});

    assert.deepEqual(page.problems, [], 'nothing went wrong on the page');
    await page.close();
  });

  test('a tap brings up the keyboard for a typed answer; Ctrl+Pause there breaks with "*Break*"',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}?clock=${kClock}`);
    await waitForStart(page);
    await waitForPage(page, () => Module.warptrail.frame.width === 640);
    await typeKeys(page, ['Space']);
    await waitForPage(page, () => Module._wt_typing() === 1);
    // A tap while a typed answer is asked for brings up the device's keyboard: its text input takes the focus,
    // and what a soft keyboard types there (input events, no key codes) goes to the line editor.
    await tapStage(page);
    const focused = await page.evaluate(() => {
      const input = document.getElementById('wt-type');
      input.dispatchEvent(new InputEvent('beforeinput', {inputType: 'insertText', data: '3', cancelable: true,
                                                          bubbles: true}));
      return document.activeElement === input;
    });
    assert.ok(focused, 'the tap focused the text input');
    await sleep(300);
    // Pause halts the machine until the next key, which is not passed on; a key typed then is the game's again.
    await page.keyboard.press('Pause');
    await waitForPage(page, () => !document.getElementById('wt-status').hidden);
    assert.match(await page.$eval('#wt-status', (e) => e.textContent), /paused/);
    await page.keyboard.press('KeyN');
    await waitForPage(page, () => document.getElementById('wt-status').hidden);
    await sleep(200);
    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await waitForPage(page, () => !document.getElementById('wt-status').hidden);
    assert.equal(await page.$eval('#wt-status', (e) => e.textContent), 'program ended - reload to play again');
    const shown = await comparePresented(page, headlessScreenshot('500 Space\n+500 "3"\n+500 CtrlBreak\n'));
    assert.equal(shown.frameDiff, 0, 'the screen with the typed 3 and "*Break*" as the headless program leaves it');
    assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('wt-type')), false,
                 'the device keyboard goes away with the question');

    // Keys after the end are left to the browser.
    const prevented = await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', {code: 'ArrowUp', key: 'ArrowUp', bubbles: true, cancelable: true});
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, false);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('a game played with keys at real moments is saved as a recording that replays headless exactly',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}?clock=${kClock}&trace`);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-recording-'));
    try {
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: dir});
      await waitForStart(page);
      await waitForPage(page, () => Module.warptrail.frame.width === 640);
      // Keys at random real moments: the setup answers, then steering for a few seconds; then no more keys,
      // until the game waits for one (the square runs into a wall: the initials or "play again?").
      let seed = 7;
      const random = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
      const at = async (key) => {
        await sleep(40 + random(250));
        await page.keyboard.press(key);
      };
      await at('Space');
      await waitForPage(page, () => Module._wt_typing() === 1);
      for (const key of ['2', 'Enter', '0', 'Enter', '1', 'Enter']) await at(key);
      await waitForPage(page, () => Module._wt_screen_mode() === 1 && Module._wt_typing() === 0);
      const steering = ['ArrowUp', 'ArrowLeft', 'ArrowDown', 'ArrowRight', 'Home', 'PageDown'];
      for (let i = 0; i < 12; i++) await at(steering[random(steering.length)]);
      // The square runs into a wall; then the initials of a best score are asked for, and whether to play
      // again: answered, the program ends, and the recording gets its end line.
      for (let i = 0; i < 200 && await heading(page, 150) !== 'still'; i++);
      const ended = () => page.$eval('#wt-status', (e) => e.textContent.includes('ended'));
      for (let i = 0; i < 200 && !(await ended()); i++) {
        await sleep(300);
        if (await page.evaluate(() => Module._wt_typing() === 1)) {
          await page.keyboard.press('A');
          await page.keyboard.press('Enter');
        } else {
          await page.keyboard.press('n');
        }
      }
      assert.ok(await ended(), 'the program ended');
      await page.click('#wt-save');
      let file;
      for (let i = 0; i < 100 && !file; i++) {
        await sleep(50);
        file = fs.readdirSync(dir).find((name) => /^warptrail-[0-9]{8}-[0-9]{6}[.]txt$/.test(name));
      }
      assert.ok(file, 'the recording was downloaded');
      const recording = path.join(dir, file);
      const text = fs.readFileSync(recording, 'utf8');
      assert.match(text, /^# warptrail recording: --format 2 --clock 12:00:00[.]00 --count-us 1000\n/);
      assert.match(text, /\n# warptrail end: [0-9.]+ normal\n$/);
      const keys = text.split('\n').filter((line) => line && !line.startsWith('#'));
      assert.ok(keys.length > 19, `the keys are in it: ${text}`);
      // Each key's moment as it entered the game, to the microsecond: no float noise of the page's clock.
      for (const line of keys) assert.match(line, /^[0-9]+([.][0-9]{1,3})? /, 'a moment to the microsecond');

      // The native program replays it headless; the page came to the very same last screen with the same
      // tones at the same nanoseconds.
      const {endPng, tones: replayed} = headlessReplay(text);
      let shown;
      for (let i = 0; i < 120; i++) {
        shown = await comparePresented(page, endPng);
        if (shown.frameDiff === 0) break;
        await sleep(250);
      }
      assert.equal(shown.frameDiff, 0, 'the last screen as the headless replay leaves it');
      await sleep(500);  // and nothing more is played there
      const played = await pageTones(page);
      assert.ok(played.length > 20, `tones were played: ${played.length}`);
      assert.deepEqual(played, replayed);
      assert.deepEqual(page.problems, []);
    } finally {
      fs.rmSync(dir, {recursive: true, force: true});
      await page.close();
    }
  });

  test('a value or a recording the native program refuses is refused on the page, which says so',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}?clock=23:59:59.995`);
    try {
      await waitForStart(page);
      await waitForPage(page, () => !document.getElementById('wt-status').hidden);
      assert.match(await page.$eval('#wt-status', (e) => e.textContent),
                   /bad time of day '23:59:59[.]995' for clock=/);
      // A recording in UTF-16 (a byte-order mark, then two bytes a character) is no recording natively.
      const utf16 = [...Buffer.from('\ufeff# warptrail recording: --clock 09:30:00.00\n400 "x"\n', 'utf16le')];
      await page.goto(baseUrl, {waitUntil: 'load'});
      await waitForStart(page);
      await dropFile(page, utf16);
      await waitForStart(page);
      await waitForPage(page, () => !document.getElementById('wt-status').hidden);
      assert.match(await page.$eval('#wt-status', (e) => e.textContent), /^not a recording: line 1, column 1: /);
    } finally {
      await page.close();
    }
  });

  test('what is not a recording is said on the page, and the game starts as usual', {timeout: kTestTimeoutMs},
       async () => {
    const page = await openPage(browser, `${baseUrl}?clock=${kClock}`);
    try {
      await waitForStart(page);
      let seed = 11;
      const noise = Array.from({length: 400}, () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 256);
      for (const [what, content, said] of [
        ['an empty file', '', /^not a recording: there are no keys in it; the game starts as usual$/],
        ['comments only', '# warptrail recording: --clock 09:30:00.00\n# a note\n', /no keys in it/],
        ['random bytes', noise, /^not a recording: line 1, column 1: bad time '.+': expected milliseconds/],
      ]) {
        await dropFile(page, content);
        await waitForStart(page);
        await waitForPage(page, () => !document.getElementById('wt-status').hidden);
        const shown = await page.evaluate(() => ({
          status: document.getElementById('wt-status').textContent, film: Module.warptrail.film,
          cut: document.getElementById('wt-status').scrollWidth > document.getElementById('wt-status').clientWidth}));
        assert.match(shown.status, said, what);
        assert.doesNotMatch(shown.status, /[\u0000-\u001f\u007f]/, `${what}: no control characters shown`);
        assert.equal(shown.film, false, `${what}: no film`);
        assert.equal(shown.cut, false, `${what}: the whole message is shown`);
      }
      // The game as usual: the title, then the setup's typed answers.
      await waitForPage(page, () => Module.warptrail.frame.width === 640);
      await typeKeys(page, ['Space']);
      await waitForPage(page, () => Module._wt_typing() === 1);
      assert.deepEqual(page.problems.filter((p) => !p.includes('warptrail: not a recording')), []);
    } finally {
      await page.close();
    }
  });

  test('the sound button turns the sound off (the audio stopped) and on, and says which it does',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}?clock=${kClock}`);
    const label = () => page.$eval('#wt-mute', (e) => e.textContent.trim());
    const state = () => page.evaluate(() => {
      const audio = Module.warptrail.audio;
      return audio && audio.ctx ? audio.ctx.state : 'none';
    });
    try {
      await waitForStart(page);
      assert.equal(await label(), 'turn sound off', 'at the title: what the button does');
      await page.click('#wt-mute');
      assert.equal(await label(), 'turn sound on');
      await typeKeys(page, ['Space']);
      await sleep(300);
      assert.equal(await state(), 'none', 'muted, a key starts no sound');
      await page.click('#wt-mute');  // the click is the gesture that starts it
      await page.waitForFunction(() => Module.warptrail.audio && Module.warptrail.audio.ctx.state === 'running',
                                 {timeout: 5000});
      assert.equal(await label(), 'turn sound off');
      await page.click('#wt-mute');
      await page.waitForFunction(() => Module.warptrail.audio.ctx.state === 'suspended', {timeout: 5000});
      // Remembered by the browser.
      await page.reload({waitUntil: 'load'});
      await waitForStart(page);
      assert.equal(await label(), 'turn sound on');
      await page.click('#wt-mute');
      assert.deepEqual(page.problems, []);
    } finally {
      await page.evaluate(() => localStorage.removeItem('warptrail-muted'));
      await page.close();
    }
  });

  test('a film chosen by a click plays at once with its sound, its own hint and the speeds of --speed',
       {timeout: kTestTimeoutMs}, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-film-'));
    const page = await openPage(browser, `${baseUrl}?trace`);
    try {
      let film = '# warptrail recording: --format 2 --clock 09:30:00.00 --count-us 1000\n400 "x"\n' +
                 '+300 "2" Enter\n+300 "1" Enter\n+300 "0" Enter\n+600 Up\n';
      for (let i = 0; i < 40; i++) film += `+150 ${['Left', 'Down', 'Right', 'Up'][i % 4]}\n`;
      film += '# warptrail end: 9000 quit\n';
      const filmPath = path.join(dir, 'film.txt');
      fs.writeFileSync(filmPath, film);
      await waitForStart(page);
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#wt-watch')]);
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), chooser.accept([filmPath])]);
      await waitForStart(page);
      // No key pressed: the click that chose the film started its sound.
      await page.waitForFunction(() => Module.warptrail.audio && Module.warptrail.audio.ctx.state === 'running',
                                 {timeout: 5000});
      const lines = await page.evaluate(() => ['wt-keys', 'wt-touch', 'wt-film-keys'].map(
          (id) => document.getElementById(id).hidden));
      assert.deepEqual(lines, [true, true, false], 'the film\'s own hint');
      assert.match(await page.$eval('#wt-film-keys', (e) => e.textContent.replace(/\s+/g, ' ')),
                   /Esc ends · Pause pauses · speed/);
      const speeds = await page.$$eval('#wt-speed option', (options) => options.map((o) => Number(o.value)));
      assert.deepEqual(speeds, [250, 500, 1000, 2000, 4000, 8000, 16000]);
      await waitForPage(page, () => Module._wt_screen_mode() === 1);
      // A touch screen has buttons for the film's keys, and a tap on the picture ends its pause.
      await page.evaluate(() => {
        Module.warptrail.touchScreen = true;
        Module.warptrail.showAnswers();
      });
      assert.deepEqual(await page.$$eval('#wt-answers button', (buttons) => buttons.filter((b) => !b.hidden)
          .map((b) => b.textContent)), ['pause', 'end film']);
      await page.click('#wt-answers [data-code="Pause"]');
      await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('paused'));
      await tapStage(page);
      await waitForPage(page, () => document.getElementById('wt-status').hidden);
      // At four times the pace, the film ends far sooner, on the same screen with the same tones.
      const changedAt = Date.now();
      await page.select('#wt-speed', '4000');
      assert.match(await page.$eval('#wt-film-sound', (e) => e.textContent), /no sound/);
      await page.keyboard.press('Minus');
      assert.equal(await page.$eval('#wt-speed', (e) => e.value), '2000', 'the - key steps down');
      await page.keyboard.press('Equal');  // + on a US layout is Shift+=; = is its key
      await page.keyboard.down('Shift');
      await page.keyboard.press('Equal');
      await page.keyboard.up('Shift');
      assert.equal(await page.$eval('#wt-speed', (e) => e.value), '4000', 'the + key steps up');
      await expectFilmEndsAsHeadless(page, headlessReplay(film));
      const took = Date.now() - changedAt;
      assert.ok(took < 4000, `the rest of a 9 s film at 4x took ${took} ms`);
      assert.deepEqual(page.problems, []);
    } finally {
      fs.rmSync(dir, {recursive: true, force: true});
      await page.close();
    }
  });

  test('a recording picked or dropped plays as a film, exactly as headless, paused or not; Esc ends a film',
       {timeout: kTestTimeoutMs}, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-film-'));
    const page = await openPage(browser, `${baseUrl}?trace`);
    try {
      // The setup answers, then steering every 150 ms; the film's first line sets the time of day.
      let film = '# warptrail recording: --clock 09:30:00.00 --count-us 1000\n400 "x"\n+300 "2" Enter\n' +
                 '+300 "1" Enter\n+300 "0" Enter\n+600 Up\n';
      for (let i = 0; i < 12; i++) film += `+150 ${['Left', 'Down', 'Right', 'Up'][i % 4]}\n`;
      const filmPath = path.join(dir, 'film.txt');
      fs.writeFileSync(filmPath, film);
      const {endPng, tones: replayed} = headlessReplay(film);

      await waitForStart(page);
      const picker = await page.$('#wt-film');
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), picker.uploadFile(filmPath)]);
      await waitForStart(page);
      // Paused in play, the film stands still and says so; a key goes on, and is not the film's.
      await waitForPage(page, () => Module._wt_screen_mode() === 1);
      await page.keyboard.press('Pause');
      await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('paused'));
      const tonesAt = () => page.evaluate(() => (Module.warptrailTones || []).length);
      const pausedAt = await tonesAt();
      await new Promise((resolve) => setTimeout(resolve, 700));
      assert.equal(await tonesAt(), pausedAt, 'nothing is played while paused');
      await page.keyboard.press('KeyA');
      await waitForPage(page, () => !document.getElementById('wt-status').textContent.includes('paused'));
      // The film runs to its end, where the headless run ends: the same screen, the same tones.
      await expectFilmEndsAsHeadless(page, {endPng, tones: replayed});

      // Dropped on the page, the same film; Esc ends it long before its end.
      await dropFile(page, film);
      await waitForStart(page);
      await waitForPage(page, () => Module._wt_screen_mode() === 1);
      await page.keyboard.press('Escape');
      await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('ended'));
      const cut = await page.evaluate(() => (Module.warptrailTones || []).length);
      assert.ok(cut < replayed.length, `Esc ended the film: ${cut} of ${replayed.length} tones`);
      assert.deepEqual(page.problems, []);
    } finally {
      fs.rmSync(dir, {recursive: true, force: true});
      await page.close();
    }
  });
});
