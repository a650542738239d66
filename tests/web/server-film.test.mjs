// SPDX-License-Identifier: MIT
// A film a person wants to open, on the real leaderboard server: its page says above the picture who played,
// each round's score and skill, when and its places; the picture is centred at its shape before the first
// click; the film plays to its end and offers "watch again" (which plays it again), "play" and "back to the
// board" (landing on its highlighted row); a link to it shows a preview: its tags name the still
// /games/ID.png, the engine's own picture of the last round's end. At a desktop's and a phone's width.
// Needs build/default's warptrail-server and warptrail-verify beside the browser build (skipped otherwise).
// WARPTRAIL_TEST_SHOTS=DIR keeps the screenshots it takes, to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, headlessScreenshot, launchBrowser, openPage, repo, serverMissing,
        startBoardServer, waitForPage} from './support.mjs';

const kTestTimeoutMs = 180000;
const kPublicUrl = 'https://scores.example.org';
const shots = process.env.WARPTRAIL_TEST_SHOTS || '';
const recording = fs.readFileSync(path.join(repo, 'docs', 'examples', 'short-game.rec'), 'utf8');

let board;
let browser;
let game;

async function shoot(page, name) {
  if (shots) await page.screenshot({path: path.join(shots, name)});
}

// The picture's box and the stage's, in CSS pixels.
function boxes(page) {
  return page.evaluate(() => {
    const of = (element) => {
      const box = element.getBoundingClientRect();
      return {left: box.left, top: box.top, width: box.width, height: box.height};
    };
    return {canvas: of(document.getElementById('wt-canvas')), stage: of(document.getElementById('wt-stage')),
            head: of(document.getElementById('wt-film-head'))};
  });
}

// Centred in the stage at the monitor's 4:3, as large as the stage holds (within a pixel).
function assertLaidOut({canvas, stage, head}, width) {
  const near = (a, b, what, within = 1.01) =>
    assert.ok(Math.abs(a - b) <= within, `${what}: ${a} vs ${b} at ${width} px`);
  near(canvas.width / canvas.height, 4 / 3, 'the shape', 0.01);
  assert.ok(Math.abs(canvas.width - stage.width) <= 1.01 || Math.abs(canvas.height - stage.height) <= 1.01,
            `fills the stage one way: ${JSON.stringify({canvas, stage})}`);
  // Each margin within a pixel of the centred one (the picture's edge lands on a whole pixel), so the two
  // differ by up to two.
  const margins = (a, b, what) => near(a, b, what, 2.01);
  margins(canvas.left - stage.left, stage.left + stage.width - (canvas.left + canvas.width), 'left and right margins');
  margins(canvas.top - stage.top, stage.top + stage.height - (canvas.top + canvas.height), 'top and bottom margins');
  assert.ok(head.top + head.height <= canvas.top + 0.5, 'the header stands above the picture');
}

before(async () => {
  if (serverMissing.length) return;
  board = await startBoardServer(['--public-url', kPublicUrl]);
  browser = await launchBrowser();
  const response = await fetch(`${board.url}api/games?name=Kim`,
                               {method: 'POST', body: recording, headers: {'Content-Type': 'text/plain'}});
  game = await response.json();
  assert.equal(response.status, 201, JSON.stringify(game));
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (board) board.stop();
});

