// The waveform to navigate by: a view of the stream's peaks with a time axis,
// the played part coloured, the playhead, a selected range and the time under
// the pointer; below it an overview strip of the whole stream with the view's
// place on it. A click or drag seeks, a drag with Shift (or a long touch, then
// a drag) selects a range, a range's edge can be dragged, the wheel or a
// pinch zooms, a sideways swipe pans. Zoomed in past the overview's blocks,
// the view is drawn from the stream's own samples, down to single samples.
// Canvases are drawn at the screen's pixel density. Positions are samples.
import { formatTime } from './core.js';

const kAxisHeight = 18;  // CSS pixels under the waveform for the time axis
const kLeastViewSamples = 16;
const kLongPressMs = 450;
const kTouchSlop = 8;  // CSS pixels a touch may move and still be a press
const kEdgeGrab = 6;  // CSS pixels either side of a range's edge that grab it
const kMostDetailSamples = 1 << 20;
const kDecibelFloor = -60;  // the dB scale's middle line
const kTickSteps = [0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                    60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 28800];
const kColours = { background: '#111', middle: '#3a3f4b', unplayed: '#5eb3ff', played: '#f2a93b', axis: '#c9ced8',
                   playhead: '#ffffff', range: 'rgba(255, 255, 255, 0.18)', pointer: 'rgba(255, 255, 255, 0.6)',
                   view: 'rgba(94, 179, 255, 0.35)', edge: 'rgba(255, 255, 255, 0.7)' };

export class Timeline {
  // `onSeek(sample)` when a click or drag ends; `onRange({start, end})` when a selection ends (null when cleared);
  // `onDetail(start, count)` when the view needs the stream's samples there (answered by setDetail).
  // `onDrawn()` after each drawing, for what is drawn under the same view.
  constructor({ canvas, overview, pointerOutput, onSeek, onRange, onDetail, onDrawn }) {
    this.canvas = canvas;
    this.overview = overview;
    this.pointerOutput = pointerOutput;
    this.onSeek = onSeek;
    this.onRange = onRange;
    this.onDetail = onDetail;
    this.onDrawn = onDrawn;
    this.follow = true;
    this.shape = linear;
    this.touches = new Map();
    this.reset(1, 1);
    new ResizeObserver(() => this.resize()).observe(canvas);
    canvas.addEventListener('pointerdown', (event) => this.pointerDown(event));
    canvas.addEventListener('pointermove', (event) => this.pointerMove(event));
    canvas.addEventListener('pointerup', (event) => this.pointerUp(event));
    canvas.addEventListener('pointercancel', (event) => this.pointerCancel(event));
    canvas.addEventListener('pointerleave', () => this.showPointer(null));
    canvas.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    canvas.addEventListener('contextmenu', (event) => event.pointerType === 'touch' && event.preventDefault());
    overview.addEventListener('pointerdown', (event) => this.overviewMove(event));
    overview.addEventListener('pointermove', (event) => event.buttons && this.overviewMove(event));
  }

  // A new stream: its length and rate; its peaks come later (setPeaks).
  reset(total, rate) {
    this.peaks = null;
    this.detail = null;
    this.total = Math.max(1, total);
    this.rate = rate;
    this.position = 0;
    this.range = null;
    this.pointerSample = null;
    this.view = { start: 0, end: this.total };
    this.layers = null;
    this.draw();
  }

  setPeaks(minima, maxima, blockSamples) {
    this.peaks = { minima, maxima, blockSamples };
    this.layers = null;
    this.draw();
  }

  // The stream's own samples from `start`, for a deep zoom.
  setDetail(start, samples) {
    this.detail = { start, samples };
    this.layers = null;
    this.draw();
  }

  // While playing, a zoomed-in view turns its page when the playhead leaves it.
  setPosition(sample, playing = false) {
    this.position = sample;
    const length = this.view.end - this.view.start;
    if (playing && this.follow && !this.dragging && length < this.total
        && (sample < this.view.start || sample >= this.view.end)) {
      this.setView(sample, length);
      return;
    }
    if (!this.dragging) this.draw();
  }

  setRange(range) {
    this.range = range;
    this.draw();
  }

  // The height of a sample's value: 'linear', or 'db' (its level in decibels, from -60 dB at the middle).
  setAmplitudeScale(scale) {
    this.shape = scale === 'db' ? decibels : linear;
    this.layers = null;
    this.overviewLayer = null;
    this.draw();
  }

