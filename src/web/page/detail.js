// The page's side of the deep zoom: asks the detail worker for the stream's
// samples under the view once zooming pauses, and hands on only the answer
// to the latest question about the stream still shown.
const kDelayMs = 60;
const kScript = new URL('./detail-worker.js', import.meta.url);

export class DetailSource {
  // `shown()` is the entry shown ({key, name, file}) or null; `onSamples(start, samples)` and `onFailure(line)`
  // hear the answers.
  constructor({ shown, onSamples, onFailure }) {
    this.shown = shown;
    this.onSamples = onSamples;
    this.onFailure = onFailure;
    this.worker = null;
    this.timer = null;
    this.asked = 0;
  }

  ask(start, count) {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      const entry = this.shown();
      if (!entry) return;
      this.asked += 1;
      this.start().postMessage({ id: this.asked, key: entry.key, file: entry.file, start, count });
    }, kDelayMs);
  }

  // The worker lets go of the stream it holds.
  release() {
    this.worker?.postMessage({ close: true });
  }

  start() {
    if (this.worker) return this.worker;
    const worker = new Worker(kScript, { type: 'module' });
    worker.onmessage = ({ data }) => {
      const entry = this.shown();
      if (data.id !== this.asked || !entry || data.key !== entry.key) return;
      if (data.error) this.onFailure(`opxdec: ${entry.name}: ${data.error}`);
      else this.onSamples(data.start, data.samples);
    };
    worker.onerror = () => {
      this.worker = null;
      this.onFailure('opxdec: the page\'s worker for the zoomed-in waveform failed');
    };
    this.worker = worker;
    return worker;
  }
}
