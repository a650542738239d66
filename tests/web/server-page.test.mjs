// SPDX-License-Identifier: MIT
// The page as the leaderboard server serves it, against a small fake of that server: every answer with the
// server's security headers (its Content-Security-Policy among them), /play/ with the server's <meta>, the
// submit button after a game, and the film page of a stored game (/games/ID).
// Needs build/web/site and build/default/warptrail, as browser.test.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, countLoudSamples, crashARound, dropFile, endTheGame, expectFilmEndsAsHeadless, headlessReplay,
        launchBrowser, openPage, serveWebDir, sleep, typeKeys, waitForPage, waitForStart, webFile} from './support.mjs';

const kTestTimeoutMs = 120000;

// A stored game: the setup typed, then steering every 150 ms; format 2, so it ends at its end line.
const kFilm = (() => {
  let text = '# warptrail recording: --format 2 --clock 09:30:00.00 --count-us 1000\n400 "x"\n+300 "2" Enter\n' +
             '+300 "1" Enter\n+300 "0" Enter\n+600 Up\n';
  for (let i = 0; i < 12; i++) text += `+150 ${['Left', 'Down', 'Right', 'Up'][i % 4]}\n`;
  return text + '# warptrail end: 5200 quit\n';
})();

// What the fake server was sent, and what it answers next to a submission.
const fake = {
  posts: [],
  answer: {status: 201, headers: {}, body: ''},
};

// The page as the server gives it: its <meta> right after <head>, and for a game's page the base of the
// page's own files.
function servedPage(res, withBase) {
  const meta = '<meta name="warptrail-server" content="/api/games">' + (withBase ? '<base href="/play/">' : '');
  const html = fs.readFileSync(webFile('/warptrail.html'), 'utf8').replace('<head>', '<head>' + meta);
  res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
  res.end(html);
}

function sendJson(res, status, value) {
  res.writeHead(status, {'Content-Type': 'application/json'});
  res.end(JSON.stringify(value));
}

// The fake server's own paths; the rest (/ and the page's files) is build/web/site as a static host serves it.
function route(req, res, url) {
  if (req.method === 'POST' && url.pathname === '/api/games') {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      let form;
      try {
        form = await new Response(Buffer.concat(chunks), {headers: {'content-type': req.headers['content-type']}})
            .formData();
      } catch (error) {
        sendJson(res, 400, {error: `not a form: ${error.message}`});
        return;
      }
      const recording = form.get('recording');
      const text = recording instanceof Blob ? await recording.text() : recording;
      if (typeof text !== 'string' || !text.startsWith('# warptrail recording: ')) {
        sendJson(res, 422, {error: 'the form holds no recording'});
        return;
      }
      fake.posts.push({recording: text, isFile: recording instanceof Blob, name: form.get('name')});
      res.writeHead(fake.answer.status, {'Content-Type': 'application/json', ...fake.answer.headers});
      res.end(fake.answer.body);
    });
    return true;
  }
  if (req.method !== 'GET') return false;
  if (url.pathname === '/play/' || url.pathname === '/play/warptrail.html') {
    servedPage(res, false);
    return true;
  }
  if (/^\/games\/[0-9]+$/.test(url.pathname)) {
    servedPage(res, true);
    return true;
  }
  if (url.pathname === '/games/7.txt') {
    res.writeHead(200, {'Content-Type': 'text/plain; charset=utf-8'});
    res.end(kFilm);
    return true;
  }
  if (/^\/games\/[0-9]+[.]txt$/.test(url.pathname)) {
    sendJson(res, 404, {error: 'no such game'});
    return true;
  }
  if (url.pathname.startsWith('/play/')) req.url = url.pathname.slice('/play'.length);
  return false;
}

let server;
let baseUrl;
let browser;

before(async () => {
  ({server, url: baseUrl} = await serveWebDir({csp: true, route}));
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (server) server.close();
});

// Ends the program at the title's first question with Ctrl+Pause.
async function breakAtSetup(page) {
  await typeKeys(page, ['Space']);
  await waitForPage(page, () => Module._wt_typing() === 1);
  await page.keyboard.down('Control');
  await page.keyboard.press('Pause');
  await page.keyboard.up('Control');
  await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('ended'));
}

const isShown = (page, selector) => page.$eval(selector, (e) => !e.hidden && e.getClientRects().length > 0);

