// SPDX-License-Identifier: MIT
// The page's layout at the sizes players bring (phones upright and on their side, a tablet, a desktop
// window): every hint and status line whole, the bar on the screen, the picture centred however the bar
// changes, and the game's yes/no questions answerable by touch alone.
// Needs build/web/site and build/default/warptrail, as browser.test.mjs. With WARPTRAIL_SCREENSHOTS=DIR, a
// picture of the page at each size and step goes there (to look at).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, test} from 'node:test';

import {crashARound, openPage, servePageToOneBrowser, sleep, typeKeys, waitForPage, waitForStart} from
    './support.mjs';

const kTestTimeoutMs = 180000;
const shotsDir = process.env.WARPTRAIL_SCREENSHOTS || '';

const kViewports = [
  {name: 'phone-portrait', width: 390, height: 844, touch: true},
  {name: 'phone-landscape', width: 844, height: 390, touch: true},
  {name: 'tablet', width: 768, height: 1024, touch: true},
  {name: 'desktop', width: 1000, height: 800, touch: false},
  // The narrowest phone in common use: the title and the pause's status line only.
  {name: 'phone-narrow', width: 360, height: 640, touch: true, titleOnly: true},
];

let baseUrl;
let browser;
servePageToOneBrowser((shared) => ({url: baseUrl, browser} = shared));

async function shot(page, viewport, step) {
  if (!shotsDir) return;
  fs.mkdirSync(shotsDir, {recursive: true});
  await page.screenshot({path: path.join(shotsDir, `${viewport.name}-${step}.png`)});
}

// What is wrong with the layout now: a line shown but cut (wider inside than its box), an element of the bar
// outside the window, a button whose label does not fit it; the canvas off the stage's centre.
async function layoutProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const shown = (e) => !e.hidden && e.getClientRects().length > 0;
    const bar = document.getElementById('wt-bar');
    for (const e of bar.querySelectorAll('p, button, select')) {
      if (!shown(e)) continue;
      const box = e.getBoundingClientRect();
      const name = e.id || e.textContent.trim().slice(0, 20);
      if (e.scrollWidth > e.clientWidth + 1) problems.push(`${name} cut: ${e.scrollWidth} > ${e.clientWidth}`);
      if (e.tagName === 'P' && box.width < 100) problems.push(`${name} squeezed to ${box.width} px`);
      if (box.left < 0 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
        problems.push(`${name} off the window: ${JSON.stringify(box)}`);
      }
    }
    const stage = document.getElementById('wt-stage').getBoundingClientRect();
    const canvas = document.getElementById('wt-canvas').getBoundingClientRect();
    const off = Math.max(Math.abs((canvas.top - stage.top) - (stage.bottom - canvas.bottom)),
                         Math.abs((canvas.left - stage.left) - (stage.right - canvas.right)));
    if (off > 2) problems.push(`canvas off centre by ${off} px: ${JSON.stringify({stage, canvas})}`);
    if (canvas.width < 100) problems.push(`canvas only ${canvas.width} px wide`);
    return problems;
  });
}

async function tapButton(page, selector) {
  const button = await page.waitForSelector(`${selector}:not([hidden])`, {visible: true, timeout: 15000});
  await button.tap();
}

describe('the page at the sizes players bring', () => {
  for (const viewport of kViewports) {
    test(`${viewport.name} (${viewport.width}x${viewport.height}${viewport.touch ? ', touch' : ''})`,
         {timeout: kTestTimeoutMs}, async () => {
      const page = await openPage(browser, `${baseUrl}?clock=12:00:00`, {
        width: viewport.width, height: viewport.height, hasTouch: viewport.touch, isMobile: viewport.touch});
      try {
        await waitForStart(page);
        await waitForPage(page, () => Module.warptrail.frame.width === 640);
        const hint = await page.evaluate(() => Module.warptrail.keysLine.id);
        assert.equal(hint, viewport.touch ? 'wt-touch' : 'wt-keys', 'the hint for the device');
        await shot(page, viewport, 'title');
        assert.deepEqual(await layoutProblems(page), [], 'at the title');
        if (viewport.titleOnly) {
          await page.keyboard.press('Pause');
          await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('paused'));
          await shot(page, viewport, 'paused');
          assert.deepEqual(await layoutProblems(page), [], 'with the pause\'s status line');
          assert.deepEqual(page.problems, []);
          return;
        }

        // A round played to its crash, then the game's questions: by touch on a touch screen.
        await crashARound(page);
        const answered = [];
        for (let i = 0; i < 60; i++) {
          const state = await page.evaluate(() => ({
            ended: Module.warptrail.ended, typing: Module._wt_typing() === 1, question: Module.warptrail.question,
            answers: !document.getElementById('wt-answers').hidden}));
          if (state.ended) break;
          if (!viewport.touch) {
            assert.equal(state.answers, false, 'no answer buttons without a touch screen');
            await typeKeys(page, state.typing ? ['A', 'Enter'] : ['n']);
          } else if (state.typing) {
            // The initials of a best score: the device's keyboard (typed here as its text), then Enter.
            assert.ok(state.answers, 'a typed answer offers the keyboard and Enter');
            if (!answered.includes('typed')) {
              await shot(page, viewport, 'typed-answer');
              assert.deepEqual(await layoutProblems(page), [], 'with the typed answer\'s buttons');
              answered.push('typed');
            }
            await tapButton(page, '#wt-keyboard');
            assert.ok(await page.evaluate(() => document.activeElement.id === 'wt-type'), 'the keyboard is up');
            await page.evaluate(() => document.getElementById('wt-type').dispatchEvent(
                new InputEvent('beforeinput', {inputType: 'insertText', data: 'A', cancelable: true, bubbles: true})));
            await tapButton(page, '#wt-answers [data-code="Enter"]');
          } else if (state.question) {
            assert.ok(state.answers, 'a yes/no question offers Y and N');
            await shot(page, viewport, 'question');
            assert.deepEqual(await layoutProblems(page), [], 'with Y and N');
            answered.push('question');
            await tapButton(page, '#wt-answers [data-code="KeyN"]');
          }
          await sleep(400);
        }
        if (viewport.touch) assert.ok(answered.includes('question'), 'the question was answered by touch');
        await waitForPage(page, () => document.getElementById('wt-status').textContent.includes('ended'),
                          undefined, 20000);
        assert.equal(await page.evaluate(() => document.activeElement.id === 'wt-type'), false,
                     'the device keyboard is closed');
        await sleep(300);  // the bar settles: the picture follows it
        await shot(page, viewport, 'ended');
        assert.deepEqual(await layoutProblems(page), [], 'with the end line');
        assert.deepEqual(page.problems, []);
      } finally {
        await page.close();
      }
    });
  }
});
