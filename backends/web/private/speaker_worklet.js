// SPDX-License-Identifier: MIT
// The speaker's samples on the audio thread. The game's thread renders the tone timeline into blocks of
// samples and posts them here; this plays them in order as a jitter buffer: it starts once a little is
// queued, and drops the oldest when the queue grows long (the two clocks drift apart, or the game's thread
// caught up after a stall), so the delay stays short and constant.
//
// The file is installed beside the page and loaded as the audio worklet's module (from a file of the site's
// own: a strict Content-Security-Policy refuses worklet code from anywhere else); it is also part of
// warptrail.js, where the ScriptProcessor fallback uses the same queue through WarptrailSpeakerQueue.
function warptrailSpeakerWorklet() {
  class SpeakerQueue {
    constructor(rate) {
      this.startAt = Math.round(rate * 0.016);  // samples queued before playing starts
      this.dropAbove = Math.round(rate * 0.060);  // more than this queued: drop back to startAt
      this.chunks = [];
      this.offset = 0;  // samples of chunks[0] already played
      this.queued = 0;
      this.playing = false;
      this.underruns = 0;  // times it ran dry in the middle of a sound
      this.draining = false;
      this.playedBlocks = 0;  // blocks played from the queue, and the samples queued after each: the delay
      this.queuedSum = 0;
    }
    push(samples) {
      this.draining = false;
      this.chunks.push(samples);
      this.queued += samples.length;
      if (this.queued > this.dropAbove) this.skip(this.queued - this.startAt);
    }
    // Nothing more comes for now (the sound ended): what is queued plays out, however little.
    end() {
      this.draining = true;
    }
    clear() {
      this.draining = false;
      this.chunks = [];
      this.offset = 0;
      this.queued = 0;
      this.playing = false;
    }
    skip(count) {
      while (count > 0 && this.chunks.length) {
        const left = this.chunks[0].length - this.offset;
        const n = Math.min(left, count);
        this.offset += n;
        this.queued -= n;
        count -= n;
        if (this.offset === this.chunks[0].length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
    }
    // Fills out; silence while starting or starved.
    fill(out) {
      if (!this.playing && (this.queued >= this.startAt || (this.draining && this.queued > 0))) this.playing = true;
      let i = 0;
      if (this.playing) {
        while (i < out.length && this.chunks.length) {
          const chunk = this.chunks[0];
          const n = Math.min(out.length - i, chunk.length - this.offset);
          out.set(chunk.subarray(this.offset, this.offset + n), i);
          i += n;
          this.offset += n;
          this.queued -= n;
          if (this.offset === chunk.length) {
            this.chunks.shift();
            this.offset = 0;
          }
        }
        if (i < out.length) {
          this.playing = false;
          if (this.draining) this.draining = false;
          else this.underruns++;
        } else {
          this.playedBlocks++;
          this.queuedSum += this.queued;
        }
      }
      out.fill(0, i);
    }
  }
  globalThis.WarptrailSpeakerQueue = SpeakerQueue;

  if (typeof AudioWorkletProcessor === 'undefined') return;
  class SpeakerProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SpeakerQueue(sampleRate);
      this.reportedAt = 0;
      this.port.onmessage = (event) => {
        if (event.data === 'clear') this.queue.clear();
        else if (event.data === 'end') this.queue.end();
        else this.queue.push(event.data);
      };
    }
    process(inputs, outputs) {
      this.queue.fill(outputs[0][0]);
      // A few times a second the page learns how much is queued (the delay) and how often it ran dry.
      if (currentFrame - this.reportedAt >= sampleRate / 4) {
        this.reportedAt = currentFrame;
        const q = this.queue;
        this.port.postMessage({queued: q.queued, underruns: q.underruns,
                               averageQueued: q.playedBlocks ? q.queuedSum / q.playedBlocks : 0});
      }
      return true;
    }
  }
  registerProcessor('warptrail-speaker', SpeakerProcessor);
}

// Loaded as the audio worklet's module, the file registers the processor; in warptrail.js it only defines.
if (typeof registerProcessor === 'function') warptrailSpeakerWorklet();
