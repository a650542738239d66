// SPDX-License-Identifier: MIT
// A player's way through the real leaderboard server: a short game played on /play/, submitted, its verified
// place shown; the board at / lists it, and its row leads to /games/ID, where the stored recording plays to
// its end as the headless program plays it. Needs build/default's warptrail-server and warptrail-verify beside
// the browser build (skipped, with the reason, when the server was not built).
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, crashARound, endTheGame, expectFilmEndsAsHeadless, headlessReplay, launchBrowser, openPage,
        serverMissing as missing, startBoardServer, waitForPage, waitForStart} from './support.mjs';

const kTestTimeoutMs = 180000;

let board;
let baseUrl;
let browser;

before(async () => {
  if (missing.length) return;
  board = await startBoardServer();
  baseUrl = board.url;
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (board) board.stop();
});

describe('the leaderboard server, as a player meets it', {skip: missing.length ? `not built: ${missing}` : false},
         () => {
  test('a game played on /play/ is submitted, verified, listed on the board and watched as a film',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${baseUrl}play/`);
    try {
      await waitForStart(page);
      // Skill 1, the square sent up until it crashes; then initials if asked, and N to end the game.
      assert.notEqual(await crashARound(page), '', 'the round crashed');
      assert.ok(await endTheGame(page, 'Q'), 'the program ended');

      // Submitted with a name that must come back as typed, never as markup.
      const name = 'Z<&"\u2592';
      await page.type('#wt-name', name);
      await page.click('#wt-submit-button');
      await waitForPage(page, () => document.getElementById('wt-result').textContent.startsWith('verified'),
                        undefined, 30000);
      const said = await page.$eval('#wt-result', (e) => e.textContent);
      assert.match(said, /^verified: [0-9]+ points, you are 1st of 1 today, 1st of 1 this week, 1st of 1 of all time/);
      const gameUrl = await page.$eval('#wt-result a[href^="/games/"]', (e) => e.getAttribute('href'));
      assert.match(gameUrl, /^\/games\/[0-9]+$/);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);

      // The board lists the game, its initials exact, its row leading to the game's page.
      const board = await (await fetch(`${baseUrl}api/leaderboard?period=day`)).json();
      assert.equal(board.entries.length, 1);
      const entry = board.entries[0];
      assert.ok(entry.initials === name || entry.initials === 'Q', JSON.stringify(entry));
      await page.goto(baseUrl, {waitUntil: 'load'});
      const row = await page.$eval(`a[href="${gameUrl}"]`, (a) => a.closest('tr').textContent);
      assert.ok(row.includes(entry.initials), row);
      // Its one script only marks the games this browser submitted (this one: its row says "yours").
      assert.deepEqual(await page.$$eval('script', (s) => s.map((e) => e.getAttribute('src'))), ['/board.js']);
      // On a phone's width the board fits: nothing to scroll sideways.
      await page.setViewport({width: 360, height: 700});
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 360);
      await page.setViewport({width: 1024, height: 700});
      const gif = await fetch(`${baseUrl}${gameUrl.slice(1)}.gif`);
      assert.equal(gif.status, 200);
      assert.equal(gif.headers.get('content-type'), 'image/gif');
      assert.equal(Buffer.from(await gif.arrayBuffer()).subarray(0, 6).toString(), 'GIF89a');

      // The game's page plays the stored recording to the end the headless program reaches, with its tones.
      const stored = await (await fetch(`${baseUrl}${gameUrl.slice(1)}.txt`)).text();
      const {endPng, tones: replayed} = headlessReplay(stored);
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click(`a[href="${gameUrl}"]`)]);
      assert.equal(new URL(page.url()).pathname, gameUrl);
      // Once more with the tones traced, to hear them against the headless run's.
      await page.goto(`${baseUrl}${gameUrl.slice(1)}?trace`, {waitUntil: 'load'});
      await waitForPage(page, () => document.getElementById('wt-status').textContent ===
                                    'click or press a key to start the film with sound');
      await page.mouse.click(300, 200);
      await waitForStart(page);
      await expectFilmEndsAsHeadless(page, {endPng, tones: replayed}, 0);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
      assert.deepEqual(page.problems, []);
    } finally {
      await page.close();
    }
  });
});
