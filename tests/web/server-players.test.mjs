// SPDX-License-Identifier: MIT
// A player finds themselves on the real leaderboard server: on a board that holds more than a page of today's
// entries, a game played on /play/ and submitted says its place ("you are 25th of 46 today") and links to the
// board's page that holds it, its row highlighted there, at a desktop's and a phone's width. Needs
// build/default's warptrail-server and warptrail-verify beside the browser build (skipped otherwise).
// WARPTRAIL_TEST_SHOTS=DIR keeps the screenshots it takes, to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {closeBrowser, crashARound, endTheGame, launchBrowser, openPage, repo, serverMissing, startBoardServer,
        waitForPage, waitForStart} from './support.mjs';

const kTestTimeoutMs = 180000;
const kSeeded = 45;
const shots = process.env.WARPTRAIL_TEST_SHOTS || '';

let board;
let browser;

// The example game at other clocks: other plays (the clock seeds the game), each ending in a crash.
const example = fs.readFileSync(path.join(repo, 'docs', 'examples', 'short-game.rec'), 'utf8');
function exampleAt(second) {
  const clock = `12:00:${String(second).padStart(2, '0')}.00`;
  return example.replace('--clock 12:00:00.00', `--clock ${clock}`);
}

async function post(recording, name, headers = {}) {
  const response = await fetch(`${board.url}api/games?name=${encodeURIComponent(name)}`,
                               {method: 'POST', body: recording, headers: {'Content-Type': 'text/plain', ...headers}});
  return {status: response.status, answer: await response.json()};
}

// Plays a round on the page (opened at /play/), ends the game and submits it under `name`; resolves with what
// the submit row then says.
async function playAndSubmit(page, name) {
  await waitForStart(page);
  assert.notEqual(await crashARound(page), '', 'the round crashed');
  assert.ok(await endTheGame(page, 'Q'), 'the program ended');
  await page.type('#wt-name', name);
  await page.click('#wt-submit-button');
  await waitForPage(page, () => /^(verified|not submitted)/.test(document.getElementById('wt-result').textContent),
                    undefined, 30000);
  return page.$eval('#wt-result', (e) => e.textContent);
}

async function shoot(page, name) {
  if (shots) await page.screenshot({path: path.join(shots, name), fullPage: true});
}

before(async () => {
  if (serverMissing.length) return;
  board = await startBoardServer(['--submit-rate', '1000', '--client-recordings', '64']);
  browser = await launchBrowser();
  for (let second = 0; second < kSeeded; second++) {
    const {status, answer} = await post(exampleAt(second), `seed ${second}`);
    assert.equal(status, 201, JSON.stringify(answer));
  }
});

after(async () => {
  if (browser) await closeBrowser(browser);
  if (board) board.stop();
});

