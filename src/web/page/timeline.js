// The waveform to navigate by: a view of the stream's peaks with a time axis,
// the played part coloured, the playhead, a selected range and the time under
// the pointer; below it an overview strip of the whole stream with the view's
// place on it. A click or drag seeks, a drag with Shift selects a range, the
// wheel zooms around the pointer. Canvases are drawn at the screen's pixel
// density. Positions are samples.
import { formatTime } from './core.js';

const kAxisHeight = 18;  // CSS pixels under the waveform for the time axis
const kLeastViewSamples = 64;
const kTickSteps = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600,
                    900, 1800, 3600, 7200, 14400, 28800];
const kColours = { background: '#111', middle: '#3a3f4b', unplayed: '#5eb3ff', played: '#f2a93b', axis: '#c9ced8',
                   playhead: '#ffffff', range: 'rgba(255, 255, 255, 0.18)', pointer: 'rgba(255, 255, 255, 0.6)',
                   view: 'rgba(94, 179, 255, 0.35)' };

export class Timeline {
  // `onSeek(sample)` when a click or drag ends; `onRange(start, end)` when a Shift drag ends (null when cleared).
  constructor({ canvas, overview, pointerOutput, onSeek, onRange }) {
    this.canvas = canvas;
    this.overview = overview;
    this.pointerOutput = pointerOutput;
    this.onSeek = onSeek;
    this.onRange = onRange;
    this.peaks = null;
    this.total = 0;
    this.rate = 1;
    this.position = 0;
    this.range = null;
    this.pointerSample = null;
    this.view = { start: 0, end: 1 };
    this.layers = null;
    new ResizeObserver(() => this.resize()).observe(canvas);
    canvas.addEventListener('pointerdown', (event) => this.pointerDown(event));
    canvas.addEventListener('pointermove', (event) => this.pointerMove(event));
    canvas.addEventListener('pointerup', (event) => this.pointerUp(event));
    canvas.addEventListener('pointerleave', () => this.showPointer(null));
    canvas.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    overview.addEventListener('pointerdown', (event) => this.overviewMove(event));
    overview.addEventListener('pointermove', (event) => event.buttons && this.overviewMove(event));
  }

  // A new stream: its length and rate; its peaks come later (setPeaks).
  reset(total, rate) {
    this.peaks = null;
    this.total = Math.max(1, total);
    this.rate = rate;
    this.position = 0;
    this.range = null;
    this.view = { start: 0, end: this.total };
    this.layers = null;
    this.draw();
  }

  setPeaks(minima, maxima, blockSamples) {
    this.peaks = { minima, maxima, blockSamples };
    this.layers = null;
    this.draw();
  }

  setPosition(sample) {
    this.position = sample;
    if (!this.dragging) this.draw();
  }

  setRange(range) {
    this.range = range;
    this.draw();
  }

  zoom(factor, aroundSample) {
    const length = this.view.end - this.view.start;
    const wanted = Math.min(this.total, Math.max(kLeastViewSamples, Math.round(length * factor)));
    const at = (aroundSample - this.view.start) / length;
    this.setView(aroundSample - at * wanted, wanted);
  }

  setView(start, length) {
    const clamped = Math.min(Math.max(0, Math.round(start)), this.total - length);
    this.view = { start: clamped, end: clamped + length };
    this.canvas.dataset.viewStart = String(this.view.start);
    this.canvas.dataset.viewEnd = String(this.view.end);
    this.layers = null;
    this.draw();
  }

  sampleAt(event) {
    const fraction = Math.min(1, Math.max(0, event.offsetX / this.canvas.clientWidth));
    return Math.min(this.total, this.view.start + Math.floor(fraction * (this.view.end - this.view.start)));
  }

  pointerDown(event) {
    if (event.button !== 0) return;
    this.canvas.setPointerCapture(event.pointerId);
    const sample = this.sampleAt(event);
    this.dragging = { selecting: event.shiftKey, from: sample };
    if (event.shiftKey) this.range = { start: sample, end: sample };
    else this.position = sample;
    this.draw();
  }

  pointerMove(event) {
    const sample = this.sampleAt(event);
    this.showPointer(sample);
    if (!this.dragging) return;
    if (this.dragging.selecting) {
      const from = this.dragging.from;
      this.range = { start: Math.min(from, sample), end: Math.max(from, sample) };
    } else {
      this.position = sample;
    }
    this.draw();
  }

  pointerUp(event) {
    if (!this.dragging) return;
    const { selecting } = this.dragging;
    this.dragging = null;
    const sample = this.sampleAt(event);
    if (selecting) {
      if (this.range.end - this.range.start < 1) this.range = null;
      this.onRange(this.range);
    } else {
      this.canvas.dataset.targetSample = String(sample);
      this.onSeek(sample);
    }
    this.draw();
  }

  wheel(event) {
    if (!this.peaks) return;
    event.preventDefault();
    this.zoom(event.deltaY > 0 ? 1.25 : 0.8, this.sampleAt(event));
  }

  overviewMove(event) {
    const length = this.view.end - this.view.start;
    const centre = (event.offsetX / this.overview.clientWidth) * this.total;
    this.setView(centre - length / 2, length);
  }

  showPointer(sample) {
    this.pointerSample = sample;
    this.pointerOutput.textContent = sample == null ? '' : formatTime(sample, this.rate);
    this.draw();
  }

