// Playback of one open stream: an AudioContext at the stream's own rate and
// an AudioWorklet that asks for samples, which the core renders on demand.
// Positions are samples; the stream is moved in the module's milliseconds.
import { samplesPerModuleMs, toFloats } from './core.js';

const kLeastContextRate = 3000;

export class Player {
  // `onClock(sample, finished)` hears the position as the worklet plays, `onFailure(reason)` that the worklet
  // stopped on an error (the player is then closed); `totalSamples` is what the stream renders.
  constructor(stream, facts, totalSamples, onClock, onFailure) {
    this.stream = stream;
    this.facts = facts;
    this.totalSamples = totalSamples;
    this.onClock = onClock;
    this.onFailure = onFailure;
    this.samplesPerMs = samplesPerModuleMs(facts);
    // Web Audio runs at 3000 Hz and above; a slower stream plays each of its
    // samples several times over.
    this.repeat = Math.ceil(kLeastContextRate / facts.sample_rate);
    this.bytesPerSample = facts.bits_per_sample / 8;
    // A compressed stream serves whole stored bytes only: ask in multiples of 4.
    this.byteUnit = facts.encoding === '4-bit compressed' ? 4 : this.bytesPerSample;
    this.generation = 0;
    this.baseSample = 0;
    this.renderedSample = 0;
    this.position = 0;
    this.stopSample = totalSamples;  // the end of a range being played, else of the stream
    this.volume = 1;
    this.muted = false;
    this.playing = false;
    this.finished = false;
  }

  // Starts or resumes; at the end (of the stream or of the range) it starts again from `restartSample`. A start
  // that fails leaves no context behind, so the next one builds everything again.
  async start(restartSample = 0) {
    if (this.position >= this.stopSample || this.finished) this.seek(restartSample);
    if (!this.context) {
      const rate = this.facts.sample_rate * this.repeat;
      const context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
      this.context = context;
      try {
        await context.audioWorklet.addModule(new URL('./feed-worklet.js', import.meta.url));
        if (this.context !== context) return;  // closed while the worklet loaded: nothing more to build
        const node = new AudioWorkletNode(context, 'opx-feed', {
          numberOfInputs: 0, outputChannelCount: [1], processorOptions: { sampleRate: rate } });
        const gain = new GainNode(context);
        node.port.onmessage = (event) => this.receive(event.data);
        node.onprocessorerror = () => {
          if (this.node !== node) return;
          this.close();
          this.onFailure('the audio worklet stopped on an error');
        };
        node.connect(gain).connect(context.destination);
        this.node = node;
        this.gain = gain;
        this.applyVolume();
        node.port.postMessage({ type: 'reset', generation: this.generation });
      } catch (error) {
        if (this.context !== context) return;  // closed meanwhile, which is what failed the load
        await this.close();
        throw error;
      }
    }
    if (!this.context) return;
    this.playing = true;
    await this.context.resume();
  }

  async pause() {
    this.playing = false;
    if (this.context) await this.context.suspend();
  }

  // Moves the stream to the module position at or before `sample`; returns the module's milliseconds.
  seek(sample) {
    const clamped = Math.min(Math.max(0, Math.floor(sample)), this.totalSamples);
    const reachedMs = this.stream.setPosition(Math.floor(clamped / this.samplesPerMs));
    this.baseSample = Math.min(reachedMs * this.samplesPerMs, this.totalSamples);
    this.renderedSample = this.baseSample;
    // A seek to the end is at the end, though the module's millisecond may land a few samples before it.
    this.position = clamped >= this.stopSample ? this.stopSample : this.baseSample;
    this.generation += 1;
    this.finished = false;
    if (this.node) this.node.port.postMessage({ type: 'reset', generation: this.generation });
    return reachedMs;
  }

  // Playing stops at `sample` (a range's end), or at the stream's end when null.
  setStop(sample) {
    this.stopSample = sample ?? this.totalSamples;
  }

  setVolume(volume, muted) {
    this.volume = volume;
    this.muted = muted;
    this.applyVolume();
  }

  applyVolume() {
    if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume;
  }

  receive(message) {
    if (message.generation !== this.generation) return;
    if (message.type === 'need') {
      const wanted = Math.min(Math.ceil(message.samples / this.repeat), this.stopSample - this.renderedSample);
      const bytes = Math.ceil((wanted * this.bytesPerSample) / this.byteUnit) * this.byteUnit;
      let samples = wanted > 0 ? toFloats(this.stream.render(bytes), this.facts.bits_per_sample) : new Float32Array();
      if (samples.length > wanted) samples = samples.slice(0, Math.max(0, wanted));
      this.renderedSample += samples.length;
      if (samples.length === 0) {
        this.node.port.postMessage({ type: 'end', generation: this.generation });
        return;
      }
      const out = repeated(samples, this.repeat);
      this.node.port.postMessage({ type: 'chunk', generation: this.generation, samples: out }, [out.buffer]);
    } else if (message.type === 'clock') {
      this.finished = message.finished;
      this.position = this.baseSample + Math.floor(message.played / this.repeat);
      this.onClock(this.position, message.finished);
    }
  }

  // Safe to call at any time and more than once: the context is let go of before it is closed.
  async close() {
    const context = this.context;
    this.playing = false;
    this.context = this.node = this.gain = null;
    if (context && context.state !== 'closed') await context.close().catch(() => {});
  }
}

function repeated(samples, times) {
  if (times === 1) return samples;
  const out = new Float32Array(samples.length * times);
  for (let i = 0; i < out.length; ++i) out[i] = samples[Math.floor(i / times)];
  return out;
}
