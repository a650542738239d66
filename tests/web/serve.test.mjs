// SPDX-License-Identifier: MIT
// scripts/web as it serves the built page (--no-build): only the page's files, gzipped for a browser that
// takes it, nothing else of the build and no listing; a busy port said in one line before anything is built.
// Needs build/web/site, as browser.test.mjs.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import zlib from 'node:zlib';
import {after, before, describe, test} from 'node:test';

import {repo, sleep, webFile} from './support.mjs';

const script = path.join(repo, 'scripts', 'web');
let port;
let serving;

// A port nobody listens on now.
async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const free = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  return free;
}

async function get(name, {method = 'GET', gzip = true} = {}) {
  const response = await fetch(`http://127.0.0.1:${port}${name}`, {
    method, headers: gzip ? {'Accept-Encoding': 'gzip'} : {'Accept-Encoding': 'identity'}});
  return {status: response.status, headers: response.headers, body: Buffer.from(await response.arrayBuffer())};
}

before(async () => {
  port = await freePort();
  serving = spawn(script, ['--no-build', '--port', String(port)], {stdio: ['ignore', 'pipe', 'pipe']});
  let said = '';
  serving.stdout.on('data', (chunk) => { said += chunk; });
  for (let i = 0; i < 100 && !said.includes('playing at'); i++) await sleep(100);
  assert.match(said, new RegExp(`playing at http://127[.]0[.]0[.]1:${port}/`));
});

after(() => {
  if (serving) serving.kill('SIGINT');
});

describe('scripts/web serving the page', () => {
  test('serves the page\'s files, gzipped to a browser that takes it, and nothing else', {timeout: 60000},
       async () => {
    // fetch takes gzip off again: the bytes are the file's, the headers say how they came.
    const page = await get('/');
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('content-type'), 'text/html; charset=utf-8');
    assert.equal(page.headers.get('content-encoding'), 'gzip');
    assert.equal(page.headers.get('vary'), 'Accept-Encoding');
    const wasm = await get('/warptrail.wasm?v=1', {gzip: false});
    assert.equal(wasm.headers.get('content-type'), 'application/wasm');
    assert.equal(wasm.headers.get('content-encoding'), null, 'sent as it is to a client that takes no gzip');
    assert.ok(wasm.body.equals(fs.readFileSync(webFile('/warptrail.wasm'))));
    for (const [name, type] of [['/page.css', 'text/css'], ['/page.js', 'text/javascript'], ['/games.js', 'text/javascript'],
                                ['/speaker_worklet.js', 'text/javascript'], ['/warptrail.js', 'text/javascript']]) {
      const file = await get(name);
      assert.equal(file.status, 200, name);
      assert.equal(file.headers.get('content-type'), type, name);
    }
    // The build's own files, other paths and folders: not found, never listed.
    for (const name of ['/CMakeCache.txt', '/compile_commands.json', '/site/', '/../CMakeCache.txt', '/%2e%2e/x',
                        '/warptrail.html/']) {
      assert.equal((await get(name)).status, 404, name);
    }
    const head = await get('/', {method: 'HEAD'});
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
    // The gzip sent is the file's, compressed (a raw request shows what goes over the wire).
    const raw = await new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1', () => socket.write(
          'GET /page.js HTTP/1.0\r\nAccept-Encoding: br, gzip;q=0.9\r\n\r\n'));
      const chunks = [];
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.on('end', () => resolve(Buffer.concat(chunks)));
      socket.on('error', reject);
    });
    const split = raw.indexOf('\r\n\r\n');
    assert.match(raw.subarray(0, split).toString(), /Content-Encoding: gzip/);
    assert.ok(zlib.gunzipSync(raw.subarray(split + 4)).equals(fs.readFileSync(webFile('/page.js'))));
  });

  test('a port in use is said in one line, before building', {timeout: 60000}, () => {
    const busy = spawnSync(script, ['--port', String(port)], {encoding: 'utf8', timeout: 30000});
    assert.equal(busy.status, 1);
    assert.equal(busy.stdout, '', 'nothing was built');
    assert.equal(busy.stderr, `scripts/web: cannot listen on 127.0.0.1 port ${port}: Address already in use\n`);
    const wrong = spawnSync(script, ['--host', 'no such host name', '--no-build'], {encoding: 'utf8', timeout: 30000});
    assert.equal(wrong.status, 1);
    assert.match(wrong.stderr, /^scripts\/web: cannot listen on no such host name port 8000: .+\n$/);
  });
});
