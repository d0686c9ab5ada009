// Live log views and their scroll bars. The console draws a log itself: it sends the
// text of exactly the rows the view shows, so the client only tells it how many whole
// rows fit (`viewRows`, again whenever the view is resized) and which way the wheel
// turned over it (`wheel`). A `widget` of type "vscrollbar" is a scroll bar whose
// `range`, `page` and `position` attributes count lines; the client draws its thumb
// and sends `scroll` with the position in lines when the user moves it.

import { send } from './wire.js';

const FALLBACK_LINE = 16;

// The whole rows of `lineHeight` pixels in a box `height` pixels high.
export function wholeRows(height, lineHeight) {
  if (!(lineHeight > 0) || !(height > 0)) return 0;
  return Math.floor(height / lineHeight + 1e-6);
}

// Pixels per line of a scroll bar `height` pixels high that shows `page` lines.
export function barScale(height, page) {
  return height > 0 && page > 0 ? height / page : FALLBACK_LINE;
}

function lineHeightOf(el) {
  const style = getComputedStyle(el);
  const h = parseFloat(style.lineHeight);
  if (h > 0) return h;
  return (parseFloat(style.fontSize) || 12) * 1.2;
}

function innerHeight(el) {
  const style = getComputedStyle(el);
  return el.clientHeight - (parseFloat(style.paddingTop) || 0) - (parseFloat(style.paddingBottom) || 0);
}

const observer = typeof ResizeObserver === 'function'
  ? new ResizeObserver((entries) => { for (const e of entries) reportRows(e.target); })
  : null;

function reportRows(el) {
  if (!el.isConnected || !el.zvUid || !el.zvLogView) return;
  const rows = wholeRows(innerHeight(el), lineHeightOf(el));
  if (rows === el.zvLogView.rows) return;
  el.zvLogView.rows = rows;
  send({ t: 'viewRows', w: el.zvLogView.w, u: el.zvUid, rows });
}

function startLogView(view, el) {
  el.zvLogView = { w: view.w, rows: -1 };
  el.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (e.deltaY !== 0) send({ t: 'wheel', w: view.w, u: el.zvUid, delta: e.deltaY > 0 ? 1 : -1 });
  }, { passive: false });
  if (observer) observer.observe(el);
  reportRows(el);
}

function startScrollBar(el) {
  const spacer = document.createElement('div');
  spacer.setAttribute('data-zv-spacer', '');
  el.appendChild(spacer);
  el.zvScrollBar = { spacer, setTop: -1 };
}

function layoutScrollBar(el) {
  const bar = el.zvScrollBar;
  if (!bar.spacer.isConnected) el.appendChild(bar.spacer);
  const range = Math.max(0, parseInt(el.getAttribute('range') || '0', 10) || 0);
  const page = Math.max(0, parseInt(el.getAttribute('page') || '0', 10) || 0);
  const position = Math.max(0, parseInt(el.getAttribute('position') || '0', 10) || 0);
  const scale = barScale(el.clientHeight, page);
  bar.scale = scale;
  // The position of the last screenful is range - page: the bar ends there.
  bar.spacer.style.height = `${Math.round(Math.max(range, page) * scale)}px`;
  const top = Math.round(position * scale);
  if (Math.abs(el.scrollTop - top) >= 1) {
    bar.setTop = top;
    el.scrollTop = top;
  }
}

// A scroll of a scroll bar: the position in lines, or null when the console set it.
export function scrollBarPosition(el) {
  const bar = el.zvScrollBar;
  if (!bar) return undefined;
  const top = Math.round(el.scrollTop);
  if (bar.setTop >= 0 && Math.abs(top - bar.setTop) <= 1) {
    bar.setTop = -1;
    return null;
  }
  bar.setTop = -1;
  return Math.round(top / (bar.scale || FALLBACK_LINE));
}

// After every change of a window: new log views start reporting, scroll bars follow
// their attributes.
export function updateLogViews(view) {
  for (const el of view.root.querySelectorAll('[type="logview"]')) {
    if (el.zvUid && !el.zvLogView) startLogView(view, el);
  }
  for (const el of view.root.querySelectorAll('widget[type="vscrollbar"]')) {
    if (!el.zvUid) continue;
    if (!el.zvScrollBar) startScrollBar(el);
    layoutScrollBar(el);
  }
}
