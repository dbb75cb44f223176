// Playback of one open stream: an AudioContext at the stream's own rate and
// an AudioWorklet that asks for samples, which the core renders on demand.
// Positions are samples; the stream is moved in the module's milliseconds.
import { samplesPerModuleMs, toFloats } from './core.js';

const kLeastContextRate = 3000;

export class Player {
  // `stream` may be null until `attach`. `onClock(sample, finished)` hears the position as the worklet plays,
  // `onFailure(reason)` that the worklet stopped on an error (the player is then closed); `totalSamples` is what
  // the stream renders.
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
    this.renderedSample = 0;  // where the stream's rendering stands
    this.position = 0;
    this.stopSample = totalSamples;  // the end of a range being played, else of the stream
    this.loopStart = null;  // where playing goes on from at the stop, when looping
    this.volume = 1;
    this.muted = false;
    this.playing = false;
    this.finished = false;
  }

  // Starts or resumes; at the end (of the stream or of the range) it starts again from `restartSample`. A start
  // that fails leaves no context behind, so the next one builds everything again.
  async start(restartSample = 0) {
    if (this.position >= this.stopSample) this.seek(restartSample);
    else if (this.finished) this.seek(this.position);  // ended at a range's end: on from there
    if (!this.context) {
      const rate = this.facts.sample_rate * this.repeat;
      const context = new AudioContext({ sampleRate: rate, latencyHint: 'playback' });
      this.context = context;
      try {
        await context.audioWorklet.addModule(new URL('./feed-worklet.js', import.meta.url));
        if (this.context !== context) return;  // closed while the worklet loaded: nothing more to build
        const node = new AudioWorkletNode(context, 'opx-feed', {
          numberOfInputs: 0, outputChannelCount: [1], processorOptions: { sampleRate: rate, repeat: this.repeat } });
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
        node.port.postMessage({ type: 'reset', generation: this.generation, sample: this.position, chunks: [] });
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

  // The stream, for a player made before it was open: it goes on from where the player stands.
  attach(stream) {
    this.stream = stream;
    this.seek(this.position);
  }

  // Moves the stream to the module position at or before `sample`; returns the module's milliseconds. While
  // playing, the new position's first half second goes along with the seek, so no silence is heard between.
  seek(sample) {
    const clamped = Math.min(Math.max(0, Math.floor(sample)), this.totalSamples);
    // Without its stream yet, the player stands where the module would land for a stream that seeks exactly.
    const wantedMs = Math.floor(clamped / this.samplesPerMs);
    const reachedMs = this.stream ? this.stream.setPosition(wantedMs) : wantedMs;
    this.renderedSample = Math.min(reachedMs * this.samplesPerMs, this.totalSamples);
    // A seek to the end is at the end, though the module's millisecond may land a few samples before it.
    this.position = clamped >= this.totalSamples ? this.totalSamples : this.renderedSample;
    if (this.position >= this.totalSamples) this.renderedSample = this.totalSamples;
    this.generation += 1;
    this.finished = false;
    if (this.node) {
      const chunks = this.playing ? this.renderChunks(this.aheadSamples()) : [];
      this.post({ type: 'reset', generation: this.generation, sample: this.position, chunks });
    }
    return reachedMs;
  }

  // Playing stops at `sample` (a range's end), or at the stream's end when null.
  setStop(sample) {
    this.stopSample = sample ?? this.totalSamples;
  }

  // With a `start`, playing goes on from there whenever it reaches the stop; null ends it at the stop.
  setLoop(start) {
    this.loopStart = start;
  }

  aheadSamples() {
    return Math.ceil(this.facts.sample_rate / 2);
  }

  // Up to about `count` samples from where rendering stands, as chunks that say where in the stream they start. A
  // loop goes on from its start in the same call, so its start is queued before its end has played.
  renderChunks(count) {
    const chunks = [];
    if (!this.stream) return chunks;
    let jumped = false;
    while (count > 0) {
      const left = this.stopSample - this.renderedSample;
      if (left <= 0) {
        if (this.loopStart == null || jumped) break;
        const reachedMs = this.stream.setPosition(Math.floor(this.loopStart / this.samplesPerMs));
        this.renderedSample = Math.min(reachedMs * this.samplesPerMs, this.totalSamples);
        jumped = true;
        continue;
      }
      // Whole stored units only, so the stream never serves a sample that is then dropped, but past the stop.
      const bytes = Math.ceil((Math.min(count, left) * this.bytesPerSample) / this.byteUnit) * this.byteUnit;
      let samples = toFloats(this.stream.render(bytes), this.facts.bits_per_sample);
      if (samples.length > left) samples = samples.slice(0, left);
      if (samples.length === 0) {
        this.renderedSample = this.stopSample;  // the stream ran dry before the stop
        continue;
      }
      chunks.push({ start: this.renderedSample, samples: repeated(samples, this.repeat) });
      this.renderedSample += samples.length;
      count -= samples.length;
      jumped = false;
    }
    return chunks;
  }

  post(message) {
    this.node.port.postMessage(message, message.chunks.map((chunk) => chunk.samples.buffer));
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
      const chunks = this.renderChunks(Math.ceil(message.samples / this.repeat));
      if (chunks.length === 0) this.node.port.postMessage({ type: 'end', generation: this.generation });
      else this.post({ type: 'chunk', generation: this.generation, chunks });
    } else if (message.type === 'clock') {
      this.finished = message.finished;
      this.position = message.sample;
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
