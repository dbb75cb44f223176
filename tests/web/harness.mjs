// What the page tests share: a static server for build/web on a free port of
// 127.0.0.1, Debian's Chromium through playwright-core, the native tool for
// the expected values, and small generated files.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const kRoot = path.resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const kPage = process.env.OPX_WEB_PAGE ?? path.join(kRoot, 'build/web');
export const kArtifacts = path.join(kRoot, 'build/web-test');
export const kTool = process.env.OPXDEC ?? path.join(kRoot, 'build/gcc/tools/opxdec');

const kTypes = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript',
                 '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml' };

export async function startServer() {
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(kPage, name === '/' ? 'index.html' : name);
    try {
      if (!file.startsWith(kPage + path.sep)) throw new Error('outside the page');
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': kTypes[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const stop = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return { server, url: `http://127.0.0.1:${server.address().port}/`, stop };
}

// The browser and server every test shares, set by the test file's `before`.
export const session = { browser: null, url: null };

// A fresh page of the shared browser, ready. The page saves through downloads unless `picker` is 'opfs': then a
// file picker that hands out files of the origin's private file system stands in for the person's choice.
// `init` is a script run in the page before its own, with `initArg`.
export async function openPage({ picker = 'none', url = session.url, context = null, options = {}, init = null,
                                 initArg = null } = {}) {
  const page = await (context ?? session.browser).newPage(context ? {} : { acceptDownloads: true, ...options });
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.addInitScript((mode) => {
    if (mode === 'none') {
      delete window.showSaveFilePicker;
      delete window.showDirectoryPicker;
      delete Window.prototype.showSaveFilePicker;
      delete Window.prototype.showDirectoryPicker;
    } else {
      window.showSaveFilePicker = async ({ suggestedName }) =>
        (await navigator.storage.getDirectory()).getFileHandle(suggestedName, { create: true });
      window.showDirectoryPicker = async () => navigator.storage.getDirectory();
    }
  }, picker);
  if (init) await page.addInitScript(init, initArg);
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]');
  return { page, problems };
}

export async function showFile(page, name) {
  await page.getByRole('button', { name: new RegExp(`^${name.replace('.', '\\.')}[: ]`) }).click();
  await page.waitForFunction((title) => document.getElementById('stream-title').textContent === title, name);
}

export async function download(page, click) {
  const [saved] = await Promise.all([page.waitForEvent('download'), click()]);
  return readFileSync(await saved.path());
}

// Encodes `files` in the page, waits for `encodes` new streams and saves the newest: encodes wait to be saved.
export async function encodeAndSave(page, files, encodes = 1) {
  const before = await page.$$eval('#encode-list button', (buttons) => buttons.length);
  await page.setInputFiles('#wav-input', files);
  await page.waitForFunction((count) => document.querySelectorAll('#encode-list button').length >= count, before + encodes,
                             { timeout: 60000 });
  return download(page, () => page.click('#encode-list li:last-child button'));
}

export const positionSample = (page) => page.$eval('#position', (element) => Number(element.dataset.sample));

// Where the module lands for a seek to `ms`, as `opxdec host` replays it.
export function hostSeek(file, ms) {
  return JSON.parse(tool('host', '--json', file, `seek:${ms}`).trim().split('\n').at(-1)).result;
}

export function launchBrowser() {
  const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args });
}

export function tool(...args) {
  return execFileSync(kTool, args, { encoding: 'utf8', cwd: kRoot, stdio: ['ignore', 'pipe', 'pipe'] });
}

// A 28-byte stream header: magic "MCPO", data size, flags, rate.
export function streamHeader(dataSize, flags, rate) {
  const header = Buffer.alloc(28);
  header.writeUInt32LE(0x4f50434d, 0);
  header.writeUInt32LE(dataSize, 4);
  header[9] = flags;
  header.writeUInt16LE(rate, 10);
  return header;
}

// A 16-bit PCM WAV file of `frames` frames, a chord with some noise from a
// fixed seed, so every run makes the same bytes.
export function generatedWav(rate, channels, frames) {
  const data = Buffer.alloc(frames * channels * 2);
  let seed = 12345;
  for (let frame = 0; frame < frames; ++frame) {
    for (let channel = 0; channel < channels; ++channel) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const t = frame / rate;
      const value = 9000 * Math.sin(2 * Math.PI * (220 + 110 * channel) * t) + 5000 * Math.sin(2 * Math.PI * 1375 * t)
                    + ((seed >>> 16) % 2001) - 1000;
      data.writeInt16LE(Math.round(value), (frame * channels + channel) * 2);
    }
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}
