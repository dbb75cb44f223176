// The audio thread's side of playback: plays the chunks of samples the page
// renders with the core, keeps about half a second queued by asking for
// more as it plays, and reports how many samples it has played since the
// last seek. The page renders only what this queue asks for, so memory
// does not grow with the length of the stream.
class FeedProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.target = Math.ceil(options.processorOptions.sampleRate / 2);
    this.reset(0);
    this.port.onmessage = (event) => this.receive(event.data);
  }

  reset(generation) {
    this.generation = generation;
    this.queue = [];
    this.offset = 0;  // samples of queue[0] already played
    this.queued = 0;
    this.asked = false;
    this.ended = false;
    this.played = 0;
    this.sinceClock = 0;
  }

  receive(message) {
    if (message.type === 'reset') {
      this.reset(message.generation);
    } else if (message.generation !== this.generation) {
      // a chunk rendered before the last seek
    } else if (message.type === 'chunk') {
      this.queue.push(message.samples);
      this.queued += message.samples.length;
      this.asked = false;
    } else if (message.type === 'end') {
      this.ended = true;
      this.asked = false;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let written = 0;
    while (written < out.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const count = Math.min(out.length - written, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + count), written);
      written += count;
      this.offset += count;
      if (this.offset === chunk.length) this.queue.shift(), (this.offset = 0);
    }
    out.fill(0, written);
    this.queued -= written;
    this.played += written;
    this.sinceClock += out.length;
    if (!this.asked && !this.ended && this.queued < this.target) {
      this.asked = true;
      this.port.postMessage({ type: 'need', generation: this.generation, samples: this.target - this.queued });
    }
    if (this.sinceClock >= 1024 || (written > 0 && this.queued === 0)) {
      this.sinceClock = 0;
      const finished = this.ended && this.queued === 0;
      this.port.postMessage({ type: 'clock', generation: this.generation, played: this.played, finished });
    }
    return true;
  }
}

registerProcessor('opx-feed', FeedProcessor);
