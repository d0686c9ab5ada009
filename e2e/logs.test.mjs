// Live logs in the open page: the console on a demo installation, lines written into its
// log pipe with `zvctl pipe send` as a boot service writes them. A TFTP line naming a
// terminal fills the terminal's log (bracket rewritten to "TFTP") and the TFTP service
// page's log while the page is open; the wheel and the end button scroll the view; the
// time stamps follow "server time"; the save button writes the UTF-16 file through the
// console's file chooser; clear empties the log; zvctl log save writes a service log.
// Each zvctl call is one connection of a "service" sending one record, which ends with
// "Connection closed." in that service's log.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBox, demoConsoleHooks, eventually, screenshotPath, skip,
} from './harness.mjs';

const tree = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.ZV_BUILD || path.join(tree, 'build/default');

// The lines of a saved log: UTF-16LE after FF FE, CR LF between lines.
function savedLines(file) {
  const bytes = readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 2)], [0xff, 0xfe], 'the file starts with FF FE');
  const text = bytes.subarray(2).toString('utf16le');
  assert.ok(text.endsWith('\r\n'));
  return text.slice(0, -2).split('\r\n');
}

describe('live logs in the page', { skip, timeout: 120000 }, () => {
  let root;
  let env;
  let page;
  let mac;
  const rows = '#terminals_widget > zv-option';
  const zvctl = (...args) => execFileSync(path.join(build, 'zvctl'), args,
    { env: { ...process.env, ...env } }).toString();
  // Each line is a record of its own, as the boot services send them: a record's bracket
  // names the terminal for the whole record.
  function sendLines(source, lines) {
    for (const line of lines) zvctl('pipe', 'send', source, line);
  }
  const logText = (id) => page.locator('#' + id).evaluate((e) => e.textContent);
  // Every zvctl call is a connection of its own, which ends with "Connection closed."
  // in the service's log.
  const closed = (line) => line.endsWith('Connection closed.');
  const lastLine = async (id) =>
    (await logText(id)).split('\n').filter((l) => l && !closed(l)).pop() || '';

  demoConsoleHooks(build, 'logs', { started: async (made) => {
    ({ root, env, page } = made);
    mac = await page.locator(rows).nth(1).getAttribute('tlgid');
    await page.locator(`${rows}[tlgid="${mac}"]`).click();
    await eventually(() => page.locator('#main_tabs').getAttribute('tlgid'), mac);
    await page.locator('#main_tabs > .strip > [panel="panel-logs"]').click();
    await page.locator('#terminal_log').waitFor({ state: 'visible' });
  } });

  test('a terminal log fills, scrolls, follows server time, saves and clears', async () => {
    const lines = Array.from({ length: 120 }, (_, i) => `[${mac}] RRQ kernel part ${i}`);
    sendLines('tftp', lines);
    // The view shows the last line with "TFTP" in the bracket and its time stamp.
    await eventually(() => lastLine('terminal_log')
      .then((l) => /^\[\d\d-\d\d-\d\d-\d{3}\] \[TFTP\] RRQ kernel part 119$/.test(l)), true);
    const shown = (await logText('terminal_log')).split('\n');
    assert.ok(shown.length > 5 && shown.length < 120, `only the rows in view are drawn (${shown.length})`);
    await page.screenshot({ path: screenshotPath('logs-terminal') });

    // The wheel away from the user goes a page up; the end button back to the last line.
    await page.locator('#terminal_log').hover();
    await page.mouse.wheel(0, -200);
    await eventually(() => lastLine('terminal_log').then((l) => l.endsWith('part 119')), false);
    assert.match(await lastLine('terminal_log'), /part \d+$/);
    await page.locator('#terminals_logEnd').click();
    await eventually(() => lastLine('terminal_log').then((l) => l.endsWith('part 119')), true);

    // Without server time the lines are drawn bare.
    await page.locator('#serverTime').click();
    await eventually(() => lastLine('terminal_log'), '[TFTP] RRQ kernel part 119');

    // Saved through the chooser: no capture runs, so the question comes first (No goes
    // on); a name without an extension gets ".txt"; the time stamps are always written.
    await page.locator('#terminals_logSave').click();
    assert.match(await answerBox(page, 'IDNO'), /Отменить сохранение\?/);
    const chooser = page.locator('.zv-dialog').last();
    const field = chooser.locator('#fileChooser_path');
    await field.waitFor({ state: 'visible' });
    assert.match(await field.inputValue(), /\/Logs\/Zelvar_[0-9A-F.]{17}_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.txt$/);
    const chosen = path.join(root, 'terminal-log');
    await field.fill(chosen);
    await chooser.locator('#fileChooser_ok').click();
    assert.match(await answerBox(page, 'IDOK'), /^Отправьте этот лог целиком на почту /);
    const saved = savedLines(chosen + '.txt');
    assert.equal(saved.length, 120);
    assert.match(saved[119], /^\d\d-\d\d-\d\d-\d{3}\| \[TFTP\] RRQ kernel part 119$/);

    await page.locator('#terminals_logClear').click();
    await eventually(() => logText('terminal_log').then((t) => t.trim()), '');
    await page.locator('#serverTime').click();
  });

  test('the TFTP service page shows its log live; zvctl saves it', async () => {
    await page.locator('#tools').click();
    await page.locator('#utility_widget #tftpservice').click();
    await page.locator('#service_log').waitFor({ state: 'visible' });
    // The service's own log kept every line as it came, bracket and all.
    await eventually(() => lastLine('service_log').then((l) => l.endsWith(`[${mac}] RRQ kernel part 119`)), true);
    sendLines('tftp', ['a line that arrives while the page is open']);
    await eventually(() => lastLine('service_log').then((l) => l.endsWith('] a line that arrives while the page is open')), true);
    // What a person sees: the log and its end button inside the window, the newest line
    // drawn inside the log's box.
    const viewport = page.viewportSize();
    for (const id of ['#service_log', '#service_logEnd']) {
      const box = await page.locator(id).boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height,
        `${id} at ${JSON.stringify(box)} outside the window of ${viewport.height} px`);
    }
    const fits = await page.locator('#service_log').evaluate((e) => e.scrollHeight <= e.clientHeight + 1);
    assert.ok(fits, 'the log draws only the rows it shows');
    await page.screenshot({ path: screenshotPath('logs-service') });

    const file = path.join(root, 'tftp-by-zvctl');
    const answer = JSON.parse(zvctl('log', 'save', 'tftp', file));
    assert.equal(answer.ok, true);
    assert.equal(answer.file, file + '.txt');
    const saved = savedLines(file + '.txt').filter((l) => !closed(l));
    assert.equal(saved.length, 121);
    assert.match(saved[0], /^\d\d-\d\d-\d\d-\d{3}\| \[[0-9A-F:]{17}\] RRQ kernel part 0$/);

    await page.locator('#service_logClear').click();
    await eventually(() => logText('service_log').then((t) => t.trim()), '');
    // Leaving the page while lines arrive is no fault of the console.
    await page.locator('#utility_widget #zvrc').click();
    await page.locator('#saveZVRCSettings').waitFor({ state: 'visible' });
    sendLines('tftp', ['a line that arrives after the page was left']);
    await page.waitForTimeout(200);
    await page.locator('#terminals').click();
    await page.locator('#terminals_widget').waitFor({ state: 'visible' });
    const diagnostics = readFileSync(path.join(root, 'ZelvarData/Logs/zvc.log'), 'latin1');
    assert.ok(!/logWindow\.cpp.*INTERNAL ERROR/.test(diagnostics), 'no internal error of the log view');
  });
});
