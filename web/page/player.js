// Playback of one open stream: an AudioContext at the stream's own rate and
// an AudioWorklet that asks for samples, which the core renders on demand.
import { toFloats } from './core.js';

const kLeastContextRate = 3000;

export class Player {
  // `onClock(ms, finished)` hears the position as the worklet plays.
  constructor(stream, facts, onClock) {
    this.stream = stream;
    this.facts = facts;
    this.onClock = onClock;
    this.samplesPerMs = Math.floor(facts.sample_rate / 1000);
    // Web Audio runs at 3000 Hz and above; a slower stream plays each of its
    // samples several times over.
    this.repeat = Math.ceil(kLeastContextRate / facts.sample_rate);
    // A compressed stream serves whole stored bytes only: ask in multiples of 4.
    this.byteUnit = facts.encoding === '4-bit compressed' ? 4 : facts.bits_per_sample / 8;
    this.generation = 0;
    this.baseMs = 0;
    this.playing = false;
    this.finished = false;
  }

  async start() {
    if (!this.context) {
      const rate = this.facts.sample_rate * this.repeat;
      this.context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
      await this.context.audioWorklet.addModule(new URL('./feed-worklet.js', import.meta.url));
      this.node = new AudioWorkletNode(this.context, 'opx-feed', {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: { sampleRate: rate } });
      this.node.port.onmessage = (event) => this.receive(event.data);
      this.node.connect(this.context.destination);
      this.node.port.postMessage({ type: 'reset', generation: this.generation });
    }
    if (this.finished) this.seek(0);
    this.playing = true;
    await this.context.resume();
  }

  async pause() {
    this.playing = false;
    if (this.context) await this.context.suspend();
  }

  // Moves the stream and returns where the module says it now is.
  seek(ms) {
    this.baseMs = this.stream.setPosition(Math.max(0, Math.round(ms)));
    this.generation += 1;
    this.finished = false;
    if (this.node) this.node.port.postMessage({ type: 'reset', generation: this.generation });
    return this.baseMs;
  }

  positionOf(played) {
    return this.baseMs + Math.floor(played / Math.max(1, this.samplesPerMs));
  }

  receive(message) {
    if (message.generation !== this.generation) return;
    if (message.type === 'need') {
      const wanted = Math.ceil(message.samples / this.repeat);
      const bytes = Math.ceil((wanted * (this.facts.bits_per_sample / 8)) / this.byteUnit) * this.byteUnit;
      const rendered = this.stream.render(bytes);
      if (rendered.length === 0) {
        this.node.port.postMessage({ type: 'end', generation: this.generation });
        return;
      }
      const samples = repeated(toFloats(rendered, this.facts.bits_per_sample), this.repeat);
      this.node.port.postMessage({ type: 'chunk', generation: this.generation, samples }, [samples.buffer]);
    } else if (message.type === 'clock') {
      this.finished = message.finished;
      this.onClock(this.positionOf(Math.floor(message.played / this.repeat)), message.finished);
    }
  }

  async close() {
    this.playing = false;
    if (this.context) await this.context.close();
    this.context = null;
  }
}

function repeated(samples, times) {
  if (times === 1) return samples;
  const out = new Float32Array(samples.length * times);
  for (let i = 0; i < out.length; ++i) out[i] = samples[Math.floor(i / times)];
  return out;
}
