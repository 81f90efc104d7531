// Draws the tutorial's mascot frames and synthesises its two sounds. The outputs are committed; run
// this again only to change them: `node scripts/make-tutorial-media.mjs` (needs Debian's chromium
// and lame).
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const out = resolve(dirname(fileURLToPath(import.meta.url)), "../src/features/tutorial");
const SIZE = 480;

// The mascot: a round violet character with a screen face. Each frame changes the eyes, the mouth or
// the hands; the body stays put so the loop reads as one character moving.
const eyes = {
  open: `<ellipse cx="196" cy="222" rx="20" ry="26" fill="#f5f3ff"/><ellipse cx="284" cy="222" rx="20" ry="26" fill="#f5f3ff"/>
         <circle cx="201" cy="228" r="9" fill="#1e1b4b"/><circle cx="289" cy="228" r="9" fill="#1e1b4b"/>
         <circle cx="205" cy="222" r="3" fill="#fff"/><circle cx="293" cy="222" r="3" fill="#fff"/>`,
  closed: `<path d="M176 226 q20 14 40 0" stroke="#f5f3ff" stroke-width="7" fill="none" stroke-linecap="round"/>
           <path d="M264 226 q20 14 40 0" stroke="#f5f3ff" stroke-width="7" fill="none" stroke-linecap="round"/>`,
  half: `<ellipse cx="196" cy="226" rx="20" ry="13" fill="#f5f3ff"/><ellipse cx="284" cy="226" rx="20" ry="13" fill="#f5f3ff"/>
         <circle cx="200" cy="229" r="7" fill="#1e1b4b"/><circle cx="288" cy="229" r="7" fill="#1e1b4b"/>`,
  wink: `<ellipse cx="196" cy="222" rx="20" ry="26" fill="#f5f3ff"/><circle cx="201" cy="228" r="9" fill="#1e1b4b"/>
         <circle cx="205" cy="222" r="3" fill="#fff"/>
         <path d="M264 228 q20 -16 40 0" stroke="#f5f3ff" stroke-width="7" fill="none" stroke-linecap="round"/>`,
};
const mouths = {
  none: "",
  line: `<path d="M222 282 h36" stroke="#f5f3ff" stroke-width="6" stroke-linecap="round"/>`,
  smile: `<path d="M210 276 q30 30 60 0" stroke="#f5f3ff" stroke-width="7" fill="none" stroke-linecap="round"/>`,
  grill: `<rect x="206" y="270" width="68" height="26" rx="12" fill="#f5f3ff"/>
          <path d="M223 270 v26 M240 270 v26 M257 270 v26" stroke="#7c3aed" stroke-width="4"/>`,
};
const arms = {
  down: `<path d="M122 300 q-34 30 -22 74" stroke="#8b5cf6" stroke-width="22" fill="none" stroke-linecap="round"/>
         <path d="M358 300 q34 30 22 74" stroke="#8b5cf6" stroke-width="22" fill="none" stroke-linecap="round"/>`,
  point: `<path d="M122 300 q-34 30 -22 74" stroke="#8b5cf6" stroke-width="22" fill="none" stroke-linecap="round"/>
          <path d="M358 296 q52 -18 74 -78" stroke="#8b5cf6" stroke-width="22" fill="none" stroke-linecap="round"/>
          <path d="M432 218 l8 -30" stroke="#c4b5fd" stroke-width="12" stroke-linecap="round"/>`,
};

const frames = [
  ["welcome-01-eyes-open", eyes.open, mouths.line, arms.down],
  ["welcome-02-eyes-blink", eyes.closed, mouths.line, arms.down],
  ["welcome-03-eyes-reopen", eyes.half, mouths.line, arms.down],
  ["welcome-04-mouth-reveal", eyes.open, mouths.smile, arms.down],
  ["welcome-05-smile-grill", eyes.open, mouths.grill, arms.down],
  ["welcome-06-wink-smile", eyes.wink, mouths.smile, arms.down],
  ["welcome-07-hands-point", eyes.open, mouths.grill, arms.point],
];

