// SPDX-License-Identifier: MIT
// A player's way through the real leaderboard server: a short game played on /play/, submitted, its verified
// place shown; the board at / lists it, and its row leads to /games/ID, where the stored recording plays to
// its end as the headless program plays it. Needs build/default's warptrail-server and warptrail-verify beside
// the browser build (skipped, with the reason, when the server was not built).
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, crashARound, endTheGame, expectFilmEndsAsHeadless, headlessReplay, launchBrowser, openPage,
        repo, waitForPage, waitForStart, webDir} from './support.mjs';

const kTestTimeoutMs = 180000;
const buildDir = path.join(repo, 'build', 'default');
const serverBinary = process.env.WARPTRAIL_SERVER_BINARY || path.join(buildDir, 'warptrail-server');
const verifierBinary = process.env.WARPTRAIL_VERIFY_BINARY || path.join(buildDir, 'warptrail-verify');
const missing = [serverBinary, verifierBinary].filter((file) => !fs.existsSync(file));

let server;
let baseUrl;
let browser;
let scratch;

// Starts the server on a free loopback port with a fresh board; resolves with its address once it says so.
function startServer() {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-journey-'));
  const args = ['--listen', '127.0.0.1:0', '--db', path.join(scratch, 'board.sqlite'), '--page', webDir,
                '--verifier', verifierBinary, '--data', path.join(scratch, 'data')];
  if (process.getuid && process.getuid() === 0) args.push('--allow-root');
  server = spawn(serverBinary, args, {stdio: ['ignore', 'pipe', 'pipe']});
  server.log = '';
  server.stderr.on('data', (chunk) => { server.log += chunk; });
  return new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (chunk) => {
      said += chunk;
      const found = /serving (http:\/\/127\.0\.0\.1:[0-9]+\/)/.exec(said);
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}): ${said}${server.log}`)));
  });
}

before(async () => {
  if (missing.length) return;
  baseUrl = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (server) server.kill('SIGTERM');
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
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
      assert.match(said, /^verified: [0-9]+ points, place 1 today, 1 this week, 1 of all time/);
      const gameUrl = await page.$eval('#wt-result a', (e) => e.getAttribute('href'));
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
      assert.equal(await page.$$eval('script', (s) => s.length), 0, 'the board needs no script');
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
