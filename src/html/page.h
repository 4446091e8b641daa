// The fixed parts of the page: its head and style sheet, the frame of its
// body, and the script that draws the byte map and the rolls from the data
// the writer embeds. Nothing here comes from a file.
#pragma once

namespace sty::page {

// Up to the title's text, which the writer gives.
inline constexpr const char* head_start = R"page(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>stydump: )page";

inline constexpr const char* head_end = R"page(</title>
<style>
*{box-sizing:border-box}
body{font:14px/1.4 system-ui,sans-serif;margin:0 auto;padding:0 16px 32px;max-width:1200px;color:#222;background:#fff;overflow-x:hidden}
h1{font-size:20px;margin:12px 0 0;overflow-wrap:anywhere}
h2{font-size:16px;margin:18px 0 6px}
code,.hex,.mono{font-family:ui-monospace,monospace}
table.styles{border-collapse:collapse;max-width:100%}
table.styles td,table.styles th{border-bottom:1px solid #ddd;padding:2px 10px 2px 0;text-align:left}
td.name,.sname{font-family:ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere}
ul.problems{padding-left:18px}
ul.problems li{overflow-wrap:anywhere}
#legend span,.legend span{display:inline-block;margin:0 12px 4px 0;white-space:nowrap}
#legend i,.legend i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-2px;border:1px solid #0003}
#strip{position:relative;width:100%;overflow:hidden;background:#f4f4f4;outline-offset:2px}
#strip b,#strip u,#strip s{position:absolute;display:block;text-decoration:none}
#strip b{height:14px;margin-top:5px}
#strip b.h1,#legend i.h1{background-image:repeating-linear-gradient(135deg,#0005 0 2px,transparent 2px 5px)}
#strip b.sel,#strip b:focus{outline:2px solid #000;z-index:2}
#strip u{height:5px;background:#000a;top:0}
#strip s{height:5px;width:2px;background:#e00;margin-top:19px}
.k0{background:#7f8c8d}.k1{background:#4a90d9}.k2{background:#9b59b6}.k3{background:#e67e22}
.k4{background:#27ae60}.k5{background:#16a085}.k6{background:#d0d0d0}.kv{background:#000a}.kp{background:#e00}
#tip,.rolltip{min-height:1.4em;margin:4px 0;font-family:ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere}
#detail{border:1px solid #ccc;padding:6px 10px;margin-top:6px;display:none;overflow-x:auto}
#detail h3{font-size:15px;margin:2px 0 4px;overflow-wrap:anywhere}
.hex{white-space:pre;font-size:12px;max-height:320px;overflow:auto;margin:4px 0}
#missing span{display:inline-block;border:1px dashed #888;padding:0 4px;margin:2px 4px 2px 0}
details.style{border-top:1px solid #ccc;padding:4px 0}
details.style>summary{font-weight:600;cursor:pointer}
.roll{margin:10px 0 14px}
.roll h3{font-size:14px;margin:0 0 2px}
.roll .count{color:#555;font-weight:normal;margin-left:8px}
.roll svg{display:block;max-width:100%;background:#fafafa;border:1px solid #ddd}
.roll path.bar{stroke:#888;stroke-width:1;fill:none}
.roll path.beat{stroke:#ddd;stroke-width:1;fill:none}
.roll text{font:9px ui-monospace,monospace;fill:#555}
.roll rect.mark{fill:#444}
.p0{fill:#d62728;background:#d62728}.p1{fill:#ff7f0e;background:#ff7f0e}.p2{fill:#1f77b4;background:#1f77b4}
.p3{fill:#2ca02c;background:#2ca02c}.p4{fill:#9467bd;background:#9467bd}.p5{fill:#8c564b;background:#8c564b}
.pn{fill:#1f4e99;background:#1f4e99}
</style></head><body>
)page";

// After the overview: the frame the script fills.
inline constexpr const char* body = R"page(<section id="map"><h2>Byte map</h2>
<div id="legend"></div>
<div id="strip" tabindex="0" aria-label="byte map: arrow keys move between ranges, Enter selects"></div>
<div id="tip">Hover over a range, or focus the map and move with the arrow keys.</div>
<div id="missing"></div>
<div id="detail"></div>
</section>
<section id="rolls"><h2>Piano rolls</h2><div id="styles"></div></section>
)page";

inline constexpr const char* script = R"page(<script>
"use strict";
(function () {
const D = JSON.parse(document.getElementById("sty-map").textContent);
const R = D.ranges;
const KIND = ["header", "name", "table entry", "parameter block", "chord sequence", "pattern", "gap"];
const HOLD = ["decoded", "raw", "view", "missing"];
const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};
const hex = (n, w) => n.toString(16).toUpperCase().padStart(w, "0");
const slot = (s) => (s >= 0 && s < D.slots.length ? D.slots[s] : "");

// Ranges that hold bytes, in file order; views; structures with no byte.
const held = [], views = [], missing = [];
R.forEach((r, i) => {
  if (r[5] === 2) views.push(i);
  else if (r[5] === 3 || r[1] <= 0) missing.push(i);
  else held.push(i);
});

const legend = document.getElementById("legend");
KIND.forEach((k, i) => {
  const s = el("span", "", k);
  const sw = el("i", "k" + i);
  s.prepend(sw);
  legend.append(s);
});
[["raw bytes: cut, damaged or no structure's", "k6 h1"], ["view (bytes held by another)", "kv"],
 ["problem", "kp"]].forEach(([t, c]) => {
  const s = el("span", "", t);
  s.prepend(el("i", c));
  legend.append(s);
});

function describe(i) {
  const r = R[i];
  const parts = [KIND[r[2]]];
  if (r[3] >= 0) parts.push(slot(r[3]));
  parts.push(r[4], "offset " + r[0] + " (0x" + hex(r[0], 4) + ")", "length " + r[1], HOLD[r[5]]);
  return parts.join(", ");
}

const strip = document.getElementById("strip");
const tip = document.getElementById("tip");
const ROW = 24;
let geometry = null;

// Every range gets one pixel and a share of the rest by its length; rows
// wrap at the strip's width, so nothing runs past it.
function drawMap() {
  const W = Math.max(1, Math.floor(strip.clientWidth));
  const n = held.length;
  const rows = Math.max(4, Math.ceil((2 * n) / W));
  const total = W * rows;
  const spare = Math.max(0, total - n);
  const start = new Float64Array(n + 1);
  for (let k = 0; k < n; k++) {
    const r = R[held[k]];
    start[k + 1] = start[k] + 1 + Math.floor((r[1] / Math.max(1, D.size)) * spare);
  }
  geometry = { W, start };
  const html = [];
  const piece = (tag, attrs, x0, x1, cls) => {
    while (x1 > x0) {
      const row = Math.floor(x0 / W);
      const end = Math.min(x1, (row + 1) * W);
      html.push("<" + tag + ' class="' + cls + '" ' + attrs + ' style="left:' + (x0 - row * W) + "px;top:" +
                row * ROW + "px;width:" + (end - x0) + 'px"></' + tag + ">");
      x0 = end;
    }
  };
  for (let k = 0; k < n; k++) {
    const i = held[k], r = R[i];
    piece("b", 'data-i="' + i + '" data-o="' + r[0] + '" data-l="' + r[1] + '" tabindex="-1"', start[k], start[k + 1],
          "k" + r[2] + " h" + r[5]);
  }
  for (const i of views) {
    const r = R[i];
    const x0 = pixelOf(r[0]);
    piece("u", 'data-i="' + i + '"', x0, Math.max(x0 + 1, pixelOf(r[0] + r[1])), "");
  }
  D.problems.forEach((p, k) => {
    const x = Math.min(pixelOf(p[0]), total - 2);
    piece("s", 'data-p="' + k + '"', x, x + 2, "");
  });
  strip.style.height = (Math.ceil(start[n] / W) || 1) * ROW + "px";
  strip.innerHTML = html.join("");
  strip.dataset.width = W;
}

// The pixel of a byte: inside the range that holds it, by its share.
function pixelOf(offset) {
  const { start } = geometry;
  let lo = 0, hi = held.length - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (R[held[mid]][0] <= offset) lo = mid; else hi = mid - 1;
  }
  const r = R[held[lo]];
  const share = Math.min(1, Math.max(0, (offset - r[0]) / Math.max(1, r[1])));
  return Math.floor(start[lo] + share * (start[lo + 1] - start[lo]));
}

function rangeAt(offset) {
  for (const i of held) if (R[i][0] <= offset && offset < R[i][0] + R[i][1]) return i;
  return held.length ? held[held.length - 1] : -1;
}

function showTip(t) {
  if (!t) return;
  if (t.dataset.i !== undefined) tip.textContent = describe(+t.dataset.i);
  else if (t.dataset.p !== undefined) {
    const p = D.problems[+t.dataset.p];
    tip.textContent = "problem at 0x" + hex(p[0], 4) + ": " + p[1] + ": " + p[2];
  }
}
strip.addEventListener("mouseover", (e) => showTip(e.target.closest("[data-i],[data-p]")));
strip.addEventListener("focusin", (e) => showTip(e.target.closest("[data-i]")));
strip.addEventListener("click", (e) => {
  const t = e.target.closest("[data-i],[data-p]");
  if (!t) return;
  select(t.dataset.i !== undefined ? +t.dataset.i : rangeAt(D.problems[+t.dataset.p][0]));
});
let cursor = -1;
strip.addEventListener("keydown", (e) => {
  if (!held.length) return;
  if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
    cursor = Math.max(0, Math.min(held.length - 1, cursor + (e.key === "ArrowRight" ? 1 : -1)));
    const t = strip.querySelector('b[data-i="' + held[cursor] + '"]');
    if (t) t.focus();
    e.preventDefault();
  } else if (e.key === "Enter" && cursor >= 0) {
    select(held[cursor]);
  }
});

const missingBox = document.getElementById("missing");
if (missing.length) {
  // Folded: a file whose table points everywhere has thousands.
  const fold = el("details", "");
  fold.append(el("summary", "", missing.length + (missing.length === 1 ? " structure" : " structures") +
                 " with no byte in the file"));
  for (const i of missing) {
    const s = el("span", "", (R[i][3] >= 0 ? slot(R[i][3]) + " " : "") + R[i][4]);
    s.dataset.i = i;
    s.tabIndex = 0;
    fold.append(s);
  }
  missingBox.append(fold);
  const show = (e) => { const t = e.target.closest("[data-i]"); if (t) tip.textContent = describe(+t.dataset.i); };
  missingBox.addEventListener("mouseover", show);
  missingBox.addEventListener("focusin", show);
  missingBox.addEventListener("click", (e) => { const t = e.target.closest("[data-i]"); if (t) select(+t.dataset.i); });
}

const detail = document.getElementById("detail");
function select(i) {
  if (i < 0) return;
  for (const s of strip.querySelectorAll("b.sel")) s.classList.remove("sel");
  for (const s of strip.querySelectorAll('b[data-i="' + i + '"]')) s.classList.add("sel");
  const r = R[i];
  detail.replaceChildren();
  detail.style.display = "block";
  detail.append(el("h3", "", describe(i)));
  if (r[2] === 1 && r[5] !== 3) detail.append(el("div", "sname", "name: " + D.names[r[3]]));
  if (r[2] === 2 && r[5] === 0) detail.append(el("div", "", D.entries[r[3]]));
  const style = r[2] >= 3 && r[2] <= 5 ? D.styles.find((s) => s.index === r[3]) : undefined;
  if (style) {
    detail.append(el("div", "sname", style.label + " " + style.name + ", data at " + style.offset + ", length " + style.length));
    if (r[2] === 3 && style.tempo !== undefined) {
      detail.append(el("div", "", "tempo " + style.tempo + ", time signature " + style.tact + ", resolution " + style.resolution));
      for (const s of style.sounds) detail.append(el("div", "mono", s));
    }
    if (r[2] === 4 || r[2] === 5) {
      const b = el("button", "", "Show the roll");
      b.addEventListener("click", () => openStyle(style.index, i));
      detail.append(b);
    }
  }
  const inside = D.problems.filter((p) => p[0] >= r[0] && p[0] < r[0] + Math.max(1, r[1]));
  const LISTED = 20;
  for (const p of inside.slice(0, LISTED)) {
    detail.append(el("div", "", "problem at 0x" + hex(p[0], 4) + ": " + p[1] + ": " + p[2]));
  }
  if (inside.length > LISTED) detail.append(el("div", "", "and " + (inside.length - LISTED) + " more problems in it"));
  const bytes = D.hex[i];
  if (bytes !== undefined) {
    const lines = [];
    for (let k = 0; k < bytes.length; k += 32) {
      const row = bytes.slice(k, k + 32).replace(/(..)/g, "$1 ").trim();
      lines.push(hex(r[0] + k / 2, 8) + "  " + row);
    }
    detail.append(el("pre", "hex", lines.join("\n")));
    const more = r[1] - bytes.length / 2;
    if (more > 0) detail.append(el("div", "", "and " + more + " more bytes, not shown"));
  }
}

for (const a of document.querySelectorAll("a[data-range]")) {
  a.addEventListener("click", () => select(+a.dataset.range));
}
for (const a of document.querySelectorAll("a[data-offset]")) {
  a.addEventListener("click", () => select(rangeAt(+a.dataset.offset)));
}

// Piano rolls, drawn when their style is opened.
const SVG = "http://www.w3.org/2000/svg";
const stylesBox = document.getElementById("styles");
const sections = new Map();
D.styles.forEach((s, k) => {
  const d = el("details", "style");
  d.id = "style-" + s.index;
  d.dataset.style = s.index;
  const sum = el("summary", "");
  sum.append(el("span", "", s.label + " "), el("span", "sname", s.name));
  d.append(sum);
  d.addEventListener("toggle", () => { if (d.open) drawStyle(s.index, d); });
  stylesBox.append(d);
  sections.set(s.index, d);
  if (k === 0) d.open = true;
});
for (const a of document.querySelectorAll("a[data-style]")) {
  a.addEventListener("click", () => openStyle(+a.dataset.style, -1));
}

function openStyle(index, range) {
  const d = sections.get(index);
  if (!d) return;
  d.open = true;
  drawStyle(index, d);
  const target = range >= 0 ? d.querySelector('.roll[data-range~="' + range + '"]') : d;
  (target || d).scrollIntoView();
}

function drawStyle(index, d) {
  if (d.dataset.drawn) return;
  d.dataset.drawn = "1";
  const data = JSON.parse(document.getElementById("sty-s" + index).textContent);
  if (data.held_by !== undefined) {
    // A style that reads the block and runs of another: its music is that one's.
    const holder = D.styles.find((s) => s.index === data.held_by);
    const p = el("p", "held", "Plays the block and runs of " + holder.label + " ");
    const b = el("button", "", "Show the rolls of " + holder.label);
    b.addEventListener("click", () => openStyle(holder.index, -1));
    p.append(b);
    d.append(p);
    return;
  }
  // One width for all, read once: reading it after each roll would lay the
  // page out again for every roll.
  const W = Math.max(200, Math.floor(stylesBox.clientWidth) || 800);
  const rolls = document.createDocumentFragment();
  for (const v of data.variations) rolls.append(roll(v[1], v[2], true, W));
  for (const p of data.patterns) rolls.append(roll(p.label, [p], false, W));
  if (!rolls.childNodes.length) rolls.append(el("p", "", "No runs."));
  d.append(rolls);
}

function roll(label, runs, parts, W) {
  const box = el("div", "roll");
  box.dataset.range = runs.map((r) => r.range).join(" ");
  const h = el("h3", "", label);
  const count = el("span", "count");
  h.append(count);
  box.append(h);
  if (parts) {
    const lg = el("div", "legend");
    for (const r of runs) {
      const s = el("span", "", D.parts[r.part]);
      s.prepend(el("i", "p" + r.part));
      lg.append(s);
    }
    box.append(lg);
  }
  const rolltip = el("div", "rolltip");
  const drawn = runs.filter((r) => r.notes);
  const skipped = runs.filter((r) => !r.notes);
  for (const r of skipped) box.append(el("div", "", r.label + ": " + HOLD[r.holding] + ", no events drawn"));
  let end = 1, lo = 127, hi = 0, notes = 0;
  for (const r of drawn) {
    end = Math.max(end, r.end);
    for (let k = 0; k < r.notes.length; k += 6) {
      lo = Math.min(lo, r.notes[k + 3]);
      hi = Math.max(hi, r.notes[k + 3]);
      notes++;
    }
  }
  if (lo > hi) { lo = 60; hi = 71; }
  const G = 34, LANE = 12, rowsN = hi - lo + 1;
  const rh = Math.max(3, Math.min(10, Math.floor(240 / rowsN)));
  const H = LANE + rowsN * rh + 2;
  // Tenths of a pixel: shorter markup to parse, and no visible difference.
  const x = (t) => Math.round((G + (t / end) * (W - G - 2)) * 10) / 10;
  const s = [];
  // Bars and beats by the signatures of the measure markers.
  const bars = drawn.length ? drawn.reduce((a, r) => (r.end > a.end ? r : a)).bars : [];
  // All bar lines in one path and all beat lines in another: thousands of
  // lines as two elements.
  let lines = 0;
  const barPath = [], beatPath = [];
  bars.forEach((b, k) => {
    const until = k + 1 < bars.length ? bars[k + 1][0] : end;
    if (b[1] <= 0) return;
    for (let t = b[0]; t < until && lines < 4000; t += b[1], lines++) {
      barPath.push("M" + x(t) + " 0V" + H);
      if (b[2] > 0 && (b[1] / b[2]) * 4 < W) {
        for (let u = t + b[2]; u < t + b[1] && u < until; u += b[2]) beatPath.push("M" + x(u) + " " + LANE + "V" + H);
      }
    }
  });
  s.push('<path class="beat" d="' + beatPath.join("") + '"/><path class="bar" d="' + barPath.join("") + '"/>');
  for (let p = lo; p <= hi; p++) {
    const name = D.notes[p];
    if (rh >= 9 || (name[0] === "C" && name[1] !== "#")) {
      s.push('<text x="2" y="' + (LANE + (hi - p + 1) * rh - 1) + '">' + name.replace(/[<>&]/g, "") + "</text>");
    }
  }
  // One group per run, so that a note names only its place in the run.
  const height = Math.max(1, rh - 1);
  drawn.forEach((r, ri) => {
    s.push('<g class="' + (r.part >= 0 ? "p" + r.part : "pn") + '" data-r="' + ri + '">');
    for (let k = 0; k < r.notes.length; k += 6) {
      const t = r.notes[k], d = r.notes[k + 5], v = r.notes[k + 4];
      const x0 = x(t);
      s.push('<rect data-k="' + k + '" x="' + x0 + '" y="' + (LANE + (hi - r.notes[k + 3]) * rh) + '" width="' +
             Math.max(1, Math.round((x(t + d) - x0) * 10) / 10) + '" height="' + height + '" fill-opacity="' +
             (0.2 + (0.8 * v) / 63).toFixed(2) + '"/>');
    }
    r.marks.forEach((m, k) => {
      s.push('<rect class="mark" data-m="' + k + '" x="' + x(m[0]) + '" y="1" width="3" height="' + (LANE - 3) + '"/>');
    });
    s.push("</g>");
  });
  count.textContent = notes + (notes === 1 ? " note" : " notes");
  box.dataset.notes = notes;
  if (!drawn.length) return box;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("width", W);
  svg.setAttribute("height", H);
  svg.setAttribute("viewBox", "0 0 " + W + " " + H);
  svg.innerHTML = s.join("");
  svg.addEventListener("mouseover", (e) => {
    const t = e.target;
    if (!t.dataset || (t.dataset.k === undefined && t.dataset.m === undefined)) return;
    const r = drawn[+t.parentNode.dataset.r];
    if (t.dataset.m !== undefined) {
      rolltip.textContent = r.label + ": " + r.marks[+t.dataset.m][1];
      return;
    }
    const k = +t.dataset.k, n = r.notes;
    rolltip.textContent = r.label + ": measure " + n[k + 1] + ", position " + D.positions[n[k + 2]] + ", note " +
      D.notes[n[k + 3]] + ", velocity " + D.velocities[n[k + 4]] + ", duration " + D.durations[n[k + 5]];
  });
  box.append(svg, rolltip);
  return box;
}

drawMap();
// Drawn again for a new width, as when opened rolls bring a scroll bar.
new ResizeObserver(() => {
  if (Math.floor(strip.clientWidth) !== +strip.dataset.width) drawMap();
}).observe(strip);
})();
</script>
</body></html>
)page";

}  // namespace sty::page
