// Terminals going online in the open page: the console on a demo installation, six
// simulated terminals (three of the demo's register, three new) in a network namespace
// of the test's own behind a veth pair, the console confined to loopback and that veth.
// The simulator starts only once the page shows the list, so the terminals answer the
// console's minute broadcast while the page is open: the new ones get rows with their
// host and IP, all six get the "online" class, and the new ones' identity files hold
// what they announced. Needs root for the namespace; skips otherwise.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import dgram from 'node:dgram';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually, screenshotPath, skip, startBrowser, startDemoConsole } from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');

// Unique per run: interface names stay within 15 characters.
const ns = 'zve2e-' + process.pid;
const hostSide = 'zv' + process.pid + 'h';
const farSide = 'zv' + process.pid + 'n';

function ip(...args) {
  return execFileSync('ip', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

function whyNoNamespace() {
  if (skip) return skip;
  if (process.getuid && process.getuid() !== 0) return 'network namespaces need root';
  try {
    ip('netns', 'list');
  } catch (err) {
    return 'ip netns does not work here: ' + err.message;
  }
  return false;
}

// The namespace with the far end of the veth and one address per terminal; the near
// end 10.79.0.1/16 in the host's namespace.
function makeNetwork(addresses) {
  ip('netns', 'add', ns);
  ip('link', 'add', hostSide, 'type', 'veth', 'peer', 'name', farSide);
  ip('link', 'set', farSide, 'netns', ns);
  ip('address', 'add', '10.79.0.1/16', 'dev', hostSide);
  ip('link', 'set', hostSide, 'up');
  ip('-n', ns, 'link', 'set', 'lo', 'up');
  ip('-n', ns, 'link', 'set', farSide, 'up');
  for (const a of addresses) ip('-n', ns, 'address', 'add', a + '/16', 'dev', farSide);
}

// Waits until nothing holds UDP 779 on this host (a console of another run, say), so
// that the console under test gets the discovery port.
async function discoveryPortFree(timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const free = await new Promise((resolve) => {
      const s = dgram.createSocket('udp4');
      s.once('error', () => { s.close(); resolve(false); });
      s.bind(779, () => s.close(() => resolve(true)));
    });
    if (free || Date.now() > end) return free;
    await new Promise((r) => setTimeout(r, 500));
  }
}

function removeNetwork() {
  try {
    for (const pid of ip('netns', 'pids', ns).split(/\s+/).filter(Boolean)) {
      try { process.kill(Number(pid), 'SIGKILL'); } catch { /* already gone */ }
    }
  } catch { /* no namespace */ }
  try { ip('netns', 'delete', ns); } catch { /* no namespace */ }
  try { ip('link', 'delete', hostSide); } catch { /* went with the namespace */ }
}

describe('RootTerminalsOnline: terminals answering the console while the page is open',
  { skip: whyNoNamespace(), timeout: 180000 }, () => {
  let root;
  let zv;
  let browser;
  let page;
  let sim;
  let simOut = '';
  const rows = '#terminals_widget > zv-option';
  const row = (mac) => page.locator(`${rows}[tlgid='${mac}']`);
  const terminalDir = (mac) => path.join(root, 'ZelvarData/Terminals', mac.replaceAll(':', '.'));
  const newTerminals = [1, 2, 3].map((n) => ({
    mac: `00:1A:2B:00:E2:0${n}`, address: `10.79.1.${n}`, host: `e2e-new-${n}`,
    version: '6.2.63', platform: 1, dhcpServer: '10.79.0.254',
  }));
  let known = [];

  before(async () => {
    removeNetwork(); // nothing of an earlier run with this pid
    makeNetwork([1, 2, 3, 4, 5, 6].map((n) => `10.79.1.${n}`));
    assert.ok(await discoveryPortFree(60000), 'UDP 779 stays held by another process');
    browser = await startBrowser();
    ({ root, zv, page } = await startDemoConsole(browser, build, 'online', {
      // The online column and the columns the check reads, on before the console reads
      // its settings: with showOnline the console repeats its broadcast every minute.
      prepare: (r) => appendFileSync(path.join(r, 'registry/hkcu.conf'),
        'showOnline = dword:1\nshowIP = dword:1\nshowHost = dword:1\n'),
      env: { ZELVAR_INTERFACES: 'lo,' + hostSide },
    }));
  });

  after(async () => {
    if (sim && sim.exitCode === null) sim.kill('SIGKILL');
    removeNetwork();
    if (browser) await browser.close();
    if (zv) await zv.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('new and known terminals appear and go online', async () => {
    // The console has the discovery port (no other console holds it).
    const logLine = zv.lines.find((l) => /^\s*diagnostic log:/.test(l));
    assert.ok(logLine, 'the console names its diagnostic log');
    const logFile = logLine.replace(/^\s*diagnostic log:\s*/, '');
    const log = existsSync(logFile) ? readFileSync(logFile, 'utf8') : '';
    const refused = log.split('\n').find((l) => /Discovery socket on UDP port/.test(l));
    assert.equal(refused, undefined, 'the console runs without discovery (another process holds UDP 779?)');

    // Three listed terminals of the register (near the top, where the new MACs sort
    // too); none is online and the new MACs have no row yet.
    const listed = await page.locator(rows).evaluateAll((els) => els.map((e) => e.getAttribute('tlgid')));
    const picked = listed.slice(2, 5);
    assert.equal(picked.length, 3);
    for (const mac of picked) assert.ok(existsSync(terminalDir(mac)), `${mac} is registered`);
    known = picked.map((mac, i) => ({
      mac, address: `10.79.1.${4 + i}`, host: `e2e-known-${4 + i}`,
      version: '6.2.63', platform: 2, dhcpServer: '10.79.0.254',
    }));
    for (const t of known) await row(t.mac).waitFor({ state: 'attached' });
    assert.equal(await page.locator(`${rows}.online`).count(), 0);
    for (const t of newTerminals) assert.equal(await row(t.mac).count(), 0);

    const config = path.join(root, 'simulator/e2e-terminals.json');
    writeFileSync(config, JSON.stringify({ terminals: [...newTerminals, ...known] }, null, 2));
    sim = spawn('ip', ['netns', 'exec', ns, path.join(build, 'zvtermsim'), '--config', config,
      '--key', path.join(root, 'simulator/terminal.key')], { stdio: ['ignore', 'pipe', 'pipe'] });
    sim.stdout.on('data', (c) => { simOut += c; });
    sim.stderr.on('data', (c) => { simOut += c; });
    await eventually(() => /^ready$/m.test(simOut) || sim.exitCode !== null, true, 10000);
    assert.match(simOut, /^ready$/m, 'the simulator is bound');

    // The next minute broadcast reaches them; the rows follow without a reload.
    const all = [...newTerminals, ...known];
    const onlineMacs = () => page.locator(`${rows}.online`).evaluateAll((els) =>
      els.map((e) => e.getAttribute('tlgid')).sort());
    await eventually(onlineMacs, all.map((t) => t.mac).sort(), 90000);
    for (const t of all) {
      const text = await row(t.mac).textContent();
      assert.ok(text.includes(t.host) && text.includes(t.address), `${t.mac} shows ${text}`);
    }
    await page.screenshot({ path: screenshotPath('terminals-online') });

    // A new terminal's directory holds what it announced, from the address it came from.
    const dir = terminalDir(newTerminals[0].mac);
    assert.equal(readFileSync(path.join(dir, 'ip'), 'utf8').trim(), newTerminals[0].address);
    assert.equal(readFileSync(path.join(dir, 'host'), 'utf8').trim(), newTerminals[0].host);
    assert.equal(readFileSync(path.join(dir, 'version'), 'utf8').trim(), '6.2.63');
    // A known terminal's stored host and address were overwritten by its answer.
    assert.equal(readFileSync(path.join(terminalDir(known[0].mac), 'ip'), 'utf8').trim(), known[0].address);
  });
});
