// The library grid with a large catalog, in the real window: how long from the get_catalog
// reply arriving in the page to the grid's first painted frame, which rows the grid keeps in
// the DOM, and what one selection toggle costs. Prints figures; asserts nothing.
//
// Run it through the wrapper, which builds nothing: it generates the catalog with
// build/bench/catalog_bench --keep-home, starts Xvfb and WebKitWebDriver, then this script:
//
//   ui: npm run build;  cmake -S . -B build -G Ninja && ninja -C build   (GTK on)
//   bench/grid_bench [photos=100000] [reloads=0]
//
// How it times the page without touching the interface code:
// - the reply: the bridge hands the reply text to JSON.parse, which is wrapped here, so
//   "reply" is the moment the catalog text reaches the page and "parsed" the end of its parse;
// - the grid: a MutationObserver on the root marks the commit that puts the first tile in the
//   DOM, then requestAnimationFrame marks the frame that paints it and a message posted from
//   that callback marks the moment after the paint.
// These hooks go in right after the page answers WebDriver, before the reply arrives (building
// and sending it takes seconds), for the application's start and for each page reload; a
// round whose reply came first is reported as missed.
// - render counts: the test-only tile counter of the Vitest suite (tileRenderProbe) is a
//   module export the production bundle does not expose. Instead, right after a toggle's
//   click (React renders a click's update before click() returns), the committed fiber tree
//   is walked from the root element's React container key, counting the components that
//   rendered in that commit (the rule React's DevTools apply). Those toggles are not timed.
import { Session, waitFor, wd } from "../tests/e2e/support.mjs";

const PHOTOS = Number(process.env.GRID_BENCH_PHOTOS || 100000);
// Page reloads after the start, each one more cold measurement. Off by default: with a full
// grid, a reload (or a second start of the bundle) sometimes ends the application process
// (a libpas "deallocation did fail" panic under send_reply), and the session with it.
const ROUNDS = Number(process.env.GRID_BENCH_ROUNDS || 0);
const TOGGLES = 20;
const OVERSCAN = 4;

// Installed once per page, as early as possible: the reply marks, the first-tile observer and
// the render counter.
const INSTALL = `
  if (window.__gridBench) return false;
  const B = (window.__gridBench = { round: 0, tileType: null });
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text === "string" && text.startsWith('{"folders"') && !B.replied) {
      B.replied = true;
      B.replyChars = text.length;
      performance.mark("r" + B.round + ":reply");
      const value = parse(text, reviver);
      performance.mark("r" + B.round + ":parsed");
      return value;
    }
    return parse(text, reviver);
  };
  B.watch = (root) => {
    B.rootEl = root;
    B.replied = false;
    B.painted = false;
    const observer = new MutationObserver(() => {
      const tile = root.querySelector(".photo-tile");
      if (!tile) return;
      observer.disconnect();
      const r = "r" + B.round;
      performance.mark(r + ":tiles");
      requestAnimationFrame(() => {
        performance.mark(r + ":frame");
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          performance.mark(r + ":painted");
          B.painted = true;
        };
        ch.port2.postMessage(0);
      });
    });
    observer.observe(root, { childList: true, subtree: true });
  };
  // A fiber rendered in the last commit when it is new or did work; a subtree whose child list
  // is the previous one's was skipped whole (the rule React's DevTools apply).
  B.countRenders = () => {
    const key = Object.keys(B.rootEl).find((name) => name.startsWith("__reactContainer$"));
    let renders = 0, tiles = 0;
    const walk = (f) => {
      const prev = f.alternate;
      if ((f.tag === 0 || f.tag === 11 || f.tag === 14 || f.tag === 15) && (!prev || (f.flags & 1) !== 0)) {
        renders++;
        if (f.type === B.tileType) tiles++;
      }
      if (prev && f.child === prev.child) return;
      for (let c = f.child; c; c = c.sibling) walk(c);
    };
    walk(B.rootEl[key].stateNode.current);
    return { renders, tiles };
  };
  B.watch(document.getElementById("root"));
  return true;`;

const READ_ROUND = `
  const r = "r" + arguments[0];
  const at = (name) => performance.getEntriesByName(r + ":" + name, "mark")[0]?.startTime ?? null;
  const tiles = window.__gridBench.rootEl.querySelectorAll(".photo-tile");
  return { start: at("start"), reply: at("reply"), parsed: at("parsed"), tiles: at("tiles"), frame: at("frame"),
           painted: at("painted"), replyChars: window.__gridBench.replyChars, tileCount: tiles.length };`;