  zoom(factor, aroundSample) {
    const length = this.view.end - this.view.start;
    const wanted = Math.min(this.total, Math.max(kLeastViewSamples, Math.round(length * factor)));
    const at = (aroundSample - this.view.start) / length;
    this.setView(aroundSample - at * wanted, wanted);
  }

  fit() {
    this.setView(0, this.total);
  }

  // Moves the view by `fraction` of its length, later when positive.
  pan(fraction) {
    const length = this.view.end - this.view.start;
    this.setView(this.view.start + fraction * length, length);
  }

  centre() {
    const { start, end } = this.view;
    return this.position >= start && this.position <= end ? this.position : (start + end) / 2;
  }

  zoomedOut() {
    return this.view.end - this.view.start >= this.total;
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
    const rect = this.canvas.getBoundingClientRect();
    const fraction = Math.min(1, Math.max(0, (event.clientX - rect.left) / Math.max(1, rect.width)));
    return Math.min(this.total, this.view.start + Math.floor(fraction * (this.view.end - this.view.start)));
  }

  // The range's edge within grabbing distance of the pointer, if any.
  edgeAt(event) {
    if (!this.range) return null;
    const perPixel = (this.view.end - this.view.start) / Math.max(1, this.canvas.clientWidth);
    const sample = this.sampleAt(event);
    const grab = kEdgeGrab * perPixel * (event.pointerType === 'touch' ? 3 : 1);
    if (Math.abs(sample - this.range.start) <= grab) return 'start';
    if (Math.abs(sample - this.range.end) <= grab) return 'end';
    return null;
  }

  pointerDown(event) {
    if (event.button !== 0) return;
    if (event.pointerType === 'touch') {
      this.touches.set(event.pointerId, event.clientX);
      if (this.touches.size === 2) return this.startPinch();
      if (this.touches.size > 2) return;
    }
    try {
      this.canvas.setPointerCapture(event.pointerId);
    } catch {
      // a pointer the browser no longer tracks: the drag still works inside the canvas
    }
    const sample = this.sampleAt(event);
    const edge = this.edgeAt(event);
    if (edge) {
      const other = edge === 'start' ? this.range.end : this.range.start;
      this.dragging = { selecting: true, from: other };
    } else if (event.shiftKey) {
      this.dragging = { selecting: true, from: sample };
      this.range = { start: sample, end: sample };
    } else if (event.pointerType === 'touch') {
      // A touch is a press until it moves or is held: held, it starts a range; moved, it seeks.
      this.dragging = { selecting: false, pending: true, from: sample, x: event.clientX };
      this.dragging.timer = setTimeout(() => {
        if (!this.dragging?.pending) return;
        this.dragging = { selecting: true, from: sample };
        this.range = { start: sample, end: sample };
        navigator.vibrate?.(20);
        this.draw();
      }, kLongPressMs);
      return;
    } else {
      this.dragging = { selecting: false, from: sample };
      this.position = sample;
    }
    this.draw();
  }

  pointerMove(event) {
    if (event.pointerType === 'touch' && this.touches.has(event.pointerId)) {
      this.touches.set(event.pointerId, event.clientX);
      if (this.pinch) return this.movePinch();
    }
    const sample = this.sampleAt(event);
    this.showPointer(sample);
    if (!this.dragging) {
      this.canvas.style.cursor = event.pointerType === 'mouse' && this.edgeAt(event) ? 'ew-resize' : '';
      return;
    }
    if (this.dragging.pending) {
      if (Math.abs(event.clientX - this.dragging.x) < kTouchSlop) return;
      clearTimeout(this.dragging.timer);
      this.dragging = { selecting: false, from: sample };
    }
    if (this.dragging.selecting) {
      const from = this.dragging.from;
      this.range = { start: Math.min(from, sample), end: Math.max(from, sample) };
    } else {
      this.position = sample;
    }
    this.draw();
  }

