// A long job of the page (drawing, saving, encoding) in a worker of its own.
// A job shows its own progress and, when listed, a Cancel; it always ends:
// with the worker's result, with one line when the worker reports a failure
// or cannot even load, or with null when cancelled. Its worker is ended with it.
export class WorkerJob {
  // `list`: the <ul> the job is shown in (with its label and Cancel), or null when `progress` is shown elsewhere.
  constructor({ script, label, name, list = null, progress = null }) {
    this.name = name;
    this.list = list;
    if (list) {
      this.item = document.createElement('li');
      const text = document.createElement('span');
      text.textContent = label;
      this.progress = document.createElement('progress');
      this.progress.max = 1;
      this.progress.value = 0;
      this.progress.setAttribute('aria-label', label);
      const cancel = document.createElement('button');
      cancel.type = 'button';
      cancel.className = 'cancel';
      cancel.textContent = 'Cancel';
      cancel.setAttribute('aria-label', `Cancel ${label}`);
      cancel.addEventListener('click', () => this.cancel());
      this.item.append(text, this.progress, cancel);
      list.append(this.item);
    } else {
      this.progress = progress;
      this.progress.value = 0;
      this.progress.hidden = false;
    }
    this.worker = new Worker(script, { type: 'module' });
    this.result = new Promise((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
    this.worker.onmessage = ({ data }) => {
      if (data.type === 'progress') this.progress.value = data.done;
      else if (data.type === 'error') this.end(() => this.reject(new Error(data.error)));
      else if (data.type === 'done') this.end(() => this.resolve(data));
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(event.message || 'its script did not load');
    };
    this.worker.onmessageerror = () => this.fail('its message could not be read');
  }

  start(message, transfer = []) {
    this.worker.postMessage(message, transfer);
    return this.result;
  }

  cancel() {
    this.end(() => this.resolve(null));
  }

  fail(reason) {
    this.end(() => this.reject(new Error(`opxdec: ${this.name}: the page's worker failed: ${reason}`)));
  }

  end(settle) {
    if (this.ended) return;
    this.ended = true;
    this.worker.terminate();
    if (this.item) this.item.remove();
    else this.progress.hidden = true;
    settle();
  }
}
