// Drawing the spectrogram: columns of levels (0 to 255, -96 dB to full
// scale), lowest frequency at the bottom, on a linear or logarithmic
// frequency scale, with a frequency axis; and the legend of its colours.
const kBackground = '#111';
const kAxisColour = '#e6e9ef';
const kLeastLogHz = 20;

export function clearCanvas(canvas) {
  const context = canvas.getContext('2d');
  context.fillStyle = kBackground;
  context.fillRect(0, 0, canvas.width, canvas.height);
}

// dark blue, through violet and orange, to pale yellow
function colourOf(level, rgba, at) {
  rgba[at] = Math.min(255, Math.max(0, level * 1.6 - 40));
  rgba[at + 1] = Math.min(255, Math.max(0, level * 2.2 - 300));
  rgba[at + 2] = level < 128 ? 40 + level : Math.max(0, 168 - (level - 128) * 1.3);
  rgba[at + 3] = 255;
}

// The frequency of a row from the bottom (0 to 1 of the height) on either scale, up to half the rate.
function frequencyAt(fraction, nyquist, logarithmic) {
  if (!logarithmic) return fraction * nyquist;
  const least = Math.min(kLeastLogHz, nyquist / 2);
  return least * Math.pow(nyquist / least, fraction);
}

// The spectrogram as an image of one pixel per column and row, `rows` high: made once per stream, size and scale.
export function spectrogramImage(levels, bins, sampleRate, logarithmic, rows) {
  const columns = levels.length / bins;
  const nyquist = sampleRate / 2;
  const image = new ImageData(columns, rows);
  for (let row = 0; row < rows; ++row) {
    const hz = frequencyAt((rows - 1 - row) / Math.max(1, rows - 1), nyquist, logarithmic);
    const bin = Math.min(bins - 1, Math.round((hz / nyquist) * (bins - 1)));
    for (let column = 0; column < columns; ++column) colourOf(levels[column * bins + bin], image.data, (row * columns + column) * 4);
  }
  const scratch = new OffscreenCanvas(columns, rows);
  scratch.getContext('2d').putImageData(image, 0, 0);
  return scratch;
}

// The part of the image from `from` to `to` (fractions of the stream) over the whole canvas, with its axis.
export function drawSpectrogram(canvas, image, sampleRate, logarithmic, from = 0, to = 1) {
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  const left = from * image.width;
  const shown = Math.max(1e-3, (to - from) * image.width);
  context.drawImage(image, left, 0, shown, image.height, 0, 0, canvas.width, canvas.height);
  drawFrequencyAxis(context, canvas, sampleRate / 2, logarithmic);
}

// The frequency axis's labels on a canvas `height` pixels high: {hz, text, y (the tick), top, height}, each box
// inside the canvas and clear of the one before, so a short canvas gets fewer labels rather than a pile of them.
export function frequencyLabels(height, ratio, nyquist, logarithmic) {
  const ticks = logarithmic ? [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
                            : Array.from({ length: 9 }, (_, i) => Math.round((nyquist * (i + 1)) / 10));
  const least = Math.min(kLeastLogHz, nyquist / 2);
  const boxHeight = 14 * ratio;
  const labels = [];
  for (const hz of ticks) {
    if (hz >= nyquist || (logarithmic && hz <= least)) continue;
    const fraction = logarithmic ? Math.log(hz / least) / Math.log(nyquist / least) : hz / nyquist;
    const y = Math.round((1 - fraction) * (height - 1));
    const top = Math.min(Math.max(0, y - boxHeight / 2), height - boxHeight);
    if (labels.length > 0 && labels.at(-1).top - top < boxHeight) continue;
    labels.push({ hz, text: hz >= 1000 ? `${+(hz / 1000).toFixed(1)} kHz` : `${hz} Hz`, y, top, height: boxHeight });
  }
  return labels;
}

function drawFrequencyAxis(context, canvas, nyquist, logarithmic) {
  const ratio = canvas.width / Math.max(1, canvas.clientWidth);
  context.font = `${11 * ratio}px system-ui, sans-serif`;
  context.textBaseline = 'middle';
  for (const { text, y, top, height } of frequencyLabels(canvas.height, ratio, nyquist, logarithmic)) {
    context.fillStyle = 'rgba(0, 0, 0, 0.55)';
    context.fillRect(0, top, context.measureText(text).width + 10 * ratio, height);
    context.fillStyle = kAxisColour;
    context.fillRect(0, y, 4 * ratio, Math.max(1, Math.round(ratio)));
    context.fillText(text, 6 * ratio, top + height / 2);
  }
}

export function drawLegend(canvas) {
  const image = new ImageData(256, 1);
  for (let level = 0; level < 256; ++level) colourOf(level, image.data, level * 4);
  const scratch = new OffscreenCanvas(256, 1);
  scratch.getContext('2d').putImageData(image, 0, 0);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = true;
  context.drawImage(scratch, 0, 0, canvas.width, canvas.height);
}