  pointerUp(event) {
    this.touches.delete(event.pointerId);
    if (this.pinch) {
      if (this.touches.size === 0) this.pinch = null;
      return;
    }
    if (!this.dragging) return;
    const { selecting } = this.dragging;
    clearTimeout(this.dragging.timer);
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

  // The browser took the touch (a scroll of the page): nothing is chosen.
  pointerCancel(event) {
    this.touches.delete(event.pointerId);
    if (this.touches.size === 0) this.pinch = null;
    if (this.dragging) clearTimeout(this.dragging.timer);
    this.dragging = null;
    this.draw();
  }

  startPinch() {
    if (this.dragging) clearTimeout(this.dragging.timer);
    this.dragging = null;
    const [a, b] = [...this.touches.values()];
    const rect = this.canvas.getBoundingClientRect();
    const middle = ((a + b) / 2 - rect.left) / Math.max(1, rect.width);
    const length = this.view.end - this.view.start;
    this.pinch = { distance: Math.max(1, Math.abs(a - b)), length, around: this.view.start + middle * length, middle };
  }

  movePinch() {
    const [a, b] = [...this.touches.values()];
    const { distance, length, around, middle } = this.pinch;
    const spread = Math.max(1, Math.abs(a - b));
    const wanted = Math.min(this.total, Math.max(kLeastViewSamples, Math.round((length * distance) / spread)));
    this.setView(around - middle * wanted, wanted);
  }

  // Sideways (or with Shift) the wheel pans; up and down it zooms, but fully zoomed out a turn down scrolls the
  // page on, so that the waveform does not trap the page's scrolling.
  wheel(event) {
    if (!this.peaks) return;
    const sideways = Math.abs(event.deltaX) > Math.abs(event.deltaY);
    const perPixel = (this.view.end - this.view.start) / Math.max(1, this.canvas.clientWidth);
    if (sideways || (event.shiftKey && !event.ctrlKey)) {
      if (this.zoomedOut()) return;
      event.preventDefault();
      const pixels = sideways ? event.deltaX : event.deltaY;
      this.setView(this.view.start + pixels * perPixel, this.view.end - this.view.start);
      return;
    }
    if (event.deltaY > 0 && this.zoomedOut() && !event.ctrlKey) return;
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

  // The stream's samples cover the view when they are there; when the view is finer than the overview's blocks
  // and they are not, they are asked for (the view and as much again either side).
  detailFor(view) {
    const { detail, peaks } = this;
    if (!peaks || peaks.blockSamples === 1) return null;
    const perPixel = (view.end - view.start) / Math.max(1, this.canvas.width);
    if (perPixel >= peaks.blockSamples) return null;
    const covered = detail && detail.start <= view.start
                    && detail.start + detail.samples.length >= Math.min(view.end, this.total);
    if (covered) return detail;
    const length = view.end - view.start;
    const start = Math.max(0, view.start - length);
    this.onDetail?.(start, Math.min(kMostDetailSamples, this.total - start, 3 * length));
    return null;
  }

  draw() {
    const { canvas } = this;
    const context = canvas.getContext('2d');
    const ratio = canvas.width / Math.max(1, canvas.clientWidth);
    const waveHeight = canvas.height - Math.round(kAxisHeight * ratio);
    if (canvas.clientWidth === 0 || waveHeight <= 0) return;  // hidden: drawn again when it is shown and sized
    const xOf = (sample) => ((sample - this.view.start) / (this.view.end - this.view.start)) * canvas.width;
    const playheadX = Math.min(canvas.width, Math.max(0, xOf(this.position)));
    // While playing, most clock ticks move the playhead by less than a pixel: nothing to draw again then.
    const layersBefore = this.layers;
    if (!this.layers) this.layers = this.peaks ? this.drawLayers(canvas.width, waveHeight, ratio) : null;
    const drawn = [this.layers, canvas.width, canvas.height, Math.round(playheadX), this.range?.start, this.range?.end,
                   this.pointerSample, this.view.start, this.view.end, this.overview.width,
                   Math.floor((this.position * this.overview.width) / this.total)];
    if (layersBefore && this.drawn?.every((value, at) => value === drawn[at])) return;
    this.drawn = drawn;
    context.fillStyle = kColours.background;
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (this.layers) {
      const split = Math.round(playheadX);
      if (split > 0) context.drawImage(this.layers.played, 0, 0, split, waveHeight, 0, 0, split, waveHeight);
      if (split < canvas.width) {
        context.drawImage(this.layers.unplayed, split, 0, canvas.width - split, waveHeight,
                          split, 0, canvas.width - split, waveHeight);
      }
    }
    if (this.range) {
      const left = xOf(this.range.start), right = xOf(this.range.end);
      context.fillStyle = kColours.range;
      context.fillRect(left, 0, Math.max(1, right - left), waveHeight);
      context.fillStyle = kColours.edge;
      const edgeWidth = Math.max(1, Math.round(2 * ratio));
      for (const x of [left, right]) context.fillRect(Math.round(x) - Math.floor(ratio), 0, edgeWidth, waveHeight);
    }
    context.fillStyle = kColours.playhead;
    context.fillRect(Math.floor(playheadX) - Math.floor(ratio / 2), 0, Math.max(1, Math.round(ratio)), waveHeight);
    if (this.pointerSample != null) {
      context.fillStyle = kColours.pointer;
      context.fillRect(Math.floor(xOf(this.pointerSample)), 0, 1, waveHeight);
    }
    this.drawAxis(context, waveHeight, ratio, xOf);
    this.drawOverview();
    this.onDrawn?.();
  }

  // The waveform of the view in both colours, made once per view and size, so that the playhead only pastes.
  drawLayers(width, height, ratio) {
    const detail = this.detailFor(this.view);
    this.canvas.dataset.detail = String(Boolean(detail) || this.peaks.blockSamples === 1);
    const layers = {};
    for (const [name, colour] of [['played', kColours.played], ['unplayed', kColours.unplayed]]) {
      const layer = new OffscreenCanvas(width, height);
      const context = layer.getContext('2d');
      const { shape } = this;
      if (detail) drawSamples(context, detail.samples, detail.start, this.view, width, height, colour, ratio, shape);
      else if (this.peaks.blockSamples === 1) {
        drawSamples(context, this.peaks.maxima, 0, this.view, width, height, colour, ratio, shape);
      }
      else drawPeaks(context, this.peaks, this.view, width, height, colour, shape);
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
      // Below a millisecond the label is the sample's number.
      const label = step < 0.001 ? `${sample}`
        : formatTime(sample, this.rate).replace(/^0:(0)?/, '').replace(step >= 1 ? /\.000$/ : /$/, '');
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
                kColours.unplayed, this.shape);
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
const linear = (value) => value;
const decibels = (value) => {
  const level = value === 0 ? 0 : Math.max(0, 1 - (20 * Math.log10(Math.abs(value))) / kDecibelFloor);
  return value < 0 ? -level : level;
};

function drawPeaks(context, { minima, maxima, blockSamples }, view, width, height, colour, shape) {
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
    const top = middle - shape(high) * middle;
    context.fillRect(x, top, 1, Math.max(1, middle - shape(low) * middle - top));
  }
}

// The stream's own samples (`samples` from sample `first` on): a column per pixel from the least to the greatest
// while a pixel holds several, else a line through the samples with a dot at each once they stand apart.
function drawSamples(context, samples, first, view, width, height, colour, ratio, shape) {
  const middle = height / 2;
  context.fillStyle = kColours.middle;
  context.fillRect(0, Math.floor(middle), width, 1);
  const perPixel = (view.end - view.start) / width;
  const yOf = (value) => middle - shape(value) * (middle - ratio);
  context.fillStyle = colour;
  if (perPixel >= 1) {
    for (let x = 0; x < width; ++x) {
      const from = Math.floor(view.start + x * perPixel) - first;
      const to = Math.max(from + 1, Math.floor(view.start + (x + 1) * perPixel) - first);
      let low = 1, high = -1;
      for (let i = Math.max(0, from); i < Math.min(to, samples.length); ++i) {
        if (samples[i] < low) low = samples[i];
        if (samples[i] > high) high = samples[i];
      }
      if (low > high) continue;
      context.fillRect(x, yOf(high), 1, Math.max(1, yOf(low) - yOf(high)));
    }
    return;
  }
  const xOf = (index) => ((first + index + 0.5 - view.start) / perPixel);
  const from = Math.max(0, Math.floor(view.start) - first - 1);
  const to = Math.min(samples.length, Math.ceil(view.end) - first + 1);
  context.strokeStyle = colour;
  context.lineWidth = Math.max(1, ratio);
  context.beginPath();
  for (let i = from; i < to; ++i) {
    if (i === from) context.moveTo(xOf(i), yOf(samples[i]));
    else context.lineTo(xOf(i), yOf(samples[i]));
  }
  context.stroke();
  if (1 / perPixel >= 6 * ratio) {
    const size = Math.max(3, Math.round(3 * ratio));
    for (let i = from; i < to; ++i) {
      context.fillRect(Math.round(xOf(i) - size / 2), Math.round(yOf(samples[i]) - size / 2), size, size);
    }
  }
}
