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

export function drawSpectrogram(canvas, levels, bins, sampleRate, logarithmic) {
  const columns = levels.length / bins;
  const rows = canvas.height;
  const nyquist = sampleRate / 2;
  const image = new ImageData(columns, rows);
  for (let row = 0; row < rows; ++row) {
    const hz = frequencyAt((rows - 1 - row) / Math.max(1, rows - 1), nyquist, logarithmic);
    const bin = Math.min(bins - 1, Math.round((hz / nyquist) * (bins - 1)));
    for (let column = 0; column < columns; ++column) colourOf(levels[column * bins + bin], image.data, (row * columns + column) * 4);
  }
  const scratch = new OffscreenCanvas(columns, rows);
  scratch.getContext('2d').putImageData(image, 0, 0);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(scratch, 0, 0, canvas.width, canvas.height);
  drawFrequencyAxis(context, canvas, nyquist, logarithmic);
}

function drawFrequencyAxis(context, canvas, nyquist, logarithmic) {
  const ratio = canvas.width / Math.max(1, canvas.clientWidth);
  const ticks = logarithmic ? [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
                            : Array.from({ length: 9 }, (_, i) => Math.round((nyquist * (i + 1)) / 10));
  context.font = `${11 * ratio}px system-ui, sans-serif`;
  context.textBaseline = 'middle';
  const least = Math.min(kLeastLogHz, nyquist / 2);
  for (const hz of ticks) {
    if (hz >= nyquist || (logarithmic && hz <= least)) continue;
    const fraction = logarithmic ? Math.log(hz / least) / Math.log(nyquist / least) : hz / nyquist;
    const y = Math.round((1 - fraction) * (canvas.height - 1));
    const label = hz >= 1000 ? `${+(hz / 1000).toFixed(1)} kHz` : `${hz} Hz`;
    context.fillStyle = 'rgba(0, 0, 0, 0.7)';
    context.fillRect(0, y - 7 * ratio, context.measureText(label).width + 10 * ratio, 14 * ratio);
    context.fillStyle = kAxisColour;
    context.fillRect(0, y, 4 * ratio, Math.max(1, Math.round(ratio)));
    context.fillText(label, 6 * ratio, y);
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