function mascot(eye, mouth, arm) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 480 480">
  <defs>
    <radialGradient id="body" cx="40%" cy="30%" r="75%"><stop offset="0" stop-color="#a78bfa"/><stop offset="1" stop-color="#5b21b6"/></radialGradient>
    <linearGradient id="face" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1e1b4b"/><stop offset="1" stop-color="#312e81"/></linearGradient>
  </defs>
  <ellipse cx="240" cy="452" rx="120" ry="14" fill="#000" opacity="0.25"/>
  <path d="M240 70 v-26" stroke="#a78bfa" stroke-width="8" stroke-linecap="round"/>
  <circle cx="240" cy="38" r="14" fill="#f472b6"/>
  ${arm}
  <path d="M196 400 v40 M284 400 v40" stroke="#6d28d9" stroke-width="24" stroke-linecap="round"/>
  <rect x="100" y="70" width="280" height="340" rx="130" fill="url(#body)"/>
  <rect x="138" y="160" width="204" height="160" rx="70" fill="url(#face)"/>
  ${eye}
  ${mouth}
  <ellipse cx="160" cy="120" rx="30" ry="14" fill="#fff" opacity="0.18" transform="rotate(-25 160 120)"/>
</svg>`;
}

async function drawFrames() {
  mkdirSync(join(out, "images"), { recursive: true });
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const page = await browser.newPage({ viewport: { width: SIZE, height: SIZE } });
    for (const [name, eye, mouth, arm] of frames) {
      await page.setContent(`<html><body style="margin:0;background:transparent">${mascot(eye, mouth, arm)}</body></html>`);
      await page.screenshot({ path: join(out, "images", `${name}.png`), omitBackground: true, clip: { x: 0, y: 0, width: SIZE, height: SIZE } });
    }
  } finally {
    await browser.close();
  }
}

// 16-bit mono PCM at 44.1 kHz from a function of time in seconds.
function wav(seconds, sample) {
  const rate = 44100;
  const n = Math.round(seconds * rate);
  const data = Buffer.alloc(44 + n * 2);
  data.write("RIFF", 0);
  data.writeUInt32LE(36 + n * 2, 4);
  data.write("WAVEfmt ", 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24);
  data.writeUInt32LE(rate * 2, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write("data", 36);
  data.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, sample(i / rate))) * 32767), 44 + i * 2);
  return data;
}

const tone = (t, f) => Math.sin(2 * Math.PI * f * t);
// A soft click: a short, falling tone with a fast decay.
const button = (t) => 0.6 * Math.exp(-t * 38) * tone(t, 880 - 300 * t) + 0.15 * Math.exp(-t * 90) * tone(t, 1760);
// A welcome chime: four notes of a major chord, each with its own bell-like decay.
const notes = [523.25, 659.25, 783.99, 1046.5];
const homepage = (t) =>
  notes.reduce((sum, f, i) => {
    const start = i * 0.16;
    if (t < start) return sum;
    const u = t - start;
    return sum + 0.22 * Math.exp(-u * 3.2) * (tone(u, f) + 0.3 * tone(u, 2 * f)) * Math.min(1, u * 200);
  }, 0);

function makeSounds() {
  mkdirSync(join(out, "sounds"), { recursive: true });
  const tmp = mkdtempSync(join(tmpdir(), "tutorial-sounds-"));
  try {
    for (const [name, seconds, fn] of [["button", 0.18, button], ["homepage", 1.6, homepage]]) {
      const source = join(tmp, `${name}.wav`);
      writeFileSync(source, wav(seconds, fn));
      execFileSync("lame", ["--silent", "-b", "96", "--noreplaygain", "--tt", name, source, join(out, "sounds", `${name}.mp3`)]);
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}

await drawFrames();
makeSounds();