// Scrolls the grid to a fraction of its height (null: leave it), waits two frames, and returns
// the rows in the DOM against the rows whose slot (tile plus gap) touches the viewport.
const PROBE_ROWS = `
  const [fraction, photos] = arguments;
  const B = window.__gridBench;
  const scroll = B.rootEl.querySelector(".photo-grid-scroll");
  const inner = scroll.querySelector(".photo-grid-inner");
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const t0 = performance.now();
  if (fraction !== null) scroll.scrollTop = Math.round((scroll.scrollHeight - scroll.clientHeight) * fraction);
  return frame().then(frame).then(() => {
    const settled = performance.now() - t0;
    const innerTop = inner.getBoundingClientRect().top;
    const rows = [...inner.querySelectorAll(".photo-grid-row")]
      .map((el) => ({ index: Number(el.dataset.row), top: el.getBoundingClientRect().top - innerTop,
                      tiles: el.querySelectorAll(".photo-tile").length }))
      .sort((a, b) => a.index - b.index);
    const columns = Math.max(...rows.map((r) => r.tiles));
    const rowHeight = rows.length > 1 ? (rows[1].top - rows[0].top) / (rows[1].index - rows[0].index) : null;
    const rowCount = Math.ceil(photos / columns);
    const top = scroll.scrollTop, height = scroll.clientHeight;
    const first = Math.min(rowCount - 1, Math.floor(top / rowHeight));
    const last = Math.min(rowCount - 1, Math.ceil((top + height) / rowHeight) - 1);
    const want = [];
    for (let i = Math.max(0, first - ${OVERSCAN}); i <= Math.min(rowCount - 1, last + ${OVERSCAN}); i++) want.push(i);
    const have = rows.map((r) => r.index);
    const wantTiles = want.reduce((n, i) => n + Math.min(columns, photos - i * columns), 0);
    return {
      scrollTop: top, viewport: height, rowHeight, columns, rowCount, settled,
      inView: [first, last], inDom: [have[0], have[have.length - 1]], rowsInDom: have.length,
      above: first - have[0], below: have[have.length - 1] - last,
      tilesInDom: scroll.querySelectorAll(".photo-tile").length, expectedTiles: wantTiles,
      exact: have.length === want.length && have.every((v, k) => v === want[k]),
    };
  });`;

// One selection toggle through the tile's own checkbox: the click (event, action, store
// notification), the commit, the next frame and the moment after its paint.
const TOGGLE = `
  const [index, k, count] = arguments;
  const B = window.__gridBench;
  const tiles = B.rootEl.querySelectorAll(".photo-tile");
  const tile = tiles[index % tiles.length];
  if (count && !B.tileType) {
    const key = Object.keys(tile).find((name) => name.startsWith("__reactFiber$"));
    B.tileType = tile[key].return.type;
  }
  const check = tile.querySelector(".tile-check");
  const m = "sel" + k + ":";
  const seen = new MutationObserver(() => {
    seen.disconnect();
    performance.mark(m + "commit");
  });
  seen.observe(tile, { attributes: true, subtree: true });
  return new Promise((resolve) => {
    performance.mark(m + "start");
    check.click();
    performance.mark(m + "action");
    const counted = count ? B.countRenders() : { renders: null, tiles: null };
    requestAnimationFrame(() => {
      performance.mark(m + "frame");
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        performance.mark(m + "painted");
        seen.disconnect();
        const span = (end) => {
          if (performance.getEntriesByName(m + end, "mark").length === 0) return null;
          return performance.measure(m + end, m + "start", m + end).duration;
        };
        resolve({ action: span("action"), commit: span("commit"), frame: span("frame"), painted: span("painted"),
                  renders: counted.renders, tileRenders: counted.tiles, checked: check.getAttribute("aria-checked"),
                  selectedInDom: B.rootEl.querySelectorAll(".photo-tile.selected").length });
      };
      ch.port2.postMessage(0);
    });
  });`;

const ms = (v) => (v === null || v === undefined ? "   n/a" : v.toFixed(1).padStart(6));
const median = (xs) => {
  const s = xs.filter((x) => x !== null).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : null;
};
const sleep = (t) => new Promise((r) => setTimeout(r, t));

function printRound(label, r) {
  if (r.reply === null) {
    console.log(`${label}: reply arrived before the hooks were in place; not measured`);
    return;
  }
  const since = (t) => (t === null ? null : t - r.reply);
  console.log(
    `${label}: parse ${ms(r.parsed - r.reply)}  tiles in DOM ${ms(since(r.tiles))}  frame ${ms(since(r.frame))}` +
      `  painted ${ms(since(r.painted))} ms after the reply` +
      (r.start !== null ? `   (bundle start -> reply ${ms(r.reply - r.start)} ms)` : `   (page start -> reply ${ms(r.reply)} ms)`),
  );
}

