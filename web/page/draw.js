// Drawing the overview of a stream on its canvases.
const kBackground = '#111';

export function clearCanvas(canvas) {
  const context = canvas.getContext('2d');
  context.fillStyle = kBackground;
  context.fillRect(0, 0, canvas.width, canvas.height);
}

// One vertical line per column, from its least to its greatest sample.
export function drawWaveform(canvas, minima, maxima) {
  clearCanvas(canvas);
  const context = canvas.getContext('2d');
  const middle = canvas.height / 2;
  context.strokeStyle = '#3a3f4b';
  context.beginPath();
  context.moveTo(0, middle + 0.5);
  context.lineTo(canvas.width, middle + 0.5);
  context.stroke();
  context.fillStyle = '#5eb3ff';
  const scale = canvas.width / minima.length;
  for (let column = 0; column < minima.length; ++column) {
    const top = middle - maxima[column] * middle;
    const bottom = middle - minima[column] * middle;
    context.fillRect(column * scale, top, Math.max(1, scale), Math.max(1, bottom - top));
  }
}

// Columns of levels (0 to 255), lowest frequency at the bottom.
export function drawSpectrogram(canvas, levels, bins) {
  const columns = levels.length / bins;
  const image = new ImageData(columns, bins);
  for (let column = 0; column < columns; ++column) {
    for (let bin = 0; bin < bins; ++bin) {
      const level = levels[column * bins + bin];
      const at = ((bins - 1 - bin) * columns + column) * 4;
      // dark blue, through violet and orange, to pale yellow
      image.data[at] = Math.min(255, Math.max(0, level * 1.6 - 40));
      image.data[at + 1] = Math.min(255, Math.max(0, level * 2.2 - 300));
      image.data[at + 2] = level < 128 ? 40 + level : Math.max(0, 168 - (level - 128) * 1.3);
      image.data[at + 3] = 255;
    }
  }
  const scratch = new OffscreenCanvas(columns, bins);
  scratch.getContext('2d').putImageData(image, 0, 0);
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(scratch, 0, 0, canvas.width, canvas.height);
}
