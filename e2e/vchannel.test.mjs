// The console inside a remote session opened from a terminal: the session's virtual
// channel is a socket served by `zvtermsim --vchannel` (ZELVAR_VCHANNEL names it). When
// the console starts it asks the terminal who it is: the settings of the terminal's
// setup wizard are offered for import (OK writes them into the terminal's config.zvc),
// the caption names the terminal and its version, and the terminal's log arrives in its
// log panel with "[ZVVCL] " in front.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBox, eventually, screenshotPath, skip, startBrowser, startDemoConsole,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');
const mac = '00:1A:2B:00:E3:01';

describe('the remote session\'s virtual channel', { skip, timeout: 120000 }, () => {
  let root;
  let zv;
  let browser;
  let page;
  let sim;
  let simOut = '';

  before(async () => {
    browser = await startBrowser();
    const channel = '@zv-e2e-vchannel-' + process.pid;
    ({ root, zv, page } = await startDemoConsole(browser, build, 'vchannel', {
      prepare: async (r) => {
        writeFileSync(path.join(r, 'simulator/vchannel-log.txt'), 'boot from the session\n');
        const config = path.join(r, 'simulator/vchannel.json');
        writeFileSync(config, JSON.stringify({ terminals: [{
          mac, address: '10.78.1.1', version: '6.2.63', host: 'session-1', platform: 1,
          wizardSettings: 'keyboard_layout=ru\r\n', logScript: 'vchannel-log.txt',
        }] }));
        sim = spawn(path.join(build, 'zvtermsim'), ['--config', config, '--key',
          path.join(r, 'simulator/terminal.key'), '--vchannel', channel],
        { stdio: ['ignore', 'pipe', 'pipe'] });
        sim.stdout.on('data', (c) => { simOut += c; });
        sim.stderr.on('data', (c) => { simOut += c; });
        await eventually(() => /^ready$/m.test(simOut) || sim.exitCode !== null, true, 10000);
        assert.match(simOut, /^ready$/m, 'the channel is served');
      },
      env: { ZELVAR_VCHANNEL: channel },
      waitForList: false,
    }));
  });

  after(async () => {
    if (sim && sim.exitCode === null) sim.kill('SIGKILL');
    if (browser) await browser.close();
    if (zv) await zv.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('the settings are imported, the caption names the terminal, its log arrives', async () => {
    const question = await answerBox(page, 'IDOK');
    assert.match(question, new RegExp(`^Вы загрузили терминал с маком ${mac} после работы мастера`));
    assert.match(question, /keyboard_layout=ru/);
    const dir = path.join(root, 'ZelvarData/Terminals', mac.replaceAll(':', '.'));
    const config = readFileSync(path.join(dir, 'config.zvc'));
    assert.deepEqual([...config.subarray(0, 2)], [0xff, 0xfe]);
    assert.match(config.subarray(2).toString('utf16le'), /keyboard_layout=ru\r\n/);

    await eventually(() => page.locator('#ver_caption').textContent(),
      `Zelvar v.6.2.63 on ${mac.replaceAll(':', '.')}`);
    await page.locator(`#terminals_widget > zv-option[tlgid="${mac}"]`).click();
    await page.locator('#main_tabs > .strip > [panel="panel-logs"]').click();
    await eventually(() => page.locator('#terminal_log').textContent()
      .then((t) => t.includes('[ZVVCL] boot from the session')), true);
    await page.screenshot({ path: screenshotPath('vchannel') });
  });
});
