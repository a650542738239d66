// SPDX-License-Identifier: MIT
// Your games, on the real leaderboard server: a game played on /play/ is kept by the page (IndexedDB) and
// listed after a reload, saved as a .rec of the recording's exact bytes, submitted from the list (its place
// shown, a refusal's own words too), marked "yours" on the board, and watched as the headless program replays
// it; the cap drops the oldest; a browser that refuses the storage still plays and says games are not kept.
// Needs build/default's warptrail-server and warptrail-verify beside the browser build (skipped otherwise).
// WARPTRAIL_TEST_SHOTS=DIR keeps the screenshots it takes, to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, crashARound, endTheGame, expectFilmEndsAsHeadless, headlessReplay, launchBrowser, openPage,
        repo, serverMissing, sleep, startBoardServer, waitForPage, waitForStart} from './support.mjs';

const kTestTimeoutMs = 240000;
const shots = process.env.WARPTRAIL_TEST_SHOTS || '';
const example = fs.readFileSync(path.join(repo, 'docs', 'examples', 'short-game.rec'), 'utf8');

let board;
let browser;

before(async () => {
  if (serverMissing.length) return;
  board = await startBoardServer(['--submit-rate', '1000']);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (board) board.stop();
});

async function shoot(page, name) {
  if (shots) await page.screenshot({path: path.join(shots, name)});
}

// The list's items as the page shows them: facts, board line, the buttons' labels.
function listed(page) {
  return page.$$eval('#wt-games-list li', (items) => items.map((item) => ({
    facts: item.querySelector('.wt-game-facts').textContent,
    board: item.querySelector('.wt-game-board').textContent,
    buttons: [...item.querySelectorAll('button')].filter((b) => !b.hidden).map((b) => b.textContent),
  })));
}

async function openGames(page) {
  await page.click('#wt-games-button');
  await waitForPage(page, () => !document.getElementById('wt-games').hidden);
  // Listed afresh as it opens: that reading done.
  await page.evaluate(() => WarptrailGames.refresh());
}

// The button of the list's item `index` whose label starts with `word`.
async function itemButton(page, index, word) {
  const buttons = await page.$$(`#wt-games-list li:nth-child(${index + 1}) button`);
  for (const button of buttons) {
    if ((await button.evaluate((b) => b.textContent)) === word) return button;
  }
  throw new Error(`no ${word} button`);
}

// Waits until an item's board line has an answer (not "submitting"), and returns it.
async function boardLineAnswer(page, index) {
  await waitForPage(page, (at) => {
    const line = document.querySelectorAll('#wt-games-list .wt-game-board')[at];
    return line && /^(submitted|not submitted:)/.test(line.textContent);
  }, index, 30000);
  return page.$$eval('#wt-games-list .wt-game-board', (lines, at) => lines[at].textContent, index);
}