describe('a player on the board', {skip: serverMissing.length ? `not built: ${serverMissing}` : false}, () => {
  test('a submitted game links to the board page that holds it, its row highlighted, at 1280 and 390 px',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${board.url}play/`, {width: 1280, height: 800});
    try {
      const said = await playAndSubmit(page, 'Pat');
      const found = /you are ([0-9]+)(st|nd|rd|th) of ([0-9]+) today/.exec(said);
      assert.ok(found, said);
      const place = Number(found[1]);
      assert.equal(Number(found[3]), kSeeded + 1, said);
      const filmUrl = await page.$eval('#wt-result a[href^="/games/"]', (e) => e.getAttribute('href'));
      const id = filmUrl.split('/').pop();
      const boardLink = await page.$eval('#wt-result a[href^="/?"]', (e) => e.getAttribute('href'));
      const pageNumber = Math.floor((place - 1) / 20) + 1;
      assert.equal(boardLink, `/?period=day${pageNumber > 1 ? `&page=${pageNumber}` : ''}#game-${id}`);
      // The bar links to the board.
      assert.equal(await page.$eval('#wt-buttons a.wt-site', (a) => a.getAttribute('href')), '/');
      await shoot(page, 'submitted-1280.png');

      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('#wt-result a[href^="/?"]')]);
      assert.equal(new URL(page.url()).hash, `#game-${id}`);
      // As a desktop and a phone open the link: a new tab each, of its width.
      for (const width of [1280, 390]) {
        const opened = await openPage(browser, `${board.url}${boardLink.slice(1)}`,
                                      {width, height: width > 500 ? 800 : 844});
        const target = await opened.evaluate(() => {
          const row = document.querySelector(':target');
          if (!row) return null;
          const box = row.getBoundingClientRect();
          return {id: row.id, place: row.cells[0].textContent, background: getComputedStyle(row).backgroundColor,
                  inView: box.top >= -1 && box.bottom <= innerHeight + 1, top: box.top};
        });
        // Scrolled to (a fraction of a pixel either way), or in view already.
        assert.deepEqual({...target, top: undefined},
                         {id: `game-${id}`, place: String(place), background: 'rgb(85, 0, 85)', inView: true, top: undefined},
                         `at ${width} px: ${JSON.stringify(target)}`);
        assert.ok((await opened.evaluate(() => document.documentElement.scrollWidth)) <= width, `fits ${width} px`);
        assert.equal(await opened.$$eval('a[href="/play/"]', (links) => links.length > 0), true);
        await opened.screenshot({path: shots ? path.join(shots, `place-${width}-view.png`) : undefined});
        await shoot(opened, `place-${width}.png`);
        assert.deepEqual(opened.problems, []);
        await opened.close();
      }
      assert.deepEqual(page.problems, []);
    } finally {
      await page.close();
    }
  });

  test('a name is its first submitter\'s: another browser is refused, the first sends its kept token',
       {timeout: kTestTimeoutMs}, async () => {
    const page = await openPage(browser, `${board.url}play/`, {width: 1280, height: 800});
    const other = await browser.createBrowserContext();
    try {
      assert.match(await playAndSubmit(page, 'Kim'), /^verified/);
      const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('warptrail-claims')));
      assert.match(kept.kim, /^[-_A-Za-z0-9]{43}$/);

      const stranger = await other.newPage();
      await stranger.setViewport({width: 390, height: 844});
      await stranger.goto(`${board.url}play/`, {waitUntil: 'load'});
      assert.equal(await playAndSubmit(stranger, 'KIM'),
                   'not submitted: that name is taken: send your claim token, or choose another name');
      await shoot(stranger, 'name-taken-390.png');

      await page.goto(`${board.url}play/`, {waitUntil: 'load'});
      assert.match(await playAndSubmit(page, 'Kim'), /^verified/, 'the kept token holds the name');
      const entries = (await (await fetch(`${board.url}api/leaderboard?period=day&limit=100`)).json()).entries;
      const kims = entries.filter((entry) => entry.name === 'Kim')
          .sort((a, b) => a.submitted.localeCompare(b.submitted) || a.id - b.id);
      assert.equal(kims.length, 2);

      // The board's initials lead to the player's page, whose plot's points are the player's scores in time
      // order, drawn on the server: readable on a phone's width.
      await page.setViewport({width: 360, height: 740});
      await page.goto(`${board.url}?period=day&page=${Math.floor((kims[1].place - 1) / 20) + 1}`, {waitUntil: 'load'});
      await Promise.all([page.waitForNavigation({waitUntil: 'load'}), page.click('a[href="/players/Kim"]')]);
      assert.equal(new URL(page.url()).pathname, '/players/Kim');
      const points = await page.$$eval('svg.plot circle', (circles) => circles.map((c) => ({
        score: Number(c.getAttribute('data-score')), y: c.getBBox().y, width: c.getBoundingClientRect().width})));
      assert.deepEqual(points.map((p) => p.score), kims.map((entry) => entry.score));
      const higher = points[0].score > points[1].score;
      if (points[0].score !== points[1].score) assert.equal(points[0].y < points[1].y, higher, 'y follows the score');
      assert.ok(points.every((p) => p.width >= 5), 'points big enough to see at 360 px');
      const labels = await page.$$eval('svg.plot text', (texts) => texts.map((t) => t.textContent));
      assert.ok(labels.includes('score') && labels.includes('submitted (UTC)'), labels.join('|'));
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= 360);
      assert.equal(await page.$$eval('script', (scripts) => scripts.length), 0);
      assert.equal(await page.$$eval('#games tbody tr', (rows) => rows.length), 2);
      await shoot(page, 'player-360.png');
    } finally {
      await page.close();
      await other.close();
    }
  });
});
