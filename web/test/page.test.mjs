// page.test.mjs: the playground in a real browser (Debian's Chromium,
// headless, driven by puppeteer-core), against the native program.
//
// OPS5_NATIVE names the native ops5, OPS5_SITE the built site (web/dist),
// OPS5_ARTIFACTS the folder for the screenshots.  `make test-web` sets all
// three.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const native = process.env.OPS5_NATIVE;
const site = process.env.OPS5_SITE;
const artifacts = process.env.OPS5_ARTIFACTS;
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

let server, browser, base, profile;

before(async () => {
  assert.ok(native && site && artifacts, 'OPS5_NATIVE, OPS5_SITE and OPS5_ARTIFACTS');
  mkdirSync(artifacts, { recursive: true });
  server = await serve(site);
  base = `http://127.0.0.1:${server.address().port}/index.html`;
  profile = mkdtempSync(join(tmpdir(), 'ops5-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true,
                                     userDataDir: profile, args });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// The native program on a file of `folder`, then `input` at its console:
// what it printed at each prompt (the file's output first), and its errors.
function nativeRun(folder, file, input) {
  const r = spawnSync(native, [file], { cwd: folder, input, encoding: 'utf8' });
  return { parts: r.stdout.split('ops5: '), stderr: r.stderr };
}

async function openPage(hash = '') {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.problems = problems;
  await page.setViewport({ width: 1400, height: 900 });
  await page.goto(base + hash);
  return page;
}

// Waits until the page has done `count` commands in all and has no other.
async function idle(page, count) {
  await page.waitForFunction(
    (n) => document.body.dataset.state === 'idle' &&
           Number(document.body.dataset.commands) >= n,
    { timeout: 30000 }, count);
}

const done = (page) => page.$eval('body', (b) => Number(b.dataset.commands));
const text = (page, id) => page.$eval('#' + id, (e) => e.textContent);
// The output pane's text apart from the messages of the error stream, and
// those messages.
const plain = (page) => page.$eval('#output', (e) => {
  const copy = e.cloneNode(true);
  for (const span of copy.querySelectorAll('.err')) span.remove();
  return copy.textContent;
});
const errors = (page) => page.$$eval('#output .err', (s) => s.map((e) => e.textContent).join(''));

async function click(page, id) {
  const before = await done(page);
  await page.click('#' + id);
  await idle(page, before + 1);
}

async function type(page, line) {
  const before = await done(page);
  await page.type('#console', line);
  await page.keyboard.press('Enter');
  await idle(page, before + 1);
}

async function loadProgram(page, name, program) {
  await page.$eval('#name', (e, v) => { e.value = v; }, name);
  await page.$eval('#program', (e, v) => { e.value = v; }, program);
  await click(page, 'load');
}

test('each example, opened with #example=NAME&run, prints what the native program prints', async () => {
  const index = JSON.parse(readFileSync(join(site, 'examples', 'index.json'), 'utf8'));
  assert.ok(index.programs.length >= 2, 'the site has examples');
  for (const name of index.programs) {
    const page = await openPage(`#example=${name.replace(/\.ops$/, '')}&run`);
    await idle(page, 2);
    const expected = nativeRun(join(site, 'examples'), name, '(wm)\n(cs)\n');
    assert.equal(expected.stderr, '', name);
    assert.equal(await text(page, 'output'), expected.parts[0], name);
    assert.equal(await text(page, 'wm'), expected.parts[1], name);
    assert.equal(await text(page, 'cs'), expected.parts[2], name);
    assert.match(await text(page, 'status'), /^fim da execucao: \d+ disparos$/, name);
    if (name === 'monkey.ops')
      await page.screenshot({ path: join(artifacts, 'playground.png') });
    assert.deepEqual(page.problems, [], name);
    await page.close();
  }
});

test('a program read in pieces around its runs keeps the native output, messages and lines', async () => {
  const page = await openPage();
  await idle(page, 1);
  const program = readFileSync(join(here, 'segments.ops'), 'utf8');
  await loadProgram(page, 'segments.ops', program);
  assert.match(await text(page, 'status'), /o \(run\) da linha 8 espera/);
  await click(page, 'run');
  const expected = nativeRun(here, 'segments.ops', '');
  assert.equal(await plain(page), expected.parts[0]);
  assert.equal(await errors(page), expected.stderr);
  await page.close();
});

test('Parar ends a long run; Passo and Desfazer fire and undo one, the panes follow', async () => {
  const page = await openPage();
  await idle(page, 1);
  await loadProgram(page, 'conta.ops', [
    '(literalize counter n)',
    '(p count (counter ^n <n>) --> (modify 1 ^n (compute <n> + 1)))',
    '(make counter ^n 0)',
    '(run)', ''].join('\n'));
  const before = await done(page);
  await page.click('#run');
  await page.waitForFunction(() => /executando: [1-9]/.test(document.getElementById('status').textContent),
                             { timeout: 10000 });
  await page.click('#stop');
  await idle(page, before + 1);
  const status = await text(page, 'status');
  assert.match(status, /^parado depois de \d+ disparos$/);
  const fired = Number(status.match(/\d+/)[0]);
  const counter = async () => Number((await text(page, 'wm')).match(/\(counter \^n (\d+)\)/)[1]);
  assert.equal(await counter(), fired);
  assert.match(await text(page, 'cs'), /^count, \(\d+\)\n/);
  await click(page, 'step');
  assert.equal(await counter(), fired + 1);
  await click(page, 'back');
  assert.equal(await counter(), fired);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('accept reads from a prompt; a cancelled prompt ends that input only', async () => {
  const page = await openPage();
  await idle(page, 1);
  const answers = ['maria', null, 'jose'];
  const asked = [];
  page.on('dialog', async (dialog) => {
    asked.push(dialog.message());
    const answer = answers.shift();
    if (answer === null) await dialog.dismiss();
    else await dialog.accept(answer);
  });
  await loadProgram(page, 'ola.ops', [
    '(literalize ask n)',
    '(p ask (ask ^n <n>) --> (write |nome?|) (bind <x> (accept)) (write ola <x> (crlf)) (remove 1))',
    '(make ask ^n 1)', '(make ask ^n 2)', ''].join('\n'));
  await click(page, 'run');
  await type(page, '(make ask ^n 3) (run)');
  assert.equal(asked.length, 3);
  assert.match(asked[0], /^nome\?/);
  // The answers are echoed as typed; the cancelled one gave the end of
  // the input, as at the native console.
  assert.equal(await text(page, 'output'), 'nome? maria\nola maria \nnome? ola  \n' +
               'ops5: (make ask ^n 3) (run)\nnome? jose\nola jose \n');
  await page.close();
});

test('a file the program writes can be read back', async () => {
  const page = await openPage('#example=hanoi');
  await idle(page, 1);
  await type(page, '(write hanoi.img)');
  await type(page, '(read hanoi.img)');
  await type(page, '(openfile f saida.txt out) (closefile f) (openfile g saida.txt in)');
  assert.equal(await errors(page), '');
  await page.close();
});

test('the network pane draws what (network FILE) writes: the interpreter\'s drawing, then any other', async () => {
  const page = await openPage('#example=hanoi');
  await idle(page, 1);
  // The interpreter's own drawing of hanoi's network: its productions,
  // memories and nodes with their counts.
  assert.equal(await page.evaluate(() => window.ops5page.networkKnown), true);
  await page.waitForSelector('#network svg');
  const drawn = await page.$$eval('#network svg g.node text', (t) => t.map((e) => e.textContent));
  for (const label of ['expand', 'tower-of-one', 'move-disk', 'finished', 'a4 (counter)', 'n6 negacao'])
    assert.ok(drawn.includes(label), `${label} not drawn: ${drawn.join(' | ')}`);
  assert.ok(drawn.some((t) => /^parciais \d+, ativacoes \d+$/.test(t)), drawn.join(' | '));
  await page.screenshot({ path: join(artifacts, 'network-hanoi.png') });
  // A stand-in for the command writes a DOT text of its own to the file
  // named: after any command the pane lays it out.
  await page.evaluate(() => {
    const p = window.ops5page;
    const session = p.session;
    const real = session.eval.bind(session);
    session.eval = (form) => {
      const named = /^\(network \|(.+)\|\)$/.exec(form);
      if (!named) return real(form);
      p.mod.FS.writeFile(named[1],
        'digraph rede { raiz -> "goal ^status active" -> "join 1" -> "p move-disk" }');
      return 0;
    };
    p.networkKnown = null;
  });
  await type(page, '(wm)');
  await page.waitForSelector('#network svg');
  const nodes = await page.$$eval('#network svg g.node title', (t) => t.map((e) => e.textContent));
  assert.deepEqual(nodes.sort(), ['goal ^status active', 'join 1', 'p move-disk', 'raiz']);
  await page.screenshot({ path: join(artifacts, 'network.png') });
  await page.close();
});

test('the program is cut at the (run)s that start a line, after the character the reader drops', async () => {
  const page = await openPage();
  await idle(page, 1);
  const cases = [
    ['(make a)\n(run)\n(make b)\n(run 3)\n',
     [{ text: '(make a)\n', line: 1 }, { run: -1, line: 2 }, { text: '(make b)\n', line: 3 }, { run: 3, line: 4 }]],
    ['(make a) (run)\n(make a)(run)\n', [{ text: '(make a) (run)\n(make a)(run)\n', line: 1 }]],
    ['; (run)\n(make |x(| a"b)\n  (run) ; (run)\n(make c)', [
      { text: '; (run)\n(make |x(| a"b)\n  ', line: 1 }, { run: -1, line: 3 }, { text: '; (run)\n(make c)', line: 3 }]],
    ['(run 1) (make d)', [{ run: 1, line: 1 }, { text: '(make d)', line: 1 }]],
    ['(run 99999999999)', [{ run: 2147483647, line: 1 }]],
    ['(p r (a) -->\n (make b)\n(run)\n', [{ text: '(p r (a) -->\n (make b)\n(run)\n', line: 1 }]],
    ['(run 2.5)\n(run -1)\n', [{ text: '(run 2.5)\n(run -1)\n', line: 1 }]],
  ];
  for (const [program, segments] of cases)
    assert.deepEqual(await page.evaluate((p) => window.ops5SplitProgram(p), program), segments, program);
  await page.close();
});
