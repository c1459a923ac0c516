// playground.js: the page around the interpreter's WebAssembly module.
//
// One interpreter at a time (a Session, through the C interface of
// include/ops5.h) serves the page.  Everything the page asks of it is a
// command, and commands run one after another: each calls the interpreter
// only between the interpreter's own calls, never from inside its console
// callbacks, which only hand text over.  A run goes in slices of firings
// driven from the event loop, so that the page repaints between slices and
// the stop button is heard; a slice ends after a whole firing, as a stop by
// the keyboard does.  After every command the panes show (wm), (cs) and
// the network the (network FILE) command writes.
'use strict';

(function () {
  const OK = 0, ERROR_FORM = 1, ERROR_RUN = 2, EXIT = 3, ERROR_FATAL = 8,
        ERROR_MEMORY = 9;
  const OUTPUT = 1, ERRORS = 2;
  const HOME = '/ops5';  // the examples, the program and the files it writes
  const NETWORK_FILE = '/tmp/ops5-rede.dot';
  const SLICE_MS = 25;   // a slice of firings lasts about this long
  const PANES_MS = 300;  // during a run the panes are redrawn this often
  const OUTPUT_LIMIT = 2000000;  // characters the output pane keeps

  const $ = (id) => document.getElementById(id);
  const now = () => performance.now();

  // A task of its own for the event loop, without the clamping of nested
  // timers.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  const yieldToPage = () => new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });

  // ---- The program's forms ---------------------------------------------

  const isBlank = (c) => c === ' ' || (c >= '\t' && c <= '\r');
  const isDelimiter = (c) => isBlank(c) || '(){}^'.includes(c);
  const RUN_FORM = /^\([ \t\n\v\f\r]*run(?:[ \t\n\v\f\r]+([0-9]+))?[ \t\n\v\f\r]*\)$/;

  // The end of the form that opens at text[i] (the index after its ')'),
  // or -1 when its parentheses never balance.  Parentheses in comments and
  // in quoted atoms do not count; as for the reader, a comment runs to the
  // end of its line also inside a quoted atom, a quoted atom ends at its
  // line's end, and a quote inside a word is an ordinary character.
  function formEnd(text, i) {
    let depth = 0;
    let quote = null;
    let afterDelimiter = true;
    for (let j = i; j < text.length; ++j) {
      const c = text[j];
      if (c === ';') {
        while (j + 1 < text.length && text[j + 1] !== '\n') ++j;
        continue;
      }
      if (quote) {
        if (c === quote || c === '\n') {
          quote = null;
          afterDelimiter = true;
        }
        continue;
      }
      if ((c === '|' || c === '"') && afterDelimiter) {
        quote = c;
        continue;
      }
      afterDelimiter = isDelimiter(c);
      if (c === '(') ++depth;
      if (c === ')' && --depth === 0) return j + 1;
    }
    return -1;
  }

  // The program as segments: a (run) or (run N) that stands at the start
  // of its line is a segment of its own, for the page to drive; the text
  // between them is read by the interpreter itself.  Each text segment
  // keeps the line it starts on, for its messages.  The reader drops the
  // character after a form's ')' (or the comment there), so a cut falls
  // after it.  Once a form does not balance, the rest is read as it is.
  function splitProgram(text) {
    const segments = [];
    let chunk = 0, chunkLine = 1;
    let line = 1, lineStart = true;
    let i = 0;
    const n = text.length;
    const skipLine = () => {
      while (i < n && text[i] !== '\n') ++i;
    };
    while (i < n) {
      const c = text[i];
      if (c === '\n') {
        ++i;
        ++line;
        lineStart = true;
      } else if (isBlank(c)) {
        ++i;
      } else if (c === ';') {
        skipLine();
      } else if (c !== '(') {
        // Not a form: the reader refuses it and skips its line.
        skipLine();
      } else {
        const end = formEnd(text, i);
        if (end < 0) break;
        const formLine = line;
        for (let j = i; j < end; ++j) if (text[j] === '\n') ++line;
        let after = end;
        if (after < n && text[after] === ';')
          while (after < n && text[after] !== '\n') ++after;
        const dropped = after < n ? text[after] : '';
        if (after < n) ++after;
        if (dropped === '\n') ++line;
        const run = lineStart && RUN_FORM.exec(text.slice(i, end));
        if (run) {
          if (text.slice(chunk, i).trim())
            segments.push({ text: text.slice(chunk, i), line: chunkLine });
          segments.push({ run: run[1] === undefined ? -1 : toCount(run[1]),
                          line: formLine });
          chunk = after;
          chunkLine = line;
        }
        lineStart = dropped === '\n';
        i = after;
      }
    }
    if (text.slice(chunk).trim())
      segments.push({ text: text.slice(chunk), line: chunkLine });
    return segments;
  }

  // A count as the reader holds it: at most the largest 32-bit integer.
  function toCount(digits) {
    const v = Number(digits);
    return v > 2147483647 ? 2147483647 : v;
  }

  // ---- The output pane --------------------------------------------------

  class OutputPane {
    constructor(el) {
      this.el = el;
      this.decoders = { [OUTPUT]: new TextDecoder(), [ERRORS]: new TextDecoder() };
      this.pending = [];
      this.length = 0;
      this.tail = '';
    }
    write(stream, bytes) {
      const text = this.decoders[stream].decode(bytes, { stream: true });
      this.add(text, stream === ERRORS ? 'err' : null);
    }
    add(text, kind) {
      if (!text) return;
      const last = this.pending[this.pending.length - 1];
      if (last && last.kind === kind) last.text += text;
      else this.pending.push({ text, kind });
      this.tail = (this.tail + text).slice(-400);
    }
    // The line written so far after the last newline (a question before
    // accept, say).
    openLine() {
      return this.tail.slice(this.tail.lastIndexOf('\n') + 1);
    }
    flush() {
      if (!this.pending.length) return;
      const el = this.el;
      const atBottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
      for (const { text, kind } of this.pending) {
        if (kind) {
          const span = document.createElement('span');
          span.className = kind;
          span.textContent = text;
          el.appendChild(span);
        } else {
          el.appendChild(document.createTextNode(text));
        }
        this.length += text.length;
      }
      this.pending = [];
      while (this.length > OUTPUT_LIMIT && el.firstChild) {
        this.length -= el.firstChild.textContent.length;
        el.removeChild(el.firstChild);
      }
      if (atBottom) el.scrollTop = el.scrollHeight;
    }
    clear() {
      this.pending = [];
      this.el.textContent = '';
      this.length = 0;
      this.tail = '';
    }
  }

  // ---- One interpreter ----------------------------------------------------

  class Session {
    constructor(mod) {
      this.mod = mod;
      this.handle = mod._web_create();
      if (!this.handle) throw new Error('o interpretador nao pode ser criado');
      this.results = mod._malloc(12);
      this.dead = false;
    }
    withText(text, fn) {
      const m = this.mod;
      const size = m.lengthBytesUTF8(text) + 1;
      const p = m._malloc(size);
      m.stringToUTF8(text, p, size);
      try {
        return this.check(fn(p));
      } finally {
        m._free(p);
      }
    }
    check(status) {
      if (status === ERROR_FATAL || status === ERROR_MEMORY) this.dead = true;
      return status;
    }
    eval(text) {
      return this.withText(text, (p) => this.mod._ops5_eval(this.handle, p));
    }
    load(path) {
      return this.withText(path, (p) => this.mod._ops5_load(this.handle, p));
    }
    run(count) {
      return this.check(this.mod._ops5_run(this.handle, count));
    }
    step() {
      return this.check(this.mod._ops5_step(this.handle));
    }
    // What the last call did: {fired, halted}.
    last() {
      const r = this.results;
      this.mod._ops5_last_run(this.handle, r, r + 4, r + 8);
      const heap = this.mod.HEAP32;
      return { fired: heap[r >> 2], halted: heap[(r >> 2) + 1] !== 0 };
    }
    resetInput() {
      this.mod._web_reset_input(this.handle);
    }
    destroy() {
      this.mod._ops5_destroy(this.handle);
      this.mod._free(this.results);
      this.handle = 0;
    }
  }

  // ---- The page -------------------------------------------------------------

  class Playground {
    constructor(mod, examples) {
      this.mod = mod;
      this.examples = examples;  // name -> text of the programs
      this.out = new OutputPane($('output'));
      this.sink = null;          // where the console's writes go now
      this.inputEnded = false;   // the user cancelled a prompt of accept
      this.inputQueue = null;    // an answer's bytes not yet handed over
      this.session = null;
      this.pending = [];         // the rest of the program after a (run)
      this.programName = 'programa.ops';
      this.stopRequested = false;
      this.running = false;
      this.queue = Promise.resolve();
      this.commands = 0;         // commands done
      this.queued = 0;           // commands asked for and not yet done
      this.networkKnown = null;  // whether (network FILE) exists
      this.lastDot = null;
      this.viz = null;
      this.drawing = 0;
      this.history = [];
      this.historyAt = 0;
      this.toScreen();
    }

    // The module's console callbacks.
    write(stream, pointer, size) {
      const bytes = this.mod.HEAPU8.slice(pointer, pointer + size);
      if (this.sink) this.sink(stream, bytes);
      else this.out.write(stream, bytes);
      return 0;
    }
    read(pointer, size) {
      if (this.inputEnded) return 0;
      if (!this.inputQueue || !this.inputQueue.length) {
        this.out.flush();
        const question = this.out.openLine().trim();
        const answer = window.prompt(
          (question ? question + '\n' : '') +
          'Entrada do console (accept); Cancelar termina a entrada:', '');
        if (answer === null) {
          this.inputEnded = true;
          return 0;
        }
        this.out.add(answer + '\n', 'input');
        this.inputQueue = new TextEncoder().encode(answer + '\n');
      }
      const part = this.inputQueue.subarray(0, size);
      this.mod.HEAPU8.set(part, pointer);
      this.inputQueue = this.inputQueue.subarray(part.length);
      return part.length;
    }

    // The console's writes during fn, kept apart from the output pane.
    quiet(fn) {
      const text = { [OUTPUT]: '', [ERRORS]: '' };
      const decoder = new TextDecoder();
      const saved = this.sink;
      this.sink = (stream, bytes) => { text[stream] += decoder.decode(bytes); };
      let status;
      try {
        status = fn();
      } finally {
        this.sink = saved;
      }
      return { status, out: text[OUTPUT], err: text[ERRORS] };
    }

    // ---- Commands, one at a time ----
    command(fn) {
      ++this.queued;
      const next = this.queue.then(async () => {
        this.setBusy(true);
        try {
          await fn();
        } catch (e) {
          this.setStatus('falha da pagina: ' + e.message);
          console.error(e);
        } finally {
          if (this.session && this.inputEnded) {
            this.session.resetInput();
            this.inputEnded = false;
          }
          this.inputQueue = null;
          this.out.flush();
          this.refresh(true);
          ++this.commands;
          --this.queued;
          this.setBusy(this.queued > 0);
        }
      });
      this.queue = next;
      return next;
    }

    setBusy(busy) {
      document.body.dataset.state = busy ? 'busy' : 'idle';
      document.body.dataset.commands = String(this.commands);
      for (const id of ['load', 'run', 'step', 'back', 'example', 'name'])
        $(id).disabled = busy;
      $('console').disabled = busy;
      $('stop').disabled = !busy || !this.running;
    }
    setStatus(text) {
      $('status').textContent = text;
    }

    // A new interpreter: the old one, its files and its output go.
    fresh() {
      if (this.session) this.session.destroy();
      this.session = new Session(this.mod);
      this.pending = [];
      this.lastDot = null;
      this.out.clear();
    }
    alive() {
      if (this.session && !this.session.dead) return true;
      this.setStatus('o interpretador parou (erro fatal): Carregar comeca outro');
      return false;
    }

    load(name, text) {
      return this.command(async () => {
        this.fresh();
        this.programName = name;
        const path = HOME + '/' + name;
        this.mod.FS.writeFile(path, text);
        this.pending = splitProgram(text);
        const r = await this.perform(name, text, true);
        if (r.paused) {
          this.setStatus(`${name} carregado; o (run) da linha ${this.pending[0].line} ` +
                         'espera: Executar continua');
        } else if (!r.stopped) {
          this.setStatus(`${name} carregado` + describe(r));
        }
      });
    }

    // Runs the pending segments.  A text segment from the program is read
    // as the program's own file, with its lines where they were, so that
    // messages name the file and the line; the whole text is put back
    // afterwards.  With pauseAtRun, the first (run) is left pending.
    async perform(name, text, pauseAtRun) {
      const total = { fired: 0, stopped: false, paused: false, status: OK };
      while (this.pending.length && this.alive()) {
        const seg = this.pending[0];
        if (seg.run !== undefined) {
          if (pauseAtRun) {
            total.paused = true;
            return total;
          }
          this.pending.shift();
          const r = await this.runSliced(seg.run);
          total.fired += r.fired;
          total.status = r.status;
          if (r.stopped || r.status === EXIT) {
            total.stopped = r.stopped;
            return total;
          }
          continue;
        }
        this.pending.shift();
        let status;
        if (name) {
          const path = HOME + '/' + name;
          this.mod.FS.writeFile(path, '\n'.repeat(seg.line - 1) + seg.text);
          status = this.session.load(name);
          this.mod.FS.writeFile(path, text);
        } else {
          status = this.session.eval(seg.text);
        }
        total.fired += this.session.last().fired;
        total.status = status;
        this.out.flush();
        if (status === EXIT) {
          this.pending = [];
          return total;
        }
        await yieldToPage();
      }
      return total;
    }

    // (run count), count < 0 for no limit, in slices.  A breakpoint stops
    // the run after the firing of its production, which a slice of several
    // firings cannot tell: with breakpoints set the slices are single
    // firings, and (cs), in firing order, names the one about to fire.
    async runSliced(count) {
      const breaks = new Set(this.quiet(() => this.session.eval('(pbreak)'))
                               .out.split('\n').filter((s) => s));
      let left = count < 0 ? Infinity : count;
      let per = 1;
      const r = { fired: 0, stopped: false, status: OK };
      this.stopRequested = false;
      this.running = true;
      $('stop').disabled = false;
      let panesAt = now();
      try {
        while (left > 0) {
          const n = breaks.size ? 1 : Math.min(per, left);
          const next = breaks.size ? this.nextToFire() : null;
          const t0 = now();
          r.status = this.session.run(n);
          const spent = now() - t0;
          const { fired, halted } = this.session.last();
          r.fired += fired;
          left -= fired;
          this.out.flush();
          if (r.status !== OK || fired < n || halted) break;
          if (breaks.has(next)) break;
          per = Math.max(1, Math.min(per * 4, Math.round(per * SLICE_MS / Math.max(spent, 0.5))));
          this.setStatus(`executando: ${r.fired} disparos`);
          if (now() - panesAt > PANES_MS) {
            this.refresh(false);
            panesAt = now();
          }
          await yieldToPage();
          if (this.stopRequested) {
            r.stopped = true;
            this.setStatus(`parado depois de ${r.fired} disparos`);
            break;
          }
        }
      } finally {
        this.running = false;
      }
      return r;
    }

    nextToFire() {
      const cs = this.quiet(() => this.session.eval('(cs)')).out;
      const first = cs.split('\n')[0];
      const comma = first.lastIndexOf(', (');
      return comma < 0 ? null : first.slice(0, comma);
    }

    // Executar: the rest of the program, or (run).
    run() {
      return this.command(async () => {
        if (!this.alive()) return;
        if (!this.pending.length) this.pending = [{ run: -1, line: 0 }];
        const name = this.programName;
        const text = this.mod.FS.readFile(HOME + '/' + name, { encoding: 'utf8' });
        const r = await this.perform(name, text, false);
        if (!r.stopped) this.setStatus('fim da execucao' + describe(r));
      });
    }

    step() {
      return this.command(async () => {
        if (!this.alive()) return;
        this.session.step();
        this.setStatus('(step)' + describe({ fired: this.session.last().fired }));
      });
    }

    back() {
      return this.command(async () => {
        if (!this.alive()) return;
        this.session.eval('(back 1)');
        this.setStatus('(back 1)');
      });
    }

    // A line of the console: any top-level forms, read as typed.
    typed(line) {
      return this.command(async () => {
        if (!this.alive()) return;
        this.out.add('ops5: ' + line + '\n', 'echo');
        const saved = this.pending;
        this.pending = splitProgram(line);
        try {
          const r = await this.perform(null, null, false);
          if (r.status === EXIT)
            this.setStatus('(exit): na pagina o interpretador continua; Carregar comeca outro');
          else if (!r.stopped)
            this.setStatus(line + describe(r));
        } finally {
          this.pending = saved;
        }
      });
    }

    stop() {
      if (this.running) this.stopRequested = true;
    }

    // ---- The panes ----
    refresh(withNetwork) {
      if (!this.session || this.session.dead) return;
      $('wm').textContent = this.quiet(() => this.session.eval('(wm)')).out;
      $('cs').textContent = this.quiet(() => this.session.eval('(cs)')).out;
      if (withNetwork) this.refreshNetwork();
    }

    refreshNetwork() {
      if (this.networkKnown === false) return;
      const FS = this.mod.FS;
      const r = this.quiet(() => this.session.eval(`(network |${NETWORK_FILE}|)`));
      if (r.status === ERROR_FORM && /erro 24\b/.test(r.err)) {
        this.networkKnown = false;
        this.note('O comando (network ARQUIVO) ainda nao existe neste ' +
                  'interpretador: quando existir, a rede compilada aparece aqui.');
        return;
      }
      let dot = null;
      try {
        dot = FS.readFile(NETWORK_FILE, { encoding: 'utf8' });
        FS.unlink(NETWORK_FILE);
      } catch (e) {
        dot = null;
      }
      if (r.status !== OK || dot === null) {
        this.note(r.err || r.out || '(network) nao escreveu a rede');
        return;
      }
      this.networkKnown = true;
      if (dot !== this.lastDot) {
        this.lastDot = dot;
        this.drawNetwork(dot);
      }
    }

    note(text) {
      const p = document.createElement('p');
      p.className = 'note';
      p.textContent = text;
      $('network').replaceChildren(p);
    }

    // Lays out a DOT text with Graphviz (loaded on first use) into the
    // network pane; an older drawing still under way is dropped.
    async drawNetwork(dot) {
      const ticket = ++this.drawing;
      try {
        if (!this.viz) this.viz = await loadViz();
        if (ticket !== this.drawing) return;
        const svg = this.viz.renderSVGElement(dot);
        $('network').replaceChildren(svg);
      } catch (e) {
        if (ticket === this.drawing) this.note('a rede nao pode ser desenhada: ' + e.message);
      }
    }

    // An example into the editor, loaded.
    choose(name) {
      $('example').value = name;
      $('name').value = name;
      $('program').value = this.examples[name];
      return this.load(name, this.examples[name]);
    }

    // The program's file name: a plain name in the page's folder.
    fileName() {
      const name = $('name').value.trim().replace(/[\/]/g, '_');
      $('name').value = name || 'programa.ops';
      return $('name').value;
    }

    // ---- The controls ----
    toScreen() {
      const select = $('example');
      for (const name of Object.keys(this.examples)) {
        const option = document.createElement('option');
        option.value = option.textContent = name;
        select.appendChild(option);
      }
      select.addEventListener('change', () => this.choose(select.value));
      $('load').addEventListener('click', () => this.load(this.fileName(), $('program').value));
      $('run').addEventListener('click', () => this.run());
      $('step').addEventListener('click', () => this.step());
      $('back').addEventListener('click', () => this.back());
      $('stop').addEventListener('click', () => this.stop());
      $('program').addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          $('load').click();
        }
      });
      $('console-form').addEventListener('submit', (e) => {
        e.preventDefault();
        const line = $('console').value;
        if (!line.trim()) return;
        this.history.push(line);
        this.historyAt = this.history.length;
        $('console').value = '';
        this.typed(line);
      });
      $('console').addEventListener('keydown', (e) => {
        if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
        e.preventDefault();
        const at = this.historyAt + (e.key === 'ArrowUp' ? -1 : 1);
        if (at < 0 || at > this.history.length) return;
        this.historyAt = at;
        $('console').value = this.history[at] || '';
      });
      $('network').addEventListener('click', () => $('network').classList.toggle('natural'));
      document.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') this.stop();
      });
    }
  }

  function describe(r) {
    if (!r.fired) return '';
    return `: ${r.fired} ${r.fired === 1 ? 'disparo' : 'disparos'}`;
  }

  function loadViz() {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'viz-global.js';
      script.onload = () => window.Viz.instance().then(resolve, reject);
      script.onerror = () => reject(new Error('viz-global.js nao carregou'));
      document.head.appendChild(script);
    });
  }

  // #example=NAME&run: the example to load, and whether to run it.
  function fromHash() {
    const params = new URLSearchParams(location.hash.slice(1));
    let name = params.get('example');
    if (name && !name.endsWith('.ops')) name += '.ops';
    return { name, run: params.has('run') };
  }

  async function start() {
    const status = $('status');
    try {
      if (location.protocol === 'file:')
        throw new Error('abra a pagina por um servidor (make serve): ' +
                        'de file:// o navegador nao carrega o WebAssembly');
      let page = null;
      const mod = await createOps5({
        pageWrite: (stream, pointer, size) => page.write(stream, pointer, size),
        pageRead: (pointer, size) => page.read(pointer, size),
      });
      mod.FS.mkdir(HOME);
      mod.FS.chdir(HOME);
      const index = await (await fetch('examples/index.json')).json();
      const examples = {};
      for (const name of index.files) {
        const response = await fetch('examples/' + name);
        if (!response.ok) throw new Error('examples/' + name + ' nao carregou');
        const text = await response.text();
        mod.FS.writeFile(HOME + '/' + name, text);
        if (index.programs.includes(name)) examples[name] = text;
      }
      page = new Playground(mod, examples);
      window.ops5page = page;
      const wanted = fromHash();
      const names = Object.keys(examples);
      const name = names.includes(wanted.name) ? wanted.name
                 : names.includes('monkey.ops') ? 'monkey.ops' : names[0];
      if (name) page.choose(name);
      if (wanted.run) page.run();
      window.addEventListener('hashchange', () => {
        const w = fromHash();
        if (!names.includes(w.name)) return;
        page.choose(w.name);
        if (w.run) page.run();
      });
    } catch (e) {
      document.body.dataset.state = 'failed';
      status.textContent = 'a pagina nao pode comecar: ' + e.message;
      throw e;
    }
  }

  // For the tests of the page: the splitting of a program, by itself.
  window.ops5SplitProgram = splitProgram;
  start();
})();
