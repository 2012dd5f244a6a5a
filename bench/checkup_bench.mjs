// The checkup's "Apply my copyright to all N" with a large catalog, in the real window: how
// long the click handler holds the page (the event, the action up to sending its command,
// React's update of the button), the next painted frame, the time until the result toast
// (the backend's batch edit and the store's update), the longest time without a frame, then
// the same for the toast's Undo until the photos hold their old values again. Prints figures;
// asserts nothing.
//
// Run it through the wrapper, which builds nothing: it generates the catalog with
// build/bench/catalog_bench --keep-home --no-copyright (every photo lacks a copyright and a
// default copyright is set), starts Xvfb and WebKitWebDriver, then this script:
//
//   ui: npm run build;  cmake -S . -B build -G Ninja && ninja -C build   (GTK on)
//   bench/checkup_bench [photos=100000]        (APP=path/to/brackenfold times another build)
//
// The click goes through the button's own click(); click() returns when the handler and the
// update React renders for a click have run, so the time around it is the handler's.
import { Session, waitFor, wd } from "../tests/e2e/support.mjs";

const PHOTOS = Number(process.env.CHECKUP_BENCH_PHOTOS || 100000);
const LABEL = `Apply my copyright to all ${PHOTOS}`;

const OPEN_CHECKUP = `
  const nav = document.querySelector('.nav-rail [aria-label="Checkup"]');
  if (!nav) return false;
  nav.click();
  return true;`;

const FIND_BUTTON = `
  return [...document.querySelectorAll(".checkup-fix")].some((b) => b.textContent === arguments[0]);`;

// The timed click. The bridge hands each reply's text to JSON.parse, wrapped here to note when
// the batch edit's counts and then the reloaded catalog reach the page. The next frame is only
// noted, not waited for: while a synchronous command holds the application's main loop, no
// frame is presented and no WebDriver request is answered.
const CLICK = `
  const button = [...document.querySelectorAll(".checkup-fix")].find((b) => b.textContent === arguments[0]);
  const B = (window.__checkupBench = { start: performance.now() });
  const since = () => performance.now() - B.start;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text === "string") {
      if (B.edited !== undefined && B.undoStart !== undefined && text.startsWith('{"updated"')) B.undone = since();
      if (B.edited === undefined && text.startsWith('{"updated"')) B.edited = since();
      else if (B.edited !== undefined && B.reloaded === undefined && text.startsWith('{"folders"')) B.reloaded = since();
    }
    return parse(text, reviver);
  };
  // the longest time between two frames from the click on
  B.gap = 0;
  let last = performance.now();
  const watch = (t) => {
    if (t - last > B.gap) {
      B.gap = t - last;
      B.gapAt = last - B.start;
    }
    last = t;
    if (!B.stopWatch) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  button.click();
  B.handler = since();
  requestAnimationFrame(() => {
    B.frame = since();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => (B.painted = since());
    ch.port2.postMessage(0);
  });
  return { handler: B.handler, label: button.textContent };`;

const TOAST = `
  const t = document.querySelector(".toast.visible .toast-message");
  if (!t || !t.textContent.startsWith("Applied default copyright")) return null;
  const B = window.__checkupBench;
  return { text: t.textContent, at: performance.now() - B.start, edited: B.edited, reloaded: B.reloaded,
           frame: B.frame, painted: B.painted, gap: B.gap };`;

// The Undo, timed from its click until the fix is offered again (every photo lacks its
// copyright again), with the longest time without a frame meanwhile.
const UNDO = `
  const B = window.__checkupBench;
  B.gap = 0;
  B.gapAt = 0;
  B.undoStart = performance.now();
  document.querySelector(".toast.visible .toast-undo").click();
  return true;`;
const UNDONE = `
  const B = window.__checkupBench;
  if (![...document.querySelectorAll(".checkup-fix")].some((b) => b.textContent === arguments[0])) return null;
  if (document.querySelector(".batch-pill")) return null;
  B.stopWatch = true;
  const unsaved = document.querySelector(".save-pill span:nth-child(2)");
  return { at: performance.now() - B.undoStart, gap: B.gap, gapAt: B.gapAt - (B.undoStart - B.start),
           reply: B.undone - (B.undoStart - B.start), unsaved: unsaved ? unsaved.textContent : "none unsaved" };`;

const ms = (v) => (v === null || v === undefined ? "n/a" : `${v.toFixed(1)} ms`);

const session = await Session.start();
try {
  await wd("POST", `/session/${session.id}/timeouts`, { script: 600000 });
  await waitFor("the library", () => session.execute("return document.querySelectorAll('.photo-tile').length > 0"), 180000, 250);
  await waitFor("the checkup view", () => session.execute(OPEN_CHECKUP), 30000);
  await waitFor(`the button "${LABEL}"`, () => session.execute(FIND_BUTTON, [LABEL]), 120000, 250);
  // The click holds the page for as long as its handler runs (minutes before the id lookups
  // went through a map); the driver answers once it returns.
  const r = await wd("POST", `/session/${session.id}/execute/sync`, { script: CLICK, args: [LABEL] }, 290000);
  console.log(`checkup bench: ${PHOTOS} photos, "${LABEL}"`);
  console.log(`  click handler ${ms(r.handler)}  (button then reads "${r.label}")`);
  const toast = await waitFor("the result toast", () => session.execute(TOAST), 900000, 1000);
  console.log(`  next frame    ${ms(toast.frame)}   painted ${ms(toast.painted)}   (from the click)`);
  console.log(`  batch edit reply ${ms(toast.edited)}   catalog reply ${ms(toast.reloaded)}   (from the click)`);
  console.log(`  result toast  ${ms(toast.at)}  "${toast.text}"`);
  console.log(`  longest time without a frame ${ms(toast.gap)}, from ${ms(toast.gapAt)} after the click`);
  await session.execute(UNDO);
  const undone = await waitFor("the undone fix", () => session.execute(UNDONE, [LABEL]), 900000, 250);
  console.log(`  undo          ${ms(undone.at)}  reply ${ms(undone.reply)}  then ${undone.unsaved}`);
  console.log(`  undo's longest time without a frame ${ms(undone.gap)}, from ${ms(undone.gapAt)} after its click`);
} finally {
  await session.end();
}