describe('a film of the board', {skip: serverMissing.length ? `not built: ${serverMissing}` : false}, () => {
  test('its header, its picture laid out before the click, its end\'s three ways on, at 1280 and 390 px',
       {timeout: kTestTimeoutMs}, async () => {
    const round = game.rounds[0];
    for (const [width, height] of [[1280, 800], [390, 844]]) {
      const page = await openPage(browser, `${board.url}games/${game.id}`, {width, height});
      try {
        // The header says what the store holds of the game.
        const header = await page.$eval('#wt-film-head', (head) => ({
          who: head.querySelector('.wt-who').textContent, sentAs: head.querySelector('h1 small')?.textContent,
          rounds: [...head.querySelectorAll('ol li')].map((li) => li.textContent),
          when: head.querySelector('time').getAttribute('datetime'), whenText: head.querySelector('time').textContent,
          places: [...head.querySelectorAll('a.wt-place')].map((a) => [a.textContent, a.getAttribute('href')]),
          board: head.getAttribute('data-board')}));
        const entry = (await (await fetch(`${board.url}api/leaderboard?period=day`)).json()).entries
            .find((e) => e.id === game.id);
        assert.deepEqual(header, {
          who: round.initials_shown, sentAs: 'sent as Kim', rounds: [`${round.score} points, skill ${round.skill}`],
          when: entry.submitted, whenText: `${entry.submitted.slice(0, 10)} ${entry.submitted.slice(11, 16)} UTC`,
          places: [[`${round.places.day}st today`, `/?period=day#game-${game.id}`],
                   [`${round.places.week}st this week`, `/?period=week#game-${game.id}`],
                   [`${round.places.all}st of all time`, `/?period=all#game-${game.id}`]],
          board: game.board});
        // The picture is laid out before the program runs (the film waits for a click).
        assert.equal(await page.evaluate(() => !!(window.Module && Module.warptrail)), false, 'not started yet');
        assertLaidOut(await boxes(page), width);
        await shoot(page, `film-before-${width}.png`);
        assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= width, `fits ${width} px`);

        await page.mouse.click(width / 2, height / 2);
        await waitForPage(page, () => window.Module && Module.warptrail && Module.warptrail.image);
        assertLaidOut(await boxes(page), width);
        await waitForPage(page, () => Module._wt_screen_mode() === 1, undefined, 30000);
        await shoot(page, `film-playing-${width}.png`);
        // Played fast (no sound but at 1x) to its end.
        await page.evaluate(() => Module.warptrail.setFilmSpeed(16000));
        await waitForPage(page, () => !!document.getElementById('wt-film-end'), undefined, 60000);
        assert.equal(await page.$eval('#wt-status', (e) => e.textContent), 'the film has ended');
        assert.equal(await page.$eval('#wt-lines', (e) => e.textContent.includes('reload')), false);
        const controls = await page.$$eval('#wt-film-end button, #wt-film-end a', (list) => list.map((e) => ({
          text: e.textContent, href: e.getAttribute('href'), right: e.getBoundingClientRect().right,
          height: e.getBoundingClientRect().height})));
        assert.deepEqual(controls.map((c) => [c.text, c.href]),
                         [['watch again', null], ['play', '/play/'], ['back to the board', game.board]]);
        assert.ok(controls.every((c) => c.right <= width && c.height >= 36), JSON.stringify(controls));
        // Keyboard reachable: "watch again" has the focus, Tab goes on to the others.
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'watch again');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.textContent), 'play');
        await shoot(page, `film-end-${width}.png`);
        assert.deepEqual(page.problems, []);
        assert.deepEqual(await page.evaluate(() => window.cspViolations), []);

        if (width === 1280) {
          // Watch again: the film plays from its start at once (the click was the gesture).
          await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('#wt-film-end button')]);
          await waitForPage(page, () => window.Module && Module.warptrail && Module.warptrail.film &&
                                        Module.warptrail.image, undefined, 30000);
          assert.equal(await page.$('#wt-film-end'), null);
          await page.evaluate(() => Module.warptrail.setFilmSpeed(16000));
          await waitForPage(page, () => !!document.getElementById('wt-film-end'), undefined, 60000);
        }
        // Back to the board: the row of this game, highlighted.
        await Promise.all([page.waitForNavigation({waitUntil: 'load'}),
                           page.click('#wt-film-end a:last-child')]);
        const target = await page.evaluate(() => {
          const row = document.querySelector(':target');
          return row && {id: row.id, background: getComputedStyle(row).backgroundColor};
        });
        assert.deepEqual(target, {id: `game-${game.id}`, background: 'rgb(85, 0, 85)'});
      } finally {
        await page.close();
      }
    }
  });

  test('a link to it shows a preview: its tags name the still, the engine\'s picture of the last round\'s end',
       {timeout: kTestTimeoutMs}, async () => {
    const html = await (await fetch(`${board.url}games/${game.id}`)).text();
    const tag = (key) => new RegExp(`<meta (?:property|name)="${key}" content="([^"]*)">`).exec(html)?.[1];
    assert.equal(tag('og:image'), `${kPublicUrl}/games/${game.id}.png`);
    assert.equal(tag('twitter:image'), `${kPublicUrl}/games/${game.id}.png`);
    assert.equal(tag('twitter:card'), 'summary_large_image');
    assert.equal(tag('og:title'), `warptrail: ${game.rounds[0].initials_shown}, ${game.rounds[0].score} points`);

    const response = await fetch(`${board.url}games/${game.id}.png`);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'image/png');
    const etag = response.headers.get('etag');
    const png = Buffer.from(await response.arrayBuffer());
    assert.equal(png.readUInt32BE(16), 640);
    assert.equal(png.readUInt32BE(20), 400);
    assert.ok(png.length < 4096, `small: ${png.length} bytes`);
    if (shots) fs.writeFileSync(path.join(shots, `still-${game.id}.png`), png);
    // Asked again with its tag: unchanged.
    assert.equal((await fetch(`${board.url}games/${game.id}.png`, {headers: {'If-None-Match': etag}})).status, 304);

    // Its pixels are the headless program's screen at the same moment (3 s after the last crash), each a
    // 2 x 2 block, decoded by the browser.
    const crashMs = game.rounds[game.rounds.length - 1].crash_ms;
    const reference = headlessScreenshot(recording, ['--stop-at', String(crashMs + 3000)]);
    const page = await openPage(browser, 'about:blank');
    try {
      const diff = await page.evaluate(async (still, ref) => {
        const pixels = async (b64) => {
          const image = new Image();
          image.src = 'data:image/png;base64,' + b64;
          await image.decode();
          const canvas = document.createElement('canvas');
          canvas.width = image.width;
          canvas.height = image.height;
          const ctx = canvas.getContext('2d');
          ctx.drawImage(image, 0, 0);
          return {w: image.width, h: image.height, data: ctx.getImageData(0, 0, image.width, image.height).data};
        };
        const a = await pixels(still);
        const b = await pixels(ref);
        let differ = 0;
        for (let y = 0; y < a.h; y++) {
          for (let x = 0; x < a.w; x++) {
            const i = (y * a.w + x) * 4, j = ((y >> 1) * b.w + (x >> 1)) * 4;
            if (a.data[i] !== b.data[j] || a.data[i + 1] !== b.data[j + 1] || a.data[i + 2] !== b.data[j + 2]) differ++;
          }
        }
        return {size: [a.w, a.h, b.w, b.h], differ};
      }, png.toString('base64'), reference.toString('base64'));
      assert.deepEqual(diff, {size: [640, 400, 320, 200], differ: 0});
    } finally {
      await page.close();
    }
    assert.match(await (await fetch(`${board.url}robots.txt`)).text(), /Disallow: \/games\/\*\.gif\n/);
  });
});