  resize() {
    const ratio = window.devicePixelRatio || 1;
    for (const canvas of [this.canvas, this.overview]) {
      canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
      canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    }
    this.layers = null;
    this.draw();
  }

  draw() {
    const { canvas } = this;
    const context = canvas.getContext('2d');
    const ratio = canvas.width / Math.max(1, canvas.clientWidth);
    const waveHeight = canvas.height - Math.round(kAxisHeight * ratio);
    if (canvas.clientWidth === 0 || waveHeight <= 0) return;  // hidden: drawn again when it is shown and sized
    context.fillStyle = kColours.background;
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (!this.layers) this.layers = this.peaks ? this.drawLayers(canvas.width, waveHeight) : null;
    const xOf = (sample) => ((sample - this.view.start) / (this.view.end - this.view.start)) * canvas.width;
    const playheadX = Math.min(canvas.width, Math.max(0, xOf(this.position)));
    if (this.layers) {
      const split = Math.round(playheadX);
      if (split > 0) context.drawImage(this.layers.played, 0, 0, split, waveHeight, 0, 0, split, waveHeight);
      if (split < canvas.width) {
        context.drawImage(this.layers.unplayed, split, 0, canvas.width - split, waveHeight,
                          split, 0, canvas.width - split, waveHeight);
      }
    }
    if (this.range) {
      context.fillStyle = kColours.range;
      context.fillRect(xOf(this.range.start), 0, Math.max(1, xOf(this.range.end) - xOf(this.range.start)), waveHeight);
    }
    context.fillStyle = kColours.playhead;
    context.fillRect(Math.floor(playheadX) - Math.floor(ratio / 2), 0, Math.max(1, Math.round(ratio)), waveHeight);
    if (this.pointerSample != null) {
      context.fillStyle = kColours.pointer;
      context.fillRect(Math.floor(xOf(this.pointerSample)), 0, 1, waveHeight);
    }
    this.drawAxis(context, waveHeight, ratio, xOf);
    this.drawOverview();
  }

  // The waveform of the view in both colours, made once per view and size, so that the playhead only pastes.
  drawLayers(width, height) {
    const layers = {};
    for (const [name, colour] of [['played', kColours.played], ['unplayed', kColours.unplayed]]) {
      const layer = new OffscreenCanvas(width, height);
      drawPeaks(layer.getContext('2d'), this.peaks, this.view, width, height, colour);
      layers[name] = layer;
    }
    return layers;
  }

  drawAxis(context, top, ratio, xOf) {
    const seconds = (this.view.end - this.view.start) / this.rate;
    const step = kTickSteps.find((candidate) => (candidate / seconds) * this.canvas.clientWidth >= 110) ?? 28800;
    context.fillStyle = kColours.axis;
    context.font = `${11 * ratio}px system-ui, sans-serif`;
    context.textBaseline = 'top';
    const first = Math.ceil(this.view.start / this.rate / step);
    for (let tick = first; tick * step * this.rate <= this.view.end; ++tick) {
      const sample = Math.round(tick * step * this.rate);
      const x = Math.round(xOf(sample));
      context.fillRect(x, top, Math.max(1, Math.round(ratio)), 4 * ratio);
      const label = formatTime(sample, this.rate).replace(/^0:(0)?/, '').replace(step >= 1 ? /\.000$/ : /$/, '');
      context.fillText(label, Math.min(x + 3 * ratio, this.canvas.width - 60 * ratio), top + 4 * ratio);
    }
  }

  drawOverview() {
    const { overview } = this;
    const context = overview.getContext('2d');
    context.fillStyle = kColours.background;
    context.fillRect(0, 0, overview.width, overview.height);
    if (!this.peaks) return;
    if (!this.overviewLayer || this.overviewLayer.peaks !== this.peaks || this.overviewLayer.width !== overview.width) {
      const layer = new OffscreenCanvas(overview.width, overview.height);
      drawPeaks(layer.getContext('2d'), this.peaks, { start: 0, end: this.total }, overview.width, overview.height,
                kColours.unplayed);
      this.overviewLayer = { canvas: layer, peaks: this.peaks, width: overview.width };
    }
    context.drawImage(this.overviewLayer.canvas, 0, 0);
    const scale = overview.width / this.total;
    context.fillStyle = kColours.view;
    context.fillRect(this.view.start * scale, 0, Math.max(2, (this.view.end - this.view.start) * scale), overview.height);
    context.fillStyle = kColours.playhead;
    context.fillRect(Math.floor(this.position * scale), 0, 1, overview.height);
  }
}

// One column per pixel from the least to the greatest peak of the blocks it covers.
function drawPeaks(context, { minima, maxima, blockSamples }, view, width, height, colour) {
  const middle = height / 2;
  context.fillStyle = kColours.middle;
  context.fillRect(0, Math.floor(middle), width, 1);
  context.fillStyle = colour;
  const perPixel = (view.end - view.start) / width;
  for (let x = 0; x < width; ++x) {
    const first = Math.floor((view.start + x * perPixel) / blockSamples);
    const last = Math.max(first, Math.ceil((view.start + (x + 1) * perPixel) / blockSamples) - 1);
    let low = 1, high = -1;
    for (let block = first; block <= last && block < minima.length; ++block) {
      if (minima[block] < low) low = minima[block];
      if (maxima[block] > high) high = maxima[block];
    }
    if (low > high) continue;
    const top = middle - high * middle;
    context.fillRect(x, top, 1, Math.max(1, middle - low * middle - top));
  }
}