describe('the page under the leaderboard server', () => {
  test('plays with sound under the server\'s Content-Security-Policy, breaching none of it', {timeout: kTestTimeoutMs},
       async () => {
    const page = await openPage(browser, `${baseUrl}?trace`);
    try {
      await waitForStart(page);
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, 'rgb(17, 17, 17)', 'the page\'s style file was applied');
      await typeKeys(page, ['Space']);
      await waitForPage(page, () => Module._wt_typing() === 1);
      await waitForPage(page, () => Module.warptrail.audio && Module.warptrail.audio.ready);
      assert.deepEqual(await countLoudSamples(page), {kind: 'worklet', state: 'running', rate: 48000},
                       'the sound plays through the worklet, loaded from its file');
      await typeKeys(page, ['5', 'Enter', '0', 'Enter', '1', 'Enter']);
      // The round start plays its melody, and it is heard.
      await waitForPage(page, () => Module.warptrailTones.length > 3 && window.loudSamples > 2000);
      await page.keyboard.press('ArrowRight');
      await sleep(500);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);

      // Without the server's <meta>, the end of the program is as it always was: no submit button.
      await page.goto(baseUrl, {waitUntil: 'load'});
      await waitForStart(page);
      await breakAtSetup(page);
      assert.equal(await isShown(page, '#wt-submit'), false);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
      assert.deepEqual(page.problems, []);
    } finally {
      await page.close();
    }
  });

  test('after a game, submits its recording and shows the verified places, or the refusal as text',
       {timeout: kTestTimeoutMs}, async () => {
    fake.posts = [];
    const page = await openPage(browser, `${baseUrl}play/`);
    try {
      await waitForStart(page);
      // A round at skill 1 (the fastest), the square sent up until it crashes. After the crash the row says how
      // to submit; the game goes on to its questions.
      const said = await crashARound(page, async () => {
        assert.equal(await isShown(page, '#wt-submit'), false, 'nothing to submit while the game runs');
      });
      assert.equal(said, 'to submit your score, end the game: answer N to "play again?"');
      assert.equal(await isShown(page, '#wt-submit-button'), false);
      assert.ok(await endTheGame(page, 'A'), 'the program ended');  // A: the initials of a new best
      assert.equal(await isShown(page, '#wt-submit-button'), true, 'the submit button once the program has ended');
      assert.equal(await isShown(page, '#wt-result'), false);
      // The screen makes room for the row.
      await waitForPage(page, () => document.getElementById('wt-canvas').getBoundingClientRect().bottom <=
                                    document.getElementById('wt-stage').getBoundingClientRect().bottom + 0.5);
      const recording = await page.evaluate(() => Module.warptrail.recordingText());
      assert.match(recording, /\n# warptrail end: [0-9.]+ normal\n$/);

      // A name too long is refused on the page, and nothing is sent.
      await page.$eval('#wt-name', (e) => { e.value = ' ABCDEFGHIJKLM '; });
      await page.click('#wt-submit-button');
      await waitForPage(page, () => document.getElementById('wt-result').textContent.includes('too long'));
      assert.equal(fake.posts.length, 0);
      await page.$eval('#wt-name', (e) => { e.value = ''; });
      await page.type('#wt-name', ' A<b>&"\u00e9\u2592 ');

      // The server's refusals, each shown as text (never as markup, no control characters), the button
      // given back for another try; then its acceptance.
      const refusals = [
        {status: 422, headers: {}, body: JSON.stringify({error: '<b>no finished round</b>\u0007'}),
         want: 'not submitted: <b>no finished round</b>\ufffd'},
        {status: 429, headers: {'Retry-After': '30'}, body: JSON.stringify({error: 'too many submissions'}),
         want: 'not submitted: too many submissions (try again in 30 s)'},
        {status: 502, headers: {}, body: '<html>bad gateway</html>', want: 'not submitted: the server answered 502'},
      ];
      for (const refusal of refusals) {
        fake.answer = refusal;
        await waitForPage(page, () => !document.getElementById('wt-submit-button').disabled);
        await page.click('#wt-submit-button');
        await waitForPage(page, (want) => document.getElementById('wt-result').textContent === want, refusal.want);
        assert.equal(await page.$eval('#wt-result', (e) => e.children.length), 0, 'text only');
      }
      assert.equal(fake.posts.length, refusals.length);

      fake.answer = {status: 201, headers: {}, body: JSON.stringify({
        id: 7, url: '/games/7', ranked: true, board: '/?period=day#game-7', claim_token: 'k'.repeat(43), rounds: [
          {start_ms: 4520, crash_ms: 15870, skill: 3, background: 1, palette: 0, score: 140, targets: 3, steps: 412,
           new_best: true, initials: 'ABC', ranked: true, level: 3, initials_shown: 'ABC',
           places: {day: 3, week: 10, all: 57}, board_sizes: {day: 12, week: 40, all: 312}},
          {start_ms: 18000, crash_ms: null, skill: 3, background: 1, palette: 0, score: 12, targets: 0, steps: 12,
           new_best: false, initials: null, ranked: false, level: 3, initials_shown: '', places: null}]})};
      await page.click('#wt-submit-button');
      await waitForPage(page, () => document.getElementById('wt-result').textContent.startsWith('verified'));
      assert.equal(await page.$eval('#wt-result', (e) => e.textContent),
                   'verified: 140 points, you are 3rd of 12 today, 10th of 40 this week, 57th of 312 of all time' +
                   ' \u00b7 your place on the board \u00b7 the film');
      assert.deepEqual(await page.$$eval('#wt-result a', (links) => links.map((e) => e.getAttribute('href'))),
                       ['/?period=day#game-7', '/games/7']);
      // The name's claim token is kept for the next submission under the name.
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('warptrail-claims'))),
                       {'a<b>&"\u00e9\u2592': 'k'.repeat(43)});
      assert.equal(await page.$eval('#wt-submit-button', (e) => e.disabled), true, 'submitted once');

      // Every post carried the recording as the page keeps it, its bytes as they are, and the name trimmed.
      for (const post of fake.posts) {
        assert.deepEqual(post, {recording, isFile: true, name: 'A<b>&"\u00e9\u2592'});
      }
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
      assert.deepEqual(page.problems.filter((p) => !/status of (422|429|502)/.test(p)), []);
    } finally {
      await page.close();
    }
  });

  test('on a phone\'s width, the answer for several finished rounds, one not ranked', {timeout: kTestTimeoutMs},
       async () => {
    const page = await openPage(browser, `${baseUrl}play/`, {width: 360, height: 640});
    try {
      await waitForStart(page);
      await breakAtSetup(page);
      fake.answer = {status: 200, headers: {}, body: JSON.stringify({
        id: 9, url: '/games/9', ranked: true, rounds: [
          {crash_ms: 900, score: 90, ranked: true, places: {day: 1, week: 1, all: 2}},
          {crash_ms: 1900, score: 30, ranked: false, places: null}]})};
      await page.click('#wt-submit-button');
      await waitForPage(page, () => document.getElementById('wt-result').textContent.startsWith('verified'));
      assert.equal(await page.$eval('#wt-result', (e) => e.textContent),
                   'verified: round 1: 90 points, you are 1st today, 1st this week, 2nd of all time; ' +
                   'round 2: 30 points (not ranked) \u00b7 the film');
      // All of the bar and the row is on the screen: the status line, the buttons, the name, the answer.
      const boxes = await page.evaluate(() => {
        const shown = [...document.querySelectorAll('#wt-lines > *, #wt-buttons > *, #wt-submit > *')]
            .filter((e) => !e.hidden);
        return shown.map((e) => {
          const box = e.getBoundingClientRect();
          return {id: e.id, width: box.width, right: box.right, bottom: box.bottom};
        });
      });
      assert.ok(boxes.some((box) => box.id === 'wt-status' && box.width > 250), JSON.stringify(boxes));
      for (const box of boxes) assert.ok(box.right <= 360 && box.bottom <= 640, JSON.stringify(box));
    } finally {
      await page.close();
    }
  });

  test('a game\'s page plays its recording as a film with sound, started by a click, as headless plays it',
       {timeout: kTestTimeoutMs}, async () => {
    const {endPng, tones: replayed} = headlessReplay(kFilm);
    const page = await openPage(browser, `${baseUrl}games/7?trace`);
    try {

      // The film waits for a gesture, so that it starts with its sound.
      await waitForPage(page, () => document.getElementById('wt-status').textContent ===
                                    'click or press a key to start the film with sound');
      await sleep(300);
      assert.equal(await page.evaluate(() => Module.warptrail === undefined), true, 'the program waits');
      await page.mouse.click(300, 200);
      await waitForStart(page);
      await waitForPage(page, () => Module.warptrail.audio && Module.warptrail.audio.ready);
      assert.deepEqual(await page.evaluate(() => [Module.warptrail.audio.kind, Module.warptrail.audio.ctx.state]),
                       ['worklet', 'running']);
      await expectFilmEndsAsHeadless(page, {endPng, tones: replayed});
      assert.equal(await isShown(page, '#wt-submit'), false, 'the server\'s own game is not offered back to it');
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
      assert.deepEqual(page.problems, []);

      // A recording dropped on the game's page plays instead of the game's, at once.
      await dropFile(page, '# warptrail recording: --clock 09:30:00.00\n400 "x"\n');
      await waitForStart(page);
      await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('ended'));
    } finally {
      await page.close();
    }
  });

  test('a game\'s page whose recording cannot be fetched says so', {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}games/8`);
    try {
      await waitForPage(page, () => !document.getElementById('wt-status').hidden);
      assert.equal(await page.$eval('#wt-status', (e) => e.textContent),
                   'this game cannot be shown: the server answered 404');
      assert.equal(await page.$eval('#wt-keys', (e) => e.hidden), true);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
    } finally {
      await page.close();
    }
  });
});
