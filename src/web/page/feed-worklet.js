// The audio thread's side of playback: plays the chunks of samples the page
// renders with the core, keeps about half a second queued by asking for
// more as it plays, and reports which sample of the stream it is playing.
// Each chunk says where in the stream it starts, so a loop's start queued
// behind its end joins sample for sample, and a seek that brings its first
// chunk along replaces the queue with no silence between. The page renders
// only what this queue asks for, so memory does not grow with the stream.
class FeedProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.target = Math.ceil(options.processorOptions.sampleRate / 2);
    this.repeat = options.processorOptions.repeat;
    this.reset(0, 0);
    this.port.onmessage = (event) => this.receive(event.data);
  }

  reset(generation, sample) {
    this.generation = generation;
    this.queue = [];  // {samples, start}
    this.offset = 0;  // output samples of queue[0] already played
    this.queued = 0;
    this.asked = false;
    this.ended = false;
    this.sample = sample;  // the stream's sample playing now
    this.sinceClock = 0;
  }

  receive(message) {
    if (message.type === 'reset') {
      this.reset(message.generation, message.sample);
      for (const chunk of message.chunks) this.add(chunk);
    } else if (message.generation !== this.generation) {
      // a chunk rendered before the last seek
    } else if (message.type === 'chunk') {
      for (const chunk of message.chunks) this.add(chunk);
      this.asked = false;
    } else if (message.type === 'end') {
      this.ended = true;
      this.asked = false;
    }
  }

  add(chunk) {
    this.queue.push(chunk);
    this.queued += chunk.samples.length;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let written = 0;
    while (written < out.length && this.queue.length > 0) {
      const chunk = this.queue[0];
      const count = Math.min(out.length - written, chunk.samples.length - this.offset);
      out.set(chunk.samples.subarray(this.offset, this.offset + count), written);
      written += count;
      this.offset += count;
      this.sample = chunk.start + Math.floor(this.offset / this.repeat);
      if (this.offset === chunk.samples.length) this.queue.shift(), (this.offset = 0);
    }
    out.fill(0, written);
    this.queued -= written;
    this.sinceClock += out.length;
    if (!this.asked && !this.ended && this.queued < this.target) {
      this.asked = true;
      this.port.postMessage({ type: 'need', generation: this.generation, samples: this.target - this.queued });
    }
    if (this.sinceClock >= 1024 || (written > 0 && this.queued === 0)) {
      this.sinceClock = 0;
      const finished = this.ended && this.queued === 0;
      this.port.postMessage({ type: 'clock', generation: this.generation, sample: this.sample, finished });
    }
    return true;
  }
}

registerProcessor('opx-feed', FeedProcessor);