describe('your games on /play/', {skip: serverMissing.length ? `not built: ${serverMissing}` : false}, () => {
  test('a game played is kept, listed after a reload, saved, submitted from the list, marked on the board and ' +
       'watched', {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${board.url}play/`, {width: 1280, height: 800});
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'warptrail-downloads-'));
    try {
      await waitForStart(page);
      assert.notEqual(await crashARound(page), '', 'the round crashed');
      assert.ok(await endTheGame(page, 'Q'), 'the program ended');
      const played = await page.evaluate(async () => {
        await WarptrailGames.thisGame();  // kept as the program ended
        return {recording: Module.warptrail.recordingText(), rounds: Module.warptrail.rounds};
      });
      assert.equal(played.rounds.length, 1);
      const score = played.rounds[0].score;
      assert.equal(played.rounds[0].skill, 1);

      // Kept over a reload: listed, and the best in the bar.
      await page.reload({waitUntil: 'load'});
      await waitForStart(page);
      await waitForPage(page, () => !document.getElementById('wt-best').hidden);
      assert.equal(await page.$eval('#wt-best', (e) => e.innerText), `your best: ${score}`);
      await openGames(page);
      let items = await listed(page);
      assert.equal(items.length, 1);
      assert.match(items[0].facts, new RegExp(`^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} · [0-9]+:[0-9]{2} · ` +
                                              `1 round · best ${score}$`));
      assert.deepEqual({board: items[0].board, buttons: items[0].buttons},
                       {board: 'not submitted', buttons: ['watch', 'save', 'submit']});
      assert.match(await page.$eval('#wt-games-note', (e) => e.textContent), /The last 100 games/);

      // Keyboard: the list's title has the focus, Tab reaches its buttons (the game has the keys no more).
      assert.equal(await page.evaluate(() => document.activeElement.id), 'wt-games-title');
      const reached = [];
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press('Tab');
        reached.push(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ||
                                               document.activeElement.textContent));
      }
      assert.ok(reached.some((label) => /^watch the game of /.test(label)), reached.join(' | '));
      assert.ok(reached.some((label) => /^save the game of /.test(label)), reached.join(' | '));

      // Saved: a .rec named by its date, its bytes the recording's.
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
      await (await itemButton(page, 0, 'save')).click();
      let saved = [];
      for (let i = 0; i < 100 && !saved.length; i++) {
        await sleep(100);
        saved = fs.readdirSync(downloads).filter((name) => name.endsWith('.rec'));
      }
      assert.equal(saved.length, 1, 'downloaded');
      assert.match(saved[0], /^warptrail-[0-9]{8}-[0-9]{6}\.rec$/);
      assert.ok(fs.readFileSync(path.join(downloads, saved[0])).equals(Buffer.from(played.recording, 'utf8')));

      // Another game kept (the example's), submitted under a name someone else holds: refused, in the
      // server's words, and kept as not submitted.
      const taken = await fetch(`${board.url}api/games?name=Taken`,
                                {method: 'POST', body: example, headers: {'Content-Type': 'text/plain'}});
      assert.equal(taken.status, 201);
      await page.evaluate((recording) => WarptrailGames.keep(
          {recording, rounds: [{score: 140, skill: 3}], played_ms: Date.now(), length_ms: 84000, submitted: null}),
                          example.replace('--clock 12:00:00.00', '--clock 12:00:01.00'));
      await page.click('#wt-games-close');
      await openGames(page);
      items = await listed(page);
      assert.equal(items.length, 2, 'the newest first');
      assert.match(items[0].facts, / · 1:24 · 1 round · best 140$/);
      await page.$eval('#wt-games-name', (input) => { input.value = ''; });
      await page.type('#wt-games-name', 'taken');
      await (await itemButton(page, 0, 'submit')).click();
      assert.equal(await boardLineAnswer(page, 0),
                   'not submitted: that name is taken: send your claim token, or choose another name');

      // The played game submitted from the list: its place, and the way to its row on the board.
      await page.$eval('#wt-games-name', (input) => { input.value = ''; });
      await page.type('#wt-games-name', 'Ida');
      await (await itemButton(page, 1, 'submit')).click();
      const answer = await boardLineAnswer(page, 1);
      assert.match(answer, new RegExp(`^submitted: verified: ${score} points, you are [0-9]+(st|nd|rd|th) of 2 today`));
      assert.deepEqual((await listed(page))[1].buttons, ['watch', 'save']);
      const boardLink = await page.$$eval('#wt-games-list li', (lis) =>
        lis[1].querySelector('a[href^="/?"]').getAttribute('href'));
      const id = /#game-([0-9]+)$/.exec(boardLink)[1];
      const claims = await page.evaluate(() => JSON.parse(localStorage.getItem('warptrail-claims')));
      assert.match(claims.ida, /^[-_A-Za-z0-9]{43}$/, 'the claim token kept');
      await shoot(page, 'games-1280.png');

      // Kept as submitted over a reload.
      await page.reload({waitUntil: 'load'});
      await waitForStart(page);
      await openGames(page);
      assert.match((await listed(page))[1].board, /^submitted: verified: /);
      await page.setViewport({width: 390, height: 844});
      await waitForPage(page, () => document.getElementById('wt-best').innerText.startsWith('best: '));
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 390, 'fits 390 px');
      await shoot(page, 'games-390.png');
      await page.click('#wt-games-close');
      await waitForPage(page, () => document.getElementById('wt-canvas').getBoundingClientRect().width > 300);
      await shoot(page, 'bar-390.png');
      await page.setViewport({width: 1280, height: 800});

      // The board marks it: a class and a word, not a colour alone; the other entry is not marked.
      for (const width of [1280, 390]) {
        const opened = await openPage(browser, `${board.url}${boardLink.slice(1)}`,
                                      {width, height: width > 500 ? 800 : 844});
        await waitForPage(opened, () => document.querySelector('tr.yours'), undefined, 10000);
        const marks = await opened.$$eval('tr.yours', (rows) => rows.map((row) => ({
          id: row.id, mark: row.querySelector('em.yours').textContent, place: row.cells[0].textContent})));
        assert.ok(marks.length >= 1 && marks.every((mark) => mark.id === `game-${id}` && mark.mark === 'yours'),
                  JSON.stringify(marks));
        assert.ok((await opened.evaluate(() => document.documentElement.scrollWidth)) <= width, `fits ${width} px`);
        assert.deepEqual(await opened.evaluate(() => window.cspViolations), []);
        assert.deepEqual(opened.problems, []);
        await shoot(opened, `board-yours-${width}.png`);
        await opened.close();
      }

      // Watched: the page starts afresh with its recording, which plays to the end the headless run has (its
      // tones told to the test: ?trace).
      await page.goto(`${board.url}play/?trace`, {waitUntil: 'load'});
      await waitForStart(page);
      await openGames(page);
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), (await itemButton(page, 1, 'watch')).click()]);
      await waitForPage(page, () => window.Module && Module.warptrail && Module.warptrail.film);
      await expectFilmEndsAsHeadless(page, headlessReplay(played.recording), 2);
      // A film is not kept as a game of yours.
      assert.equal((await page.evaluate(() => WarptrailGames.all())).length, 2);
      // The browser's own note of the refusal above is no fault of the page.
      assert.deepEqual(page.problems.filter((problem) => !problem.includes('status of 409')), []);
      assert.deepEqual(await page.evaluate(() => window.cspViolations), []);
    } finally {
      await page.close();
      fs.rmSync(downloads, {recursive: true, force: true});
    }
  });

  test('a game submitted from the bar is kept as submitted, and marked on the board', {timeout: kTestTimeoutMs},
       async () => {
    const context = await browser.createBrowserContext();
    try {
      const page = await openPage(context, `${board.url}play/`, {width: 1280, height: 800});
      await waitForStart(page);
      assert.notEqual(await crashARound(page), '', 'the round crashed');
      assert.ok(await endTheGame(page, 'Q'), 'the program ended');
      await page.type('#wt-name', 'Bo');
      await page.click('#wt-submit-button');
      await waitForPage(page, () => document.getElementById('wt-result').textContent.startsWith('verified'),
                        undefined, 30000);
      const link = await page.$eval('#wt-result a[href^="/?"]', (a) => a.getAttribute('href'));
      await waitForPage(page, () => WarptrailGames.all().then((games) => games[0].submitted !== null));
      const kept = await page.evaluate(() => WarptrailGames.all());
      assert.equal(kept.length, 1);
      assert.equal(`#game-${kept[0].submitted.id}`, new URL(link, board.url).hash);
      assert.equal(kept[0].submitted.board, link);
      assert.equal(kept[0].submitted.places.day, Number(/you are ([0-9]+)/.exec(
          await page.$eval('#wt-result', (e) => e.textContent))[1]));
      await page.goto(new URL(link, board.url).href, {waitUntil: 'load'});
      await waitForPage(page, (id) => document.querySelector(`tr.yours[id="game-${id}"] em.yours`),
                        kept[0].submitted.id, 10000);
      assert.equal(await page.$$eval('tr.yours', (rows) => rows.length), 1, 'only its row');
      // Without script the board is the same, only unmarked.
      await page.setJavaScriptEnabled(false);
      await page.reload({waitUntil: 'load'});
      assert.deepEqual(await page.$$eval(`tr[id="game-${kept[0].submitted.id}"]`, (rows) => rows.map((row) => ({
        yours: row.classList.contains('yours'), links: row.querySelectorAll('a').length}))),
                       [{yours: false, links: 4}]);
    } finally {
      await context.close();
    }
  });

  test('the last 100 games are kept: the oldest goes first', {timeout: kTestTimeoutMs}, async () => {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      // The board of a browser that kept nothing makes no database of its own.
      await page.goto(board.url, {waitUntil: 'load'});
      await waitForPage(page, () => document.documentElement.getAttribute('data-yours') === '0');
      assert.deepEqual(await page.evaluate(async () => (await indexedDB.databases()).map((db) => db.name)), []);
      await page.goto(`${board.url}play/`, {waitUntil: 'load'});
      await waitForPage(page, () => window.WarptrailGames);
      // Games kept in a row (played_ms 1, 2, ...): how many stay, and the oldest that does.
      const cases = [{keep: 1, kept: 1, oldest: 1}, {keep: 99, kept: 100, oldest: 1},
                     {keep: 1, kept: 100, oldest: 2}, {keep: 5, kept: 100, oldest: 7}];
      let played = 0;
      for (const {keep, kept, oldest} of cases) {
        const games = await page.evaluate(async (from, count) => {
          for (let at = from; at < from + count; at++) {
            await WarptrailGames.keep({recording: 'x', rounds: [], played_ms: at, length_ms: 0, submitted: null});
          }
          return (await WarptrailGames.all()).map((game) => game.played_ms);
        }, played + 1, keep);
        played += keep;
        assert.deepEqual({kept: games.length, newest: games[0], oldest: games[games.length - 1]},
                         {kept, newest: played, oldest}, `after ${played} kept`);
      }
      assert.equal(await page.evaluate(() => WarptrailGames.kKeptGames), 100);
    } finally {
      await context.close();
    }
  });

  test('a browser that keeps nothing still plays, and says once that games are not kept',
       {timeout: kTestTimeoutMs}, async () => {
    const context = await browser.createBrowserContext();
    try {
      const page = await context.newPage();
      page.problems = [];
      page.on('pageerror', (error) => page.problems.push(error.message));
      // As a browser whose storage is blocked: IndexedDB refuses to be reached at all.
      await page.evaluateOnNewDocument(() => {
        Object.defineProperty(window, 'indexedDB', {get() { throw new DOMException('blocked', 'SecurityError'); }});
      });
      await page.setViewport({width: 390, height: 844});
      await page.goto(`${board.url}play/`, {waitUntil: 'load'});
      await waitForStart(page);
      await waitForPage(page, () => !document.getElementById('wt-best').hidden);
      assert.equal(await page.$eval('#wt-best', (e) => e.textContent), 'games not kept here');
      assert.notEqual(await crashARound(page), '', 'the round crashed');
      assert.ok(await endTheGame(page, 'Q'), 'the program ended');
      await openGames(page);
      assert.match(await page.$eval('#wt-games-note', (e) => e.textContent), /^Games are not kept in this browser/);
      assert.equal((await listed(page)).length, 0);
      // The game just played can still be submitted from the bar.
      assert.equal(await page.$eval('#wt-submit-button', (b) => b.hidden), false);
      await shoot(page, 'not-kept-390.png');
      assert.deepEqual(page.problems, []);
    } finally {
      await context.close();
    }
  });
});
