// The video settings panel on a demo installation (zvdemo) in headless Chromium: a
// resolution chosen with the mouse and saved changes exactly the "video" line of the
// terminal's config.zvc, and the modes a simulated terminal (zvtermsim on 127.0.0.1,
// TCP 514: root only) reports fill the panel's lists.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  demoConsoleHooks, eventually, freePort, screenshotPath, skip,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');
const asRoot = process.getuid && process.getuid() === 0;

const fileText = (bytes) => {
  assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfe], 'the file starts with FF FE');
  return bytes.subarray(2).toString('utf16le');
};

describe('video settings panel on the demo installation', { skip, timeout: 90000 }, () => {
  // A demo terminal with a configuration of its own ("video=1280x1024@60"), made a PC
  // of the bundled version whose recorded address is the simulator's.
  const mac = '00:1A:2B:10:00:01';
  const reported = '2560x1440@60*\n1366x768@60\n1366x768@75\n';
  let root;
  let page;
  let sim;
  let simOut = '';
  const terminalDir = () => path.join(root, 'ZelvarData/Terminals', mac.replaceAll(':', '.'));
  const config = () => readFileSync(path.join(terminalDir(), 'config.zvc'));
  const optionValues = (id) => page.locator(`#${id} > zv-option`)
    .evaluateAll((os) => os.map((o) => o.getAttribute('value')));

  async function startSimulator(r) {
    const dir = path.join(r, 'simulator');
    writeFileSync(path.join(dir, 'video-modes.txt'), reported);
    const file = path.join(dir, 'video.json');
    // Only the command port is the real one; the others are free ports nobody asks.
    writeFileSync(file, JSON.stringify({
      wolPorts: [], discoveryPort: await freePort(), logPort: await freePort(),
      terminals: [{ mac, address: '127.0.0.1', version: '6.2.63', hello: 'silent',
        videomodes: 'video-modes.txt' }],
    }));
    sim = spawn(path.join(build, 'zvtermsim'), ['--config', file], { stdio: ['ignore', 'pipe', 'pipe'] });
    sim.stdout.on('data', (c) => { simOut += c; });
    sim.stderr.on('data', (c) => { simOut += c; });
    await eventually(() => /^ready$/m.test(simOut) || sim.exitCode !== null, true, 10000);
    assert.match(simOut, /^ready$/m, 'the simulated terminal answers');
  }

  demoConsoleHooks(build, 'video', {
    prepare: async (r) => {
      const dir = path.join(r, 'ZelvarData/Terminals', mac.replaceAll(':', '.'));
      writeFileSync(path.join(dir, 'version'), '6.2.63');
      writeFileSync(path.join(dir, 'platform'), 'x86');
      writeFileSync(path.join(dir, 'ip'), '127.0.0.1');
      if (asRoot) await startSimulator(r);
    },
    started: async (made) => {
      ({ root, page } = made);
      await page.locator(`#terminals_widget > zv-option[tlgid="${mac}"]`).click();
      await eventually(() => page.locator('#main_tabs').getAttribute('tlgid'), mac);
      await page.locator('#main_tabs > .strip > [panel="panel-video"]').click();
      await page.locator('#vp_resolution').waitFor({ state: 'visible' });
    },
    stop: () => {
      if (sim && sim.exitCode === null) sim.kill('SIGKILL');
    },
  });

  test('a resolution chosen and saved changes the "video" line alone', async () => {
    const before = fileText(config());
    assert.match(before, /\r\nvideo=1280x1024@60\r\n|^video=1280x1024@60\r\n/);
    assert.equal(await page.locator('#save_video').isDisabled(), true);
    await page.locator('#vp_resolution').click();
    const list = page.locator('.zv-dropdown');
    await list.waitFor({ state: 'visible' });
    await list.locator('zv-option[value="1920x1080"]').click();
    await list.waitFor({ state: 'detached' });
    // The result area shows what a save writes; the rate of 60 Hz is still offered.
    await eventually(() => page.locator('#video_result').textContent(), '1920x1080@60');
    assert.equal(await page.locator('#save_video').isDisabled(), false);
    await page.screenshot({ path: screenshotPath('video-panel') });
    await page.locator('#save_video').click();
    const after = before.replace('video=1280x1024@60', 'video=1920x1080@60');
    await eventually(() => fileText(config()), after);
    await eventually(() => page.locator('#save_video').isDisabled(), true);
    assert.equal(await page.locator('#vp_resolution > zv-option[data-zv-face]').getAttribute('value'),
      '1920x1080');
  });

  test('the modes the terminal reports fill the lists', { skip: !asRoot && 'TCP port 514 needs root' },
    async () => {
      const modes = ['auto', '2560x1440', '1366x768'];
      assert.notDeepEqual(await optionValues('vp_resolution'), modes, 'the usual list first');
      await page.locator('#VS_AskTerminal').click();
      // The first monitor keeps the resolution saved before, which the terminal did not
      // report, at the head of its list.
      await eventually(() => optionValues('vp_resolution'), ['1920x1080', ...modes]);
      await eventually(() => optionValues('vp_m2_resolution'), modes);
      assert.equal(await page.locator('#save_video').isDisabled(), false);
      assert.equal(await page.locator('body.messagebox').count(), 0, 'no box: the terminal answered');
    });
});
