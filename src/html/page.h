// The fixed parts of the page: its head and style sheet, the frame of its
// body, and the script that draws the byte map and the rolls from the data
// the writer embeds and plays the rolls. Nothing here comes from a file.
#pragma once

namespace sty::page {

// Up to the title's text, which the writer gives.
inline constexpr const char* head_start = R"page(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>stydump: )page";

// The first characters close the title that head_start leaves open, so the title's text goes
// directly between the two. The script builds class names from numbers in the data: k plus an
// index into KIND, h plus an index into HOLD, p plus a part number, and pn for a run whose part is
// negative; renumbering those means changing the rules here too. The strip's heights fill the
// script's 24-pixel ROW: views take pixels 0 to 5, ranges 5 to 19 (margin 5, height 14) and
// problem ticks 19 to 24, so a change on one side alone makes rows overlap or leaves gaps.
inline constexpr const char* head_end = R"page(</title>
<style>
*{box-sizing:border-box}
body{font:14px/1.4 system-ui,sans-serif;margin:0 auto;padding:0 16px 32px;max-width:1200px;color:#222;background:#fff;overflow-x:hidden}
h1{font-size:20px;margin:12px 0 0;overflow-wrap:anywhere}
h2{font-size:16px;margin:18px 0 6px}
code,.hex,.mono{font-family:ui-monospace,monospace}
.mono{white-space:pre-wrap}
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
#tip{min-height:1.4em;margin:4px 0;font-family:ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere}
.rolltip{position:absolute;z-index:5;max-width:min(400px,100%);padding:2px 6px;background:#fffffff0;border:1px solid #888;
 font:12px/1.35 ui-monospace,monospace;white-space:pre-wrap;overflow-wrap:anywhere;pointer-events:none}
#detail{border:1px solid #ccc;padding:6px 10px;margin-top:6px;display:none;overflow-x:auto}
#detail h3{font-size:15px;margin:2px 0 4px;overflow-wrap:anywhere}
.hex{white-space:pre;font-size:12px;max-height:320px;overflow:auto;margin:4px 0}
#missing span{display:inline-block;border:1px dashed #888;padding:0 4px;margin:2px 4px 2px 0}
details.style{border-top:1px solid #ccc;padding:4px 0}
details.style>summary{font-weight:600;cursor:pointer}
.roll{margin:10px 0 14px;position:relative}
.roll:focus{outline:2px solid #4a90d9;outline-offset:2px}
.roll h3{font-size:14px;margin:0 0 2px}
.roll .count{color:#555;font-weight:normal;margin-left:8px}
.rollbody{overflow-x:auto;overflow-y:hidden}
.roll svg{display:block;background:#fafafa;border:1px solid #ddd}
.roll svg.fit{max-width:100%}
.roll.playing svg{background:#f6fbff}
.controls{display:flex;flex-wrap:wrap;gap:4px 10px;align-items:center;margin:2px 0 4px}
.controls input{vertical-align:middle;width:110px}
.controls .bpm{font-variant-numeric:tabular-nums;margin-left:4px}
.legend button{font:inherit;border:1px solid #ccc;background:#fff;border-radius:3px;padding:0 5px;cursor:pointer}
.legend button.solo{margin-left:2px;font-size:11px}
.legend span.muted button.mute{text-decoration:line-through;color:#999}
.legend span.soloed button.solo{background:#222;color:#fff}
.roll g.muted{opacity:.12}
.roll rect.tied{stroke:#000;stroke-width:1;stroke-dasharray:2 2}
.roll rect.hl{fill:none;stroke:#000;stroke-width:2;pointer-events:none}
.roll line.playhead{stroke:#e00;stroke-width:2;pointer-events:none}
.roll path.lane{stroke:#999;stroke-dasharray:4 3;fill:none}
.roll text.drum{fill:#333}
p.emptyrun{margin:6px 0;color:#555}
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

// Must come after body's frame and the sty-map element, which it looks up as soon as it runs; a
// style's sty-s element is parsed only when that style is first drawn. The data is positional: a
// range is offset, length, kind, slot, label, holding, and notes is a flat array, six numbers a
// note: tick, measure, position index, pitch, velocity index, duration. The loops that step by 6
// depend on that. Time is in ticks, 96 to a beat: at tempo 120 and rate 1, spt is 60 / (120 * 96),
// about 5.2 ms, so a 384-tick roll loops every 2 seconds.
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
    if (r[2] === 3 && style.lines !== undefined) {
      for (const s of style.lines) detail.append(el("div", "mono", s));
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

// Piano rolls, drawn when their style is opened, and the player that plays
// them as the MIDI export plays their runs.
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
  const summary = D.styles.find((s) => s.index === index);
  // The MIDI export's tempo is the style's; a style with no block plays at 120.
  const sound = { tempo: summary && summary.tempo !== undefined ? summary.tempo : 120, mix: data.mix || [] };
  const rolls = document.createDocumentFragment();
  for (const v of data.variations) rolls.append(roll(v[1], v[2], true, W, sound));
  for (const p of data.patterns) rolls.append(roll(p.label, [p], false, W, sound));
  if (!rolls.childNodes.length) rolls.append(el("p", "", "No runs."));
  d.append(rolls);
}

// General MIDI's drum map, notes 35 to 81, which channel 10 plays.
const DRUMS = ["Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare",
  "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat", "Low-Mid Tom",
  "Hi-Mid Tom", "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine",
  "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "Hi Bongo", "Low Bongo",
  "Mute Hi Conga", "Open Hi Conga", "Low Conga", "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa",
  "Maracas", "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block",
  "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle"];
const drumName = (n) => (n >= 35 && n < 35 + DRUMS.length ? DRUMS[n - 35] : "");

// The mix of a run's part: [volume, pan, drum, program], as the MIDI export
// sends it; a pattern and a part the export sets nothing for play at
// receivers' defaults, volume 100 and the centre.
function mixOf(r, sound) {
  const m = r.part >= 0 && sound.mix[r.part] ? sound.mix[r.part] : [-1, -1, 0, -1];
  // DRUM plays on channel 10 also where the block gives no sound.
  return { volume: m[0] < 0 ? 100 : m[0], pan: m[1] < 0 ? 64 : m[1], drum: m[2] === 1 || r.part === 0, program: m[3] };
}

// A pitched part's voice: by its General MIDI program's family where
// --programs gives one (basses; leads for pipes, reeds, brass, synth leads
// and chromatic percussion; chords otherwise), by the part where not.
function voiceOf(r, m) {
  if (m.program >= 0) {
    const family = m.program >> 3;
    if (family === 4) return "bass";
    return [1, 7, 8, 9, 10].includes(family) ? "lead" : "chords";
  }
  return r.part === 2 ? "bass" : r.part === 1 || r.part === 5 ? "lead" : "chords";
}

function roll(label, runs, parts, W, sound) {
  const drawn = runs.filter((r) => r.notes);
  const skipped = runs.filter((r) => !r.notes);
  let notes = 0;
  for (const r of drawn) notes += r.notes.length / 6;
  // A pattern that holds no note is one line, not an empty roll.
  if (!parts && drawn.length && !notes) return emptyPattern(label, drawn[0]);
  const box = el("div", "roll");
  box.tabIndex = 0;
  box.dataset.range = runs.map((r) => r.range).join(" ");
  const h = el("h3", "", label);
  const count = el("span", "count");
  h.append(count);
  box.append(h);
  count.textContent = notes + (notes === 1 ? " note" : " notes");
  box.dataset.notes = notes;
  for (const r of skipped) box.append(el("div", "", r.label + ": " + HOLD[r.holding] + ", no events drawn"));
  if (!drawn.length) return box;
  const R0 = { box, runs: drawn, sound, label, W, zoom: 1, rate: 1, muted: new Set(), solo: null,
               end: Math.max(1, ...drawn.map((r) => r.end)), mixes: drawn.map((r) => mixOf(r, sound)) };
  box.sty = R0;
  box.append(controls(R0));
  if (parts) box.append(legendOf(R0));
  const body = el("div", "rollbody");
  const rolltip = el("div", "rolltip");
  rolltip.hidden = true;
  R0.body = body;
  R0.tip = rolltip;
  box.append(body, rolltip);
  drawRoll(R0);
  hookRoll(R0);
  return box;
}

function emptyPattern(label, r) {
  let measures = 0;
  r.bars.forEach((b, k) => {
    const until = k + 1 < r.bars.length ? r.bars[k + 1][0] : r.end;
    if (b[1] > 0 && until > b[0]) measures += Math.ceil((until - b[0]) / b[1]);
  });
  const markersOnly = r.marks.every((m) => /^ *(MEASURE|\*\* END TRACK)/.test(m[1]));
  const p = el("p", "emptyrun", label + ": " + measures + (measures === 1 ? " measure, " : " measures, ") +
               (markersOnly ? "markers only" : r.marks.length + " events, no notes"));
  p.dataset.range = r.range;
  return p;
}

function controls(R0) {
  const c = el("div", "controls");
  const play = el("button", "play", "\u25B6 Play");
  play.addEventListener("click", () => toggle(R0));
  const tempo = el("label", "tempo", "tempo ");
  const rate = el("input");
  rate.type = "range";
  rate.min = "25";
  rate.max = "200";
  rate.step = "5";
  rate.value = "100";
  rate.setAttribute("aria-label", "tempo, percent of the style's");
  const shown = el("span", "bpm");
  const show = () => { shown.textContent = Math.round(R0.sound.tempo * R0.rate) + " bpm (" + rate.value + "%)"; };
  rate.addEventListener("input", () => {
    R0.rate = +rate.value / 100;
    show();
    if (Player.current && Player.current.R0 === R0) { stop(); start(R0); }
  });
  show();
  tempo.append(rate, shown);
  const wav = el("button", "wav", "Save WAV");
  wav.addEventListener("click", () => saveWav(R0));
  const out = el("button", "zoom", "\u2212");
  out.title = "zoom out";
  out.addEventListener("click", () => zoomBy(R0, 1 / 1.5));
  const zin = el("button", "zoom", "+");
  zin.title = "zoom in";
  zin.addEventListener("click", () => zoomBy(R0, 1.5));
  R0.saved = el("span", "saved");
  c.append(play, tempo, wav, R0.saved, el("span", "zl", "zoom "), out, zin);
  R0.play = play;
  return c;
}

function legendOf(R0) {
  const lg = el("div", "legend");
  R0.runs.forEach((r, ri) => {
    const s = el("span", "part");
    const name = el("button", "mute", D.parts[r.part]);
    name.prepend(el("i", "p" + r.part));
    name.title = "mute or unmute " + D.parts[r.part];
    name.addEventListener("click", () => {
      if (R0.muted.has(ri)) R0.muted.delete(ri); else R0.muted.add(ri);
      mixChanged(R0);
    });
    const solo = el("button", "solo", "S");
    solo.title = "solo " + D.parts[r.part];
    solo.addEventListener("click", () => {
      R0.solo = R0.solo === ri ? null : ri;
      mixChanged(R0);
    });
    s.append(name, solo);
    s.dataset.r = ri;
    lg.append(s);
  });
  R0.legend = lg;
  return lg;
}

// Whether a run of the roll sounds: the soloed one alone, or every one not muted.
const audible = (R0, ri) => (R0.solo !== null ? R0.solo === ri : !R0.muted.has(ri));

function mixChanged(R0) {
  R0.runs.forEach((r, ri) => {
    const on = audible(R0, ri);
    const g = R0.svg && R0.svg.querySelector('g[data-r="' + ri + '"]');
    if (g) g.classList.toggle("muted", !on);
    if (R0.legend) {
      const s = R0.legend.querySelector('span[data-r="' + ri + '"]');
      s.classList.toggle("muted", R0.muted.has(ri));
      s.classList.toggle("soloed", R0.solo === ri);
    }
  });
  const p = Player.current;
  if (p && p.R0 === R0) {
    p.chain.forEach((c, ri) => c.mute.gain.setValueAtTime(audible(R0, ri) ? 1 : 0, p.ac.currentTime));
  }
}

function zoomBy(R0, f) {
  const z = Math.max(1, Math.min(64, R0.zoom * f));
  if (z === R0.zoom) return;
  const scroll = R0.body.scrollLeft / Math.max(1, R0.body.scrollWidth);
  R0.zoom = z;
  drawRoll(R0);
  R0.body.scrollLeft = scroll * R0.body.scrollWidth;
}

// Draws the roll at its zoom: the lane of marks, the pitched parts' rows and,
// for the parts on channel 10, a lane of the drum notes in use.
function drawRoll(R0) {
  const { runs, end } = R0;
  let lo = 127, hi = 0;
  const drums = new Set();
  runs.forEach((r, ri) => {
    for (let k = 0; k < r.notes.length; k += 6) {
      if (R0.mixes[ri].drum) drums.add(r.notes[k + 3]);
      else { lo = Math.min(lo, r.notes[k + 3]); hi = Math.max(hi, r.notes[k + 3]); }
    }
  });
  const pitched = lo <= hi;
  const drumRows = [...drums].sort((a, b) => b - a);
  const drumRow = new Map(drumRows.map((n, i) => [n, i]));
  const G = drumRows.length ? 150 : 34, LANE = 12;
  const rowsN = pitched ? hi - lo + 1 : 0;
  const rh = Math.max(3, Math.min(10, Math.floor(240 / Math.max(1, rowsN))));
  const DR = 10, GAP = drumRows.length && pitched ? 4 : 0;
  const drumTop = LANE + rowsN * rh + GAP;
  const H = drumTop + drumRows.length * DR + 2;
  // Inside the roll's width with its border, at zoom 1.
  const Wz = Math.round(R0.W * R0.zoom) - 2;
  const x = (t) => Math.round((G + (t / end) * (Wz - G - 2)) * 10) / 10;
  R0.x = x;
  const s = [];
  let lines = 0;
  const barPath = [], beatPath = [];
  const bars = runs.reduce((a, r) => (r.end > a.end ? r : a)).bars;
  bars.forEach((b, k) => {
    const until = k + 1 < bars.length ? bars[k + 1][0] : end;
    if (b[1] <= 0) return;
    for (let t = b[0]; t < until && lines < 4000; t += b[1], lines++) {
      barPath.push("M" + x(t) + " 0V" + H);
      if (b[2] > 0 && (b[1] / b[2]) * 4 < Wz) {
        for (let u = t + b[2]; u < t + b[1] && u < until; u += b[2]) beatPath.push("M" + x(u) + " " + LANE + "V" + H);
      }
    }
  });
  barPath.push("M" + x(end) + " 0V" + H);
  s.push('<path class="beat" d="' + beatPath.join("") + '"/><path class="bar" d="' + barPath.join("") + '"/>');
  if (drumRows.length && pitched) s.push('<path class="lane" d="M0 ' + (drumTop - GAP / 2) + "H" + Wz + '"/>');
  for (let p = lo; p <= hi; p++) {
    const name = D.notes[p];
    if (rh >= 9 || (name[0] === "C" && name[1] !== "#")) {
      s.push('<text x="2" y="' + (LANE + (hi - p + 1) * rh - 1) + '">' + name.replace(/[<>&]/g, "") + "</text>");
    }
  }
  drumRows.forEach((n, i) => {
    s.push('<text class="drum" x="2" y="' + (drumTop + (i + 1) * DR - 1) + '">' +
           (D.notes[n] + " " + drumName(n)).replace(/[<>&]/g, "") + "</text>");
  });
  const height = Math.max(1, rh - 1);
  // The marks of all runs, one per tick: the text lists every event there.
  const markTicks = new Set();
  for (const r of runs) for (const m of r.marks) markTicks.add(m[0]);
  for (const t of [...markTicks].sort((a, b) => a - b)) {
    s.push('<rect class="mark" data-t="' + t + '" x="' + Math.min(x(t), Wz - 3) + '" y="1" width="3" height="' +
           (LANE - 3) + '"/>');
  }
  // One group per run, so that a note names only its place in the run.
  runs.forEach((r, ri) => {
    const drum = R0.mixes[ri].drum;
    const played = new Map(r.cut.map((c) => [c[0], c[1]]));
    s.push('<g class="' + (r.part >= 0 ? "p" + r.part : "pn") + (audible(R0, ri) ? "" : " muted") + '" data-r="' + ri + '">');
    for (let k = 0, i = 0; k < r.notes.length; k += 6, i++) {
      const t = r.notes[k], v = r.notes[k + 4];
      const d = played.has(i) ? played.get(i) : r.notes[k + 5];
      const y = drum ? drumTop + drumRow.get(r.notes[k + 3]) * DR : LANE + (hi - r.notes[k + 3]) * rh;
      const x0 = x(t);
      const w = Math.max(1, Math.round((x(t + d) - x0) * 10) / 10);
      // A note the export cuts short (a tie past the run's end, or one ended
      // by the next of its pitch) is marked as tied at its cut end.
      const tied = d < r.notes[k + 5];
      s.push('<rect data-k="' + k + '" x="' + x0 + '" y="' + y + '" width="' + w + '" height="' +
             (drum ? DR - 1 : height) + '" fill-opacity="' + (0.2 + (0.8 * v) / 63).toFixed(2) + '"' +
             (tied ? ' class="tied"' : "") + "/>");
    }
    s.push("</g>");
  });
  s.push('<line class="playhead" x1="' + x(0) + '" x2="' + x(0) + '" y1="0" y2="' + H + '" visibility="hidden"/>');
  s.push('<rect class="hl" visibility="hidden" x="0" y="0" width="0" height="0"/>');
  const svg = R0.svg || document.createElementNS(SVG, "svg");
  svg.setAttribute("width", Wz);
  svg.setAttribute("height", H);
  svg.setAttribute("viewBox", "0 0 " + Wz + " " + H);
  svg.innerHTML = s.join("");
  // Unzoomed, the roll fits the page's width, which a scroll bar may narrow
  // after it is drawn; zoomed, it scrolls.
  svg.classList.toggle("fit", R0.zoom === 1);
  if (!R0.svg) R0.body.prepend(svg);
  R0.svg = svg;
  R0.playhead = svg.querySelector("line.playhead");
  if (R0.box.classList.contains("playing")) R0.playhead.setAttribute("visibility", "visible");
  R0.stops = null;
}

// The text of a note, as the dump gives it.
function noteText(r, k) {
  const n = r.notes;
  return r.label + ": measure " + n[k + 1] + ", position " + D.positions[n[k + 2]] + ", note " + D.notes[n[k + 3]] +
    ", velocity " + D.velocities[n[k + 4]] + ", duration " + D.durations[n[k + 5]] +
    (drumName(n[k + 3]) && r.mix && r.mix.drum ? " (" + drumName(n[k + 3]) + ")" : "");
}

// Every event of the roll at a tick, the given one first.
function textAt(R0, tick, first) {
  const lines = first ? [first] : [];
  R0.runs.forEach((r, ri) => {
    for (let k = 0; k < r.notes.length; k += 6) {
      if (r.notes[k] === tick) { const t = noteText({ ...r, mix: R0.mixes[ri] }, k); if (t !== first) lines.push(t); }
    }
    for (const m of r.marks) if (m[0] === tick) lines.push(r.label + ": " + m[1].trimStart());
  });
  return lines.join("\n");
}

function showAt(R0, target) {
  const hl = R0.svg.querySelector("rect.hl");
  let text;
  if (target.dataset.t !== undefined) {
    text = textAt(R0, +target.dataset.t, null);
  } else {
    const ri = +target.parentNode.dataset.r, r = R0.runs[ri], k = +target.dataset.k;
    text = textAt(R0, r.notes[k], noteText({ ...r, mix: R0.mixes[ri] }, k));
  }
  for (const a of ["x", "y", "width", "height"]) hl.setAttribute(a, target.getAttribute(a));
  hl.setAttribute("visibility", "visible");
  const tip = R0.tip;
  tip.textContent = text;
  tip.hidden = false;
  // Beside the event: right of it, or left of it where the roll ends.
  const at = target.getBoundingClientRect(), box = R0.box.getBoundingClientRect();
  tip.style.top = Math.round(at.top - box.top) + "px";
  const width = Math.min(tip.offsetWidth, box.width);
  const right = at.right - box.left + 6;
  tip.style.left = Math.round(right + width <= box.width ? right : Math.max(0, at.left - box.left - 6 - width)) + "px";
}

// The notes and marks in time order, for the keyboard.
function stopsOf(R0) {
  if (!R0.stops) {
    R0.stops = [...R0.svg.querySelectorAll("rect[data-k], rect.mark")].sort((a, b) =>
      +a.getAttribute("x") - +b.getAttribute("x") || +a.getAttribute("y") - +b.getAttribute("y"));
  }
  return R0.stops;
}

function hookRoll(R0) {
  const { box, svg } = R0;
  let cursor = -1;
  svg.addEventListener("mouseover", (e) => {
    const t = e.target;
    if (t.dataset && (t.dataset.k !== undefined || t.dataset.t !== undefined)) showAt(R0, t);
  });
  box.addEventListener("keydown", (e) => {
    if (e.key === " " && (e.target === box || e.target.classList.contains("play"))) {
      toggle(R0);
      e.preventDefault();
    } else if ((e.key === "ArrowRight" || e.key === "ArrowLeft") && e.target === box) {
      const stops = stopsOf(R0);
      if (!stops.length) return;
      cursor = Math.max(0, Math.min(stops.length - 1, cursor + (e.key === "ArrowRight" ? 1 : -1)));
      showAt(R0, stops[cursor]);
      const x = +stops[cursor].getAttribute("x");
      if (x < R0.body.scrollLeft || x > R0.body.scrollLeft + R0.body.clientWidth - 40) R0.body.scrollLeft = x - 60;
      e.preventDefault();
    }
  });
  R0.body.addEventListener("wheel", (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    zoomBy(R0, e.deltaY < 0 ? 1.25 : 1 / 1.25);
  }, { passive: false });
}

// The player. Only WebAudio's own nodes: oscillators, noise from a buffer,
// filters, gains and panners; nothing is fetched.
const Player = { ac: null, current: null, last: null };
const LEAD = 0.03;      // seconds from the press to the roll's start
const AHEAD = 0.2;      // how far ahead the scheduler places notes
const TIMBRES = {
  bass: { type: "triangle", cutoff: 1400, attack: 0.005, decay: 0.25, sustain: 0.7, release: 0.06, level: 0.5 },
  chords: { type: "sawtooth", cutoff: 1800, attack: 0.008, decay: 0.4, sustain: 0.5, release: 0.12, level: 0.16 },
  lead: { type: "square", cutoff: 2600, attack: 0.005, decay: 0.2, sustain: 0.6, release: 0.08, level: 0.14 },
};

// What a roll plays: each run's notes as the MIDI export plays them (its
// cuts, left-out doubles, and no note past the run's end), its volume, pan,
// sustain and pitch events, looping over the roll's whole bars.
function planOf(R0) {
  const parts = R0.runs.map((r, ri) => {
    const mix = R0.mixes[ri];
    const played = new Map(r.cut.map((c) => [c[0], c[1]]));
    const notes = [];
    for (let k = 0, i = 0; k < r.notes.length; k += 6, i++) {
      const d = played.has(i) ? played.get(i) : r.notes[k + 5];
      // The export's velocity: the dump's for the stored half velocity, at least 1.
      if (d > 0) notes.push({ on: r.notes[k], off: r.notes[k] + d, pitch: r.notes[k + 3], velocity: Math.max(1, +D.velocities[r.notes[k + 4]]) });
    }
    // The MIDI file orders a run's events by tick.
    const sound = r.sound.map((e, i) => [e, i]).sort((a, b) => a[0][0] - b[0][0] || a[1] - b[1]).map((e) => e[0]);
    const pedal = sound.filter((e) => e[1] === 64);
    // From each pedal event, the tick at which the pedal is next let up.
    const up = new Array(pedal.length + 1).fill(R0.end);
    for (let i = pedal.length - 1; i >= 0; i--) up[i] = pedal[i][2] < 64 ? pedal[i][0] : up[i + 1];
    // A note whose end comes while the pedal is down sounds until it is let
    // up, or the roll's end; the pedal's events at the note's own end tick
    // come after its note-off, as in the MIDI file.
    for (const n of notes) {
      let lo = 0, hi = pedal.length;  // the first pedal event at or after the note's end
      while (lo < hi) { const mid = (lo + hi) >> 1; if (pedal[mid][0] < n.off) lo = mid + 1; else hi = mid; }
      n.release = lo > 0 && pedal[lo - 1][2] >= 64 ? up[lo] : n.off;
    }
    return { ri, part: r.part, mix, voice: mix.drum ? "drum" : voiceOf(r, mix), notes,
             controls: sound.filter((e) => e[1] === 7 || e[1] === 10 || (e[1] === -1 && !mix.drum)) };
  });
  const items = [];
  for (const p of parts) {
    for (const n of p.notes) items.push({ tick: n.on, p, n });
    for (const c of p.controls) items.push({ tick: c[0], p, c });
  }
  items.sort((a, b) => a.tick - b.tick);
  return { parts, items, end: R0.end };
}

const gainOf = (volume) => (volume / 127) * (volume / 127);
const panOf = (pan) => Math.max(-1, Math.min(1, (pan - 64) / 63));

// Each run's strip: mute, volume (CC 7), pan (CC 10), into out.
function channels(ac, out, plan, R0) {
  const master = ac.createGain();
  master.gain.value = 0.8;
  master.connect(out);
  return plan.parts.map((p) => {
    const mute = ac.createGain(), volume = ac.createGain(), pan = ac.createStereoPanner();
    mute.gain.value = audible(R0, p.ri) ? 1 : 0;
    volume.gain.value = gainOf(p.mix.volume);
    pan.pan.value = panOf(p.mix.pan);
    mute.connect(volume).connect(pan).connect(master);
    // The part's pitch bend in cents, which every voice of the part follows.
    const bend = ac.createConstantSource();
    bend.offset.value = 0;
    bend.start(0);
    return { mute, volume, pan, master, bend };
  });
}

// Each loop starts from the parts' own mix.
function resetChannels(chain, plan, when) {
  plan.parts.forEach((p, i) => {
    chain[i].volume.gain.setValueAtTime(gainOf(p.mix.volume), when);
    chain[i].pan.pan.setValueAtTime(panOf(p.mix.pan), when);
    chain[i].bend.offset.setValueAtTime(0, when);
  });
}

function noiseOf(ac) {
  if (!ac.styNoise) {
    const b = ac.createBuffer(1, ac.sampleRate, ac.sampleRate), d = b.getChannelData(0);
    let seed = 1;
    for (let i = 0; i < d.length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = seed / 2147483648 - 1;
    }
    ac.styNoise = b;
  }
  return ac.styNoise;
}

function envelope(ac, out, when, level, decay) {
  const g = ac.createGain();
  g.gain.value = 0;
  g.gain.setValueAtTime(level, when);
  g.gain.exponentialRampToValueAtTime(0.0005, when + decay);
  g.connect(out);
  return g;
}

function tone(ac, out, when, type, from, to, level, decay) {
  const o = ac.createOscillator();
  o.type = type;
  o.frequency.setValueAtTime(from, when);
  if (to !== from) o.frequency.exponentialRampToValueAtTime(to, when + decay * 0.5);
  o.connect(envelope(ac, out, when, level, decay));
  o.start(when);
  o.stop(when + decay + 0.01);
}

function hiss(ac, out, when, filter, frequency, level, decay) {
  const n = ac.createBufferSource();
  n.buffer = noiseOf(ac);
  const f = ac.createBiquadFilter();
  f.type = filter;
  f.frequency.value = frequency;
  n.connect(f).connect(envelope(ac, out, when, level, decay));
  n.start(when);
  n.stop(when + decay + 0.01);
}

// The drum voice of a General MIDI drum note, by its family.
function drum(ac, out, when, note, level) {
  if (note === 35 || note === 36) return tone(ac, out, when, "sine", 150, 45, level, 0.35);
  if (note === 37) return tone(ac, out, when, "triangle", 800, 500, level * 0.6, 0.05);
  if (note === 38 || note === 40) {
    tone(ac, out, when, "triangle", 190, 150, level * 0.5, 0.08);
    return hiss(ac, out, when, "highpass", 1200, level * 0.7, 0.18);
  }
  if (note === 39) return hiss(ac, out, when, "bandpass", 1200, level, 0.12);
  if (note === 42 || note === 44) return hiss(ac, out, when, "highpass", 7000, level * 0.5, 0.05);
  if (note === 46) return hiss(ac, out, when, "highpass", 7000, level * 0.5, 0.3);
  if ([49, 52, 55, 57].includes(note)) return hiss(ac, out, when, "highpass", 5000, level * 0.5, 1.2);
  if ([51, 53, 59].includes(note)) return hiss(ac, out, when, "highpass", 6000, level * 0.35, 0.6);
  if ([41, 43, 45, 47, 48, 50].includes(note)) {
    const f = 80 + (note - 41) * 18;
    return tone(ac, out, when, "sine", f, f * 0.7, level, 0.3);
  }
  if ([54, 69, 70, 73, 74].includes(note)) return hiss(ac, out, when, "highpass", 8000, level * 0.5, 0.08);
  // Hand percussion: bongos, congas, timbales, cowbell, agogos, blocks, and
  // any other note: a short tuned knock.
  const f = 200 * Math.pow(2, (note - 54) / 24);
  return tone(ac, out, when, "triangle", f, f * 0.9, level * 0.7, 0.12);
}

// A pitched voice: an oscillator through a filter and an envelope, bent
// by the part's bend.
function pitchedNote(ac, out, p, n, when, release, level, bend) {
  const t = TIMBRES[p.voice];
  const o = ac.createOscillator();
  o.type = t.type;
  o.frequency.value = 440 * Math.pow(2, (n.pitch - 69) / 12);
  const f = ac.createBiquadFilter();
  f.type = "lowpass";
  f.frequency.value = t.cutoff;
  const g = ac.createGain();
  const peak = t.level * level;
  const attack = Math.min(t.attack, Math.max(0.001, (release - when) / 2));
  g.gain.value = 0;
  g.gain.setValueAtTime(0, when);
  g.gain.linearRampToValueAtTime(peak, when + attack);
  g.gain.setTargetAtTime(peak * t.sustain, when + attack, t.decay / 3);
  g.gain.setTargetAtTime(0, release, t.release / 3);
  bend.connect(o.detune);
  o.connect(f).connect(g).connect(out);
  o.start(when);
  o.stop(release + t.release * 3);
}

function schedule(run, item, t0) {
  const { ac, chain, spt } = run;
  const strip = chain[run.plan.parts.indexOf(item.p)];
  if (item.c) {
    const when = t0 + item.c[0] * spt;
    if (item.c[1] === 7) strip.volume.gain.setValueAtTime(gainOf(item.c[2]), when);
    else if (item.c[1] === 10) strip.pan.pan.setValueAtTime(panOf(item.c[2]), when);
    // PITCH: two semitones each way.
    else strip.bend.offset.setValueAtTime(((item.c[2] - 8192) / 8192) * 200, when);
    return;
  }
  const p = item.p, n = item.n;
  const when = t0 + n.on * spt, off = t0 + n.off * spt, release = t0 + n.release * spt;
  run.log.push([p.ri, p.part, n.pitch, when - run.start, off - run.start]);
  const level = n.velocity / 127;
  if (p.voice === "drum") return drum(ac, strip.mute, when, n.pitch, level);
  pitchedNote(ac, strip.mute, p, n, when, release, level, strip.bend);
}

// Places the events up to the horizon, loop after loop.
function pump(run) {
  const horizon = run.ac.currentTime + AHEAD;
  const { items } = run.plan;
  for (;;) {
    const t0 = run.start + run.iteration * run.loop;
    if (run.cursor === 0) {
      if (t0 > horizon) return;
      if (!run.reset) { resetChannels(run.chain, run.plan, t0); run.reset = true; }
    }
    if (run.cursor >= items.length) {
      run.iteration++;
      run.cursor = 0;
      run.reset = false;
      continue;
    }
    const item = items[run.cursor];
    if (t0 + item.tick * run.spt > horizon) return;
    schedule(run, item, t0);
    run.cursor++;
  }
}

function audioContext() {
  if (!Player.ac) Player.ac = new AudioContext({ latencyHint: "interactive" });
  return Player.ac;
}

function start(R0) {
  const ac = audioContext();
  const clicked = ac.currentTime;
  if (ac.state !== "running") ac.resume();
  const plan = planOf(R0);
  const spt = 60 / (R0.sound.tempo * R0.rate * 96);
  const run = { R0, ac, plan, spt, loop: plan.end * spt, start: clicked + LEAD, clicked, chain: channels(ac, ac.destination, plan, R0),
                iteration: 0, cursor: 0, reset: false, log: [] };
  pump(run);
  run.timer = setInterval(() => pump(run), 25);
  Player.current = run;
  Player.last = run;
  R0.play.textContent = "\u25A0 Stop";
  R0.box.classList.add("playing");
  R0.playhead.setAttribute("visibility", "visible");
  const frame = () => {
    if (Player.current !== run) return;
    const t = Math.max(0, ac.currentTime - run.start);
    const tick = ((t % run.loop) / run.loop) * plan.end;
    const x = R0.x(tick);
    R0.playhead.setAttribute("x1", x);
    R0.playhead.setAttribute("x2", x);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function stop() {
  const run = Player.current;
  if (!run) return;
  Player.current = null;
  clearInterval(run.timer);
  const master = run.chain.length ? run.chain[0].master : null;
  if (master) { master.gain.setValueAtTime(0, run.ac.currentTime); master.disconnect(); }
  for (const c of run.chain) c.bend.stop();
  run.R0.play.textContent = "\u25B6 Play";
  run.R0.box.classList.remove("playing");
  run.R0.playhead.setAttribute("visibility", "hidden");
}

// Starting a roll stops the one playing.
function toggle(R0) {
  const same = Player.current && Player.current.R0 === R0;
  stop();
  if (!same) start(R0);
}

// Renders one loop of a roll, as it is muted and soloed, into an
// OfflineAudioContext; the WAV button saves it and the tests listen to it.
// Resolves to the AudioBuffer; its notes' scheduled times are in .log.
function renderRoll(box, options) {
  const R0 = box.sty;
  const o = options || {};
  const rate = o.sampleRate || 44100;
  const plan = planOf(R0);
  const spt = 60 / (R0.sound.tempo * R0.rate * 96);
  const tail = 1.5;
  const ac = new OfflineAudioContext(2, Math.ceil((plan.end * spt + tail) * rate), rate);
  const run = { R0, ac, plan, spt, loop: plan.end * spt, start: 0, chain: channels(ac, ac.destination, plan, R0),
                iteration: 0, cursor: 0, log: [] };
  resetChannels(run.chain, plan, 0);
  for (const item of plan.items) schedule(run, item, 0);
  return ac.startRendering().then((buffer) => { buffer.log = run.log; return buffer; });
}

function wavOf(buffer) {
  const channels = buffer.numberOfChannels, n = buffer.length, size = 44 + n * channels * 2;
  const v = new DataView(new ArrayBuffer(size));
  const text = (at, s) => { for (let i = 0; i < s.length; i++) v.setUint8(at + i, s.charCodeAt(i)); };
  text(0, "RIFF"); v.setUint32(4, size - 8, true); text(8, "WAVE"); text(12, "fmt ");
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, channels, true);
  v.setUint32(24, buffer.sampleRate, true); v.setUint32(28, buffer.sampleRate * channels * 2, true);
  v.setUint16(32, channels * 2, true); v.setUint16(34, 16, true); text(36, "data"); v.setUint32(40, n * channels * 2, true);
  const data = [];
  for (let c = 0; c < channels; c++) data.push(buffer.getChannelData(c));
  let at = 44;
  for (let i = 0; i < n; i++) {
    for (let c = 0; c < channels; c++, at += 2) v.setInt16(at, Math.round(Math.max(-1, Math.min(1, data[c][i])) * 32767), true);
  }
  return v.buffer;
}

function saveWav(R0) {
  R0.saved.textContent = "rendering\u2026";
  renderRoll(R0.box).then((buffer) => {
    R0.saved.textContent = "";
    const url = URL.createObjectURL(new Blob([wavOf(buffer)], { type: "audio/wav" }));
    const a = el("a");
    a.href = url;
    a.download = (D.file + " " + R0.label).replace(/[^A-Za-z0-9._-]+/g, "-") + ".wav";
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }).catch((e) => {
    // A roll too long for the browser to render at once, say.
    R0.saved.textContent = "no WAV: " + e.message;
  });
}

// For the tests and for anyone who scripts the page.
window.stydump = { renderRoll, wavOf, player: Player };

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
