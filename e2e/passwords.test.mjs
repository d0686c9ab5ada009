// Remote-control passwords in the browser: the storage tool (tool 1) switches the
// stored passwords to a master password typed twice into password inputs; the key check
// file is written and the per-user setting follows; a refused pair (two different
// passwords) changes nothing. zvctl then checks the master password against the file.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBox, demoConsoleHooks, eventually, screenshotPath, skip,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');

describe('remote-control passwords', { skip, timeout: 120000 }, () => {
  let root;
  let env;
  let page;
  const keyFile = () => path.join(root, 'ZelvarData/Keys/zvrc_key.zvc');
  // zvctl with the password on standard input, never on its command line.
  const zvctl = (input, ...args) => {
    try {
      return { code: 0, out: execFileSync(path.join(build, 'zvctl'), args,
        { env: { ...process.env, ...env }, input }).toString() };
    } catch (err) {
      return { code: err.status, out: String(err.stdout) };
    }
  };

  demoConsoleHooks(build, 'passwords', { started: (made) => ({ root, env, page } = made) });

  test('the storage tool sets a master password typed twice', async () => {
    await page.locator('#tools').click();
    await page.locator('#saveZVRCSettings').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#ZVMaster').getAttribute('type'), 'password');

    await page.locator('#ZVRC_saveencrypted').click();
    await page.locator('#ZVMaster').fill('first-secret');
    await page.locator('#ZVMaster2').fill('other-secret');
    await page.locator('#saveZVRCSettings').click();
    await answerBox(page, 'IDOK');
    assert.equal(existsSync(keyFile()), false, 'two different passwords store nothing');

    await page.locator('#ZVMaster2').fill('first-secret');
    await page.locator('#saveZVRCSettings').click();
    await eventually(() => existsSync(keyFile()), true);
    assert.equal(statSync(keyFile()).size, 48);
    assert.equal(statSync(keyFile()).mode & 0o077, 0, 'only its owner reads the key check file');
    // The check file is written first, the setting after it.
    await eventually(() => /ZVRC_saveType = dword:1/.test(readFileSync(env.ZELVAR_HKCU, 'utf8')), true);
    await page.screenshot({ path: screenshotPath('passwords-storage') });
    // The page was built again: the typed passwords are gone from it.
    await eventually(() => page.locator('#ZVMaster').inputValue(), '');

    assert.equal(zvctl('first-secret\n', 'password', 'master', '--verify').code, 0);
    assert.notEqual(zvctl('wrong\n', 'password', 'master', '--verify').code, 0);
  });
});
