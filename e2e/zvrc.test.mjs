// A remote-control session from the browser: the demo installation's viewer Bin/zvrc
// is the stand-in zvrcsim, which rejects the first password and accepts the digest of
// "secret". "Удаленное управление" in a terminal's menu asks for the password in the
// remote-control password dialog; the rejection is confirmed and the password asked
// again; after the wait the viewer starts again and accepts; the digest is stored
// under the master password, which the master password dialog asks for; zvctl finds
// the stored password usable; the viewer's line is in the terminal's log.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBox, eventually, screenshotPath, skip, startBrowser, startDemoConsole,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');

describe('a remote-control session', { skip, timeout: 120000 }, () => {
  let root;
  let env;
  let zv;
  let browser;
  let page;
  const events = () => (existsSync(path.join(root, 'zvrc-events.txt'))
    ? readFileSync(path.join(root, 'zvrc-events.txt'), 'utf8') : '');
  // The dialog that holds the password input (a box may quote the dialog's title).
  const dialog = (input) => page.locator(`.zv-dialog:has(#${input})`).last();

  before(async () => {
    browser = await startBrowser();
    ({ root, env, zv, page } = await startDemoConsole(browser, build, 'zvrc', {
      prepare: (r) => {
        // Stored passwords are kept under a master password set beforehand; the console
        // starts without it and asks for it when it first stores one.
        execFileSync(path.join(build, 'zvctl'), ['password', 'master', '--set'], {
          env: { ...process.env, ZELVAR_HKLM: path.join(r, 'registry/hklm.conf'),
            ZELVAR_HKCU: path.join(r, 'registry/hkcu.conf') },
          input: 'master-1\nmaster-1\n',
        });
        writeFileSync(path.join(r, 'zvrc-password.txt'), 'secret\n');
        const viewer = path.join(r, 'Zelvar/Bin/zvrc');
        writeFileSync(viewer, `#!/bin/sh\nexec "${path.join(build, 'zvrcsim')}" --events "${
          path.join(r, 'zvrc-events.txt')}" --password-file "${path.join(r, 'zvrc-password.txt')
        }" --reject 1 --say "viewer connected" "$@"\n`);
        chmodSync(viewer, 0o755);
      },
    }));
  });

  after(async () => {
    if (browser) await browser.close();
    if (zv) await zv.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function typePassword(input, password, timeout = 10000, store = false) {
    const d = dialog(input);
    await d.waitFor({ state: 'visible', timeout });
    assert.equal(await d.locator('#' + input).getAttribute('type'), 'password');
    await d.locator('#' + input).fill(password);
    if (store && (await d.locator('#check_tostore[data-checked]').count()) === 0) {
      await d.locator('#check_tostore').click();
    }
    await d.locator('#password_ok').click();
    await d.waitFor({ state: 'detached' });
  }

  test('rejected once, asked again, accepted and stored', async () => {
    const terminals = JSON.parse(execFileSync(path.join(build, 'zvctl'), ['terminals'],
      { env: { ...process.env, ...env } })).terminals;
    const mac = terminals.find((t) => !t.pseudo && !t.hidden && t.ip).mac;
    const row = page.locator(`#terminals_widget > zv-option[tlgid="${mac}"]`);
    await row.click();
    await row.click({ button: 'right' });
    await page.locator('#list_context[data-popup] #terminal_zvrc').click();

    await typePassword('ZVRCPassword', 'wrong');
    await answerBox(page, 'IDOK');  // the rejection: ask again
    await typePassword('ZVRCPassword', 'secret', 10000, true);  // "Сохранить на диск"
    // After the wait that follows a rejection (11 s) the viewer starts again and
    // accepts; the password is kept under the master password, asked for once.
    await typePassword('ZVMaster', 'master-1', 30000);
    await eventually(() => /accepted/.test(events()), true, 30000);
    assert.doesNotMatch(events(), /[0-9a-f]{32}/, 'no digest in what the viewer recorded');

    const check = execFileSync(path.join(build, 'zvctl'), ['password', 'check', mac],
      { env: { ...process.env, ...env }, input: 'master-1\n' }).toString();
    assert.match(check, /"ok": ?true/);
    assert.doesNotMatch(check, /[0-9a-f]{32}/);

    await page.locator('#main_tabs > .strip > [panel="panel-logs"]').click();
    await eventually(() => page.locator('#terminal_log').textContent()
      .then((t) => t.includes('viewer connected')), true);
    await page.screenshot({ path: screenshotPath('zvrc-session') });
  });
});