function printRows(label, p) {
  console.log(
    `${label.padEnd(7)} scrollTop ${String(p.scrollTop).padStart(8)}  rows in view ${p.inView[0]}-${p.inView[1]}` +
      ` (${p.inView[1] - p.inView[0] + 1})  in DOM ${p.inDom[0]}-${p.inDom[1]} (${p.rowsInDom}: ${p.above} above,` +
      ` ${p.below} below)  tiles ${p.tilesInDom}/${p.expectedTiles} expected  ` +
      `${p.exact ? "= view + 4 each side (clamped)" : "DIFFERS from view + 4 each side"}` +
      (label === "top" ? "" : `  [scroll -> 2 frames ${ms(p.settled)} ms]`),
  );
}

const session = await Session.start();
try {
  // Each round is a fresh page (the application's start, then reloads), hooked as soon as the
  // page answers; a round whose reply came first is reported as missed.
  const cold = [];
  for (let round = 0; round <= ROUNDS; round++) {
    if (round > 0) {
      await sleep(1500); // let the page before finish its thumbnail requests
      await wd("POST", `/session/${session.id}/refresh`, {}, 60000);
    }
    await session.execute(INSTALL);
    await waitFor(`the grid of round ${round}`, () => session.execute(READ_ROUND, [0]).then((r) => r.painted !== null && r), 120000, 100);
    const r = await session.execute(READ_ROUND, [0]);
    if (round === 0) console.log(`grid bench: ${PHOTOS} photos, catalog reply ${(r.replyChars / 1e6).toFixed(1)} M characters`);
    printRound(round === 0 ? "start        " : `reload ${round}     `, r);
    if (r.reply !== null) cold.push(r);
  }
  const summary = (label, rs) => {
    const d = (f) => median(rs.map(f));
    console.log(
      `${label}: parse ${ms(d((r) => r.parsed - r.reply))}  tiles in DOM ${ms(d((r) => r.tiles - r.reply))}` +
        `  frame ${ms(d((r) => r.frame - r.reply))}  painted ${ms(d((r) => r.painted - r.reply))} ms after the reply`,
    );
  };
  if (cold.length) summary(`median of ${cold.length}`, cold);

  console.log("\nrows kept in the DOM (viewport slot = tile + gap):");
  const top = await session.execute(PROBE_ROWS, [null, PHOTOS]);
  console.log(`  columns ${top.columns}, row height ${top.rowHeight} px, ${top.rowCount} rows, viewport ${top.viewport} px`);
  printRows("top", top);
  printRows("middle", await session.execute(PROBE_ROWS, [0.5, PHOTOS]));
  printRows("bottom", await session.execute(PROBE_ROWS, [1, PHOTOS]));
  await session.execute(PROBE_ROWS, [0, PHOTOS]);

  console.log(`\nselection toggle through a tile's checkbox (${TOGGLES} toggles, on/off in turn; ms from the click):`);
  const timed = [];
  for (let k = 0; k < TOGGLES; k++) {
    // Tiles 0..9 twice: each is switched on, then off, so selections of 1..10 and back occur.
    timed.push(await session.execute(TOGGLE, [k % 10, k, false]));
  }
  const first = timed[0];
  console.log(
    `  first (0 -> 1 selected): action ${ms(first.action)}  commit ${ms(first.commit)}  frame ${ms(first.frame)}  painted ${ms(first.painted)}`,
  );
  const rest = timed.slice(1);
  console.log(
    `  median of the other ${rest.length}: action ${ms(median(rest.map((t) => t.action)))}` +
      `  commit ${ms(median(rest.map((t) => t.commit)))}  frame ${ms(median(rest.map((t) => t.frame)))}  painted ${ms(median(rest.map((t) => t.painted)))}` +
      `  (max painted ${ms(Math.max(...rest.map((t) => t.painted)))})`,
  );
  const stillSelected = timed.at(-1).selectedInDom;
  if (stillSelected !== 0) console.log(`  note: ${stillSelected} tile(s) still selected after the timed toggles`);
  // Counting walks the tree, so these toggles are not timed.
  for (const [index, what] of [
    [20, "0 -> 1 selected"],
    [21, "1 -> 2 selected"],
    [21, "2 -> 1 selected"],
    [20, "1 -> 0 selected"],
  ]) {
    const t = await session.execute(TOGGLE, [index, what.replace(/ /g, ""), true]);
    console.log(
      `  renders, ${what}: ${t.tileRenders} tile(s), ${t.renders} component(s) in all` +
        `  (checkbox ${t.checked}, ${t.selectedInDom} selected tile(s) in the DOM)`,
    );
  }
} finally {
  await session.end();
}
