// The page's core against the native tool, side by side in one run: the
// decode of an hour of 44.1 kHz compressed audio, and the encode of ten
// minutes of a generated stereo WAV at the default quality, by the SIMD core,
// the portable core and `opxdec`. Not a test: figures for the docs.
//   node tests/web/speed.mjs     (after scripts/web-test.sh has built the page and the tool)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kArtifacts, kRoot, kTool, generatedWav, launchBrowser, openPage, session, startServer, streamHeader }
  from './harness.mjs';

const kRuns = 3;
mkdirSync(kArtifacts, { recursive: true });
const rate = 44100, dataBytes = (3600 * rate) / 2;
const hourPath = path.join(kArtifacts, 'speed-hour.opx');
const codes = readFileSync(path.join(kRoot, 'samples/chord-44k.opx')).subarray(28);
const data = Buffer.alloc(dataBytes);
for (let at = 0; at < dataBytes; at += codes.length) codes.copy(data, at, 0, Math.min(codes.length, dataBytes - at));
writeFileSync(hourPath, Buffer.concat([streamHeader(dataBytes, 0x42, rate), data]));
const wavPath = path.join(kArtifacts, 'speed-ten-minutes.wav');
writeFileSync(wavPath, generatedWav(rate, 2, rate * 600));

const best = (times) => Math.min(...times);
function nativeMs(...args) {
  const times = [];
  for (let run = 0; run < kRuns; ++run) {
    const started = process.hrtime.bigint();
    execFileSync(kTool, args, { stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return best(times);
}

const server = await startServer();
const browser = await launchBrowser();
Object.assign(session, { browser, url: server.url });
const { page } = await openPage();
// The file reaches the page through a file input of its own, which the page's own code does not watch.
await page.evaluate(() => document.body.append(Object.assign(document.createElement('input'), { type: 'file', id: 'speed' })));
const pageMs = async (job, flavour, file) => {
  await page.setInputFiles('#speed', file);
  return page.evaluate(async ({ job, flavour, runs }) => {
    const { loadCore } = await import('./core.js');
    const core = await loadCore(flavour);
    const bytes = new Uint8Array(await document.getElementById('speed').files[0].arrayBuffer());
    const times = [];
    for (let run = 0; run < runs; ++run) {
      const started = performance.now();
      if (job === 'decode') {
        const stream = new core.Stream('hour.opx');
        stream.open(bytes);
        while (stream.render(1 << 20).length > 0);
        stream.delete();
      } else {
        core.FS.writeFile('/in.wav', bytes);
        const encoder = new core.WavEncoder('in.wav');
        encoder.open('/in.wav', 4);
        while (encoder.step() > 0);
        encoder.finish();
        encoder.delete();
      }
      times.push(performance.now() - started);
    }
    return Math.min(...times);
  }, { job, flavour, runs: kRuns });
};

const out = path.join(kArtifacts, 'speed-out');
const rows = [
  ['decode an hour', nativeMs('decode', '--force', '--raw', '-o', `${out}.raw`, hourPath),
   await pageMs('decode', 'simd', hourPath), await pageMs('decode', 'portable', hourPath)],
  ['encode ten minutes, quality 4', nativeMs('encode', '--force', '-o', `${out}.opx`, wavPath),
   await pageMs('encode', 'simd', wavPath), await pageMs('encode', 'portable', wavPath)],
];
console.log('| job | opxdec (native) | page, SIMD core | page, portable core |');
console.log('|---|---|---|---|');
for (const [job, native, simd, portable] of rows) {
  const cell = (ms) => `${(ms / 1000).toFixed(2)} s (${(ms / native).toFixed(2)}x)`;
  console.log(`| ${job} | ${(native / 1000).toFixed(2)} s | ${cell(simd)} | ${cell(portable)} |`);
}
await browser.close();
await server.stop();
