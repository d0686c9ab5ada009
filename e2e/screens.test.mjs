// The screens panels on a demo installation (zvdemo) in headless Chromium: library
// connections dragged with the mouse onto a terminal's screens and between positions,
// the hidden-screen limit, and the second monitor switched off. Every save is checked
// in the bytes of config.zvc.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBox as answerBoxOf, demoConsoleHooks, eventually, screenshotPath, skip,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');

const fileText = (bytes) => {
  assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfe], 'the file starts with FF FE');
  return bytes.subarray(2).toString('utf16le');
};

// The screens of a configuration text: for each "first"/"next"/"M2_next" section the
// names of its connection lines, "M2:" before the second monitor's.
function screensOf(text) {
  const screens = [];
  for (const line of text.split('\r\n')) {
    const layout = /^(first|next|M2_next) screen/.exec(line);
    if (layout) {
      if (layout[1] === 'first' && screens.length === 1 && screens[0].names.length === 0) continue;
      screens.push({ second: layout[1] === 'M2_next', hidden: / hidden$/.test(line), names: [] });
      continue;
    }
    const connection = /^connection ?(.*)$/.exec(line);
    if (!connection) continue;
    if (screens.length === 0) screens.push({ second: false, hidden: false, names: [] });
    screens[screens.length - 1].names.push(connection[1]);
  }
  return screens;
}

describe('screens panels on the demo installation', { skip, timeout: 150000 }, () => {
  let root;
  let page;
  const rows = '#terminals_widget > zv-option';
  const shot = (name) => page.screenshot({ path: screenshotPath(name) });
  const configOf = (mac) =>
    fileText(readFileSync(path.join(root, 'ZelvarData/Terminals', mac.replaceAll(':', '.'), 'config.zvc')));
  const answerBox = (id) => answerBoxOf(page, id);
  const panel1 = '#panel-workplace1';
  const panel2 = '#panel-workplace2';

  async function selectTerminal(mac) {
    await page.locator(`${rows}[tlgid="${mac}"]`).click();
    await eventually(() => page.locator('#main_tabs').getAttribute('tlgid'), mac);
  }
  async function openTab(panel) {
    await page.locator(`#main_tabs > .strip > [panel="${panel}"]`).click();
    await page.locator('#' + panel).waitFor({ state: 'visible' });
  }
  const namesOn = (screen) =>
    page.locator(`${panel1} #connections_list${screen} > li`).evaluateAll((els) => els.map((e) => e.getAttribute('file')));

  demoConsoleHooks(build, 'screens', { closeAfterEach: true, started: (made) => ({ root, page } = made) });

  test('a library connection dragged onto an empty screen is saved as its one connection', async () => {
    const mac = '00:1A:2B:10:00:07';
    const before = configOf(mac);
    assert.deepEqual(screensOf(before), [{ second: false, hidden: false, names: [''] }]);
    await selectTerminal(mac);
    await openTab('panel-workplace1');
    assert.equal(await page.locator(`${panel1} #connections_list1 > li`).count(), 0);
    await page.locator(`${panel1} #connections > li[file="rdp-farm"]`).dragTo(page.locator(`${panel1} #connections_list1`));
    await eventually(() => namesOn(1), ['rdp-farm']);
    await eventually(() => page.locator(`${panel1} #save_screens_config`).isDisabled(), false);
    // Nothing is written before the save.
    assert.equal(configOf(mac), before);
    await page.locator(`${panel1} #save_screens_config`).click();
    await eventually(() => screensOf(configOf(mac)), [{ second: false, hidden: false, names: ['rdp-farm'] }]);
    // The options and templates are still there.
    const others = (text) => text.split('\r\n').filter((l) => l && !l.startsWith('connection')).map((l) => l.toLowerCase()).sort();
    assert.deepEqual(others(configOf(mac)), others(before));

    // Dropped onto the top half of the first item, a second connection goes before it.
    await page.locator(`${panel1} #connections > li[file="citrix"]`).dragTo(
      page.locator(`${panel1} #connections_list1 > li[file="rdp-farm"]`), { targetPosition: { x: 4, y: 2 } });
    await eventually(() => namesOn(1), ['citrix', 'rdp-farm']);
    await shot('screens-first-monitor');
    await page.locator(`${panel1} #save_screens_config`).click();
    await eventually(() => screensOf(configOf(mac)), [{ second: false, hidden: false, names: ['citrix', 'rdp-farm'] }]);
  });

  test('a screen of two connections cannot be hidden', async () => {
    const mac = '00:1A:2B:10:00:07';
    const saved = configOf(mac);
    await page.locator(`${panel1} #screens > div:first-child > label.caption`).click({ button: 'right' });
    const box = page.locator(`${panel1} #screen_context #screen_hidden1`);
    await box.waitFor({ state: 'visible' });
    await box.click();
    assert.equal(await answerBox('IDOK'), 'Скрытый экран может содержать не более 1 соединения');
    await eventually(() => page.locator(`${panel1} #screens > div.hiddenscreen`).count(), 0);
    await eventually(() => namesOn(1), ['citrix', 'rdp-farm']);
    assert.equal(configOf(mac), saved);
  });

  test('a connection dragged into the trash leaves the screen', async () => {
    const mac = '00:1A:2B:10:00:07';
    await page.locator(`${panel1} #connections_list1 > li[file="citrix"]`).dragTo(page.locator(`${panel1} #trash`));
    await eventually(() => namesOn(1), ['rdp-farm']);
    await page.locator(`${panel1} #save_screens_config`).click();
    await eventually(() => screensOf(configOf(mac)), [{ second: false, hidden: false, names: ['rdp-farm'] }]);
  });

  test('one monitor: the second monitor\'s screens are gone from the file', async () => {
    const mac = '00:1A:2B:10:00:0D';
    assert.ok(/\r\nM2_next screen\r\n/.test(configOf(mac)));
    await selectTerminal(mac);
    await openTab('panel-workplace2');
    await page.locator('#M2_panels').waitFor({ state: 'visible' });
    await eventually(() => page.locator(`${panel2} #M2_connections_list1 > li`).evaluateAll(
      (els) => els.map((e) => e.getAttribute('file'))), ['web-portal']);
    await shot('screens-second-monitor');
    await page.locator('#check_second_monitor').click();
    await page.locator('#apply_type').click();
    await page.locator('#div_M2_noscreens').waitFor({ state: 'visible' });
    await page.locator(`${panel2} #M2_save_screens_config`).click();
    await eventually(() => /M2_next screen/.test(configOf(mac)), false);
    assert.deepEqual(screensOf(configOf(mac)).map((s) => s.names), [['rdp-farm'], ['citrix']]);
  });
});
