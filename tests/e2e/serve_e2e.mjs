// End to end: `gaugehost serve` in Debian's Chromium, driven by Playwright (playwright-core,
// pointed at /usr/bin/chromium; no browser is ever downloaded).
//   node serve_e2e.mjs GAUGEHOST GAUGES_DIR PANEL_JSON SCREENSHOT
// GAUGES_DIR holds the six modules and Kv_TestFixture.gau. Exits 77 with "skipped: why"
// where Chromium cannot run.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

const [gaugehost, gaugesDir, panelJson, screenshot] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

function skip(why) {
  console.log("skipped: " + why);
  process.exit(77);
}
if (!fs.existsSync(chromiumPath)) skip(chromiumPath + " is not installed (scripts/setup-deps.sh installs Debian's chromium)");
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (e) {
  skip("playwright-core is not installed in tests/e2e (scripts/setup-deps.sh runs npm ci there): " + e.message);
}
const probe = spawnSync(chromiumPath, ["--headless", "--no-sandbox", "--disable-gpu", "--dump-dom", "about:blank"], { timeout: 60000 });
if (probe.status !== 0) skip("Chromium does not start here: " + String(probe.stderr).split("\n").slice(0, 3).join(" "));

// ---- A panel of our own in a scratch folder: the six gauges as docs/panel.json places them,
// and the fixture gauge below them, whose token 503 makes it fault. ----
const work = fs.mkdtempSync(path.join(os.tmpdir(), "serve-e2e-"));
const panel = JSON.parse(fs.readFileSync(panelJson, "utf8"));
panel.size = [panel.size[0], panel.size[1] + 120];
panel.gauges.push({ module: "Kv_TestFixture.gau", x: 10, y: panel.size[1] - 110 });
for (const g of panel.gauges) fs.copyFileSync(path.join(gaugesDir, g.module), path.join(work, g.module));
const panelFile = path.join(work, "panel.json");
fs.writeFileSync(panelFile, JSON.stringify(panel, null, 1));

const server = spawn(gaugehost, ["serve", panelFile, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
let serverErr = "";
server.stderr.on("data", d => { serverErr += d; });
const url = await new Promise((resolve, reject) => {
  let out = "";
  server.stdout.on("data", d => {
    out += d;
    const m = /(http:\/\/[^\s]+)/.exec(out);
    if (m) resolve(m[1]);
  });
  server.on("exit", code => reject(new Error("gaugehost serve exited " + code + ": " + serverErr)));
  setTimeout(() => reject(new Error("no URL printed within 30 s: " + out + serverErr)), 30000);
});

const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox", "--disable-gpu"] });
const failures = [];
async function check(name, body) {
  try {
    await body();
    console.log("ok - " + name);
  } catch (e) {
    failures.push(name);
    console.log("not ok - " + name + "\n  " + String(e.stack || e).split("\n").slice(0, 6).join("\n  "));
  }
}
// As a linker writes its output: a new file in the old one's place, never the loaded one
// rewritten under a host that has it mapped.
function replaceFile(file, bytes) {
  fs.writeFileSync(file + ".new", bytes);
  fs.renameSync(file + ".new", file);
}
const until = async (what, test, ms = 10000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise(r => setTimeout(r, 100));
  }
};

try {
  const page = await browser.newPage({ viewport: { width: 1800, height: 1000 } });
  await page.goto(url);
  const layout = await (await fetch(url + "api/layout")).json();
  const gauge = name => layout.gauges.find(g => g.gauge === name);

  // A digest of the picture's pixels in a rectangle of panel pixels, read in the page.
  const region = (r) => page.evaluate(async (r) => {
    const img = document.getElementById("panel");
    await img.decode().catch(() => {});
    const c = document.createElement("canvas");
    c.width = r.w; c.height = r.h;
    const g = c.getContext("2d");
    g.drawImage(img, r.x, r.y, r.w, r.h, 0, 0, r.w, r.h);
    const d = g.getImageData(0, 0, r.w, r.h).data;
    let hash = 0, light = 0;
    for (let i = 0; i < d.length; i += 4) {
      hash = (hash * 31 + d[i] * 7 + d[i + 1] * 3 + d[i + 2]) >>> 0;
      light += d[i] + d[i + 1] + d[i + 2];
    }
    return { hash, light, version: img.dataset.version };
  }, r);
  const box = g => ({ x: g.x, y: g.y, w: g.w, h: g.h });

  await check("the page shows the six-gauge panel", async () => {
    await until("the picture", () => page.evaluate(() => document.getElementById("panel").naturalWidth));
    const size = await page.evaluate(() => [document.getElementById("panel").naturalWidth, document.getElementById("panel").naturalHeight]);
    assert.deepEqual(size, panel.size);
    const names = await page.locator("aside h2").allTextContents();
    for (const n of ["Kv_EngineDeck", "Kv_InfoStrip", "Kv_WarnPanel", "Kv_TunerBank", "Kv_PitotDial", "Kv_BaroDial"])
      assert.ok(names.includes(n), n + " in " + names);
    // Every variable the airspeed indicator reads has a labelled control.
    assert.match(await page.locator('section[data-gauge="Kv_PitotDial"] .var[data-token="61"] label').textContent(), /airspeed/i);
    await page.screenshot({ path: screenshot });
  });

  await check("hovering a clickable area shows its cursor and the gauge's tooltip", async () => {
    const tb = gauge("Kv_TunerBank");
    const img = page.locator("#panel");
    const at = await img.boundingBox();
    await page.mouse.move(at.x + tb.x + 45 + 11, at.y + tb.y + 55 + 6);
    assert.equal(await img.evaluate(e => e.style.cursor), "n-resize");
    assert.match(await page.locator("#tip").textContent(), /Radio Stack.*step up/);
  });

  await check("a click on COM1's standby upper digits changes the frequency drawn", async () => {
    const tb = gauge("Kv_TunerBank");
    const digits = { x: tb.x + 30, y: tb.y + 40, w: 75, h: 35 };
    const before = await region(digits);
    const standby = async () => (await (await fetch(url + "api/status")).json()).values["617"];
    const frequency = await standby();
    await page.locator("#panel").click({ position: { x: tb.x + 45 + 11, y: tb.y + 55 + 6 } });
    await until("the key event in the log", async () => /COM1 standby: whole MHz up/.test(await page.locator("#log").textContent()));
    await until("the radio model's answer", async () => (await standby()) !== frequency);
    await until("the digits drawn anew", async () => (await region(digits)).hash !== before.hash);
  });

  await check("a window and a gauge are cockpit displays of their own, on a tablet", async () => {
    const tablet = await browser.newPage({ viewport: { width: 1024, height: 768 }, hasTouch: true, isMobile: true });
    const shown = () => tablet.evaluate(() => {
      const v = document.getElementById("view");
      return { version: Number(v.dataset.version || 0), size: [Number(v.dataset.width), Number(v.dataset.height)],
               css: [parseFloat(v.style.width), parseFloat(v.style.height)], state: document.getElementById("state").textContent };
    });
    await tablet.goto(url + "window/0");
    await until("the window's picture", async () => (await shown()).version > 0);
    let s = await shown();
    assert.deepEqual(s.size, panel.size);
    assert.ok(Math.abs(s.css[0] - 1024) < 1 || Math.abs(s.css[1] - 768) < 1, "scaled to the screen: " + s.css);
    await tablet.screenshot({ path: screenshot.replace(/\.png$/, "-display.png") });
    // One gauge alone: the radio stack, a touch on COM1's standby whole MHz upper half.
    const tb = gauge("Kv_TunerBank");
    await tablet.goto(url + "gauge/Kv_TunerBank");
    await until("the gauge's picture", async () => (await shown()).version > 0);
    s = await shown();
    assert.deepEqual(s.size, [tb.w, tb.h]);
    const standby = async () => (await (await fetch(url + "api/status")).json()).values["617"];
    const frequency = await standby();
    const at = await tablet.locator("#view").boundingBox();
    const k = at.width / tb.w;
    await tablet.touchscreen.tap(at.x + (45 + 11) * k, at.y + (55 + 6) * k);
    await until("the touch to tune the radio", async () => (await standby()) !== frequency);
    assert.equal(s.state, "connected");
    await tablet.close();
  });

  await check("moving the airspeed control turns the needle", async () => {
    const pd = gauge("Kv_PitotDial");
    const before = await region(box(pd));
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=range][data-token="61"]').fill("120");
    await until("the needle to turn", async () => (await region(box(pd))).hash !== before.hash);
    // And the number box takes what the host takes: nan is shown back.
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=text][data-token="61"]').fill("nan");
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=text][data-token="61"]').press("Enter");
    await until("nan accepted", async () => (await (await fetch(url + "api/status")).json()).values["61"] === "nan");
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=text][data-token="61"]').fill("250");
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=text][data-token="61"]').press("Enter");
  });

  await check("the annunciator's lamp test lights every caption for its duration", async () => {
    const wp = gauge("Kv_WarnPanel");
    const area = wp.areas[0];
    const before = await region(box(wp));
    await page.locator("#panel").click({ position: { x: area.x + area.w / 2, y: area.y + area.h / 2 } });
    const lit = await until("every caption lit", async () => {
      const r = await region(box(wp));
      return r.light > before.light * 1.2 ? r : null;
    });
    // About a hundred updates at 18 a second; then the panel is as it was.
    await until("the lamp test to end", async () => (await region(box(wp))).light < lit.light * 0.9, 15000);
  });

  await check("the key event log, pause, step and run", async () => {
    await page.locator("#pause").click();
    await until("pause", async () => (await (await fetch(url + "api/status")).json()).paused);
    const f0 = (await (await fetch(url + "api/status")).json()).frame;
    await page.locator("#step").click();
    await until("one step", async () => (await (await fetch(url + "api/status")).json()).frame === f0 + 1);
    await page.locator("#run").click();
    await until("running again", async () => (await (await fetch(url + "api/status")).json()).frame > f0 + 5);
  });

  await check("a module that faults is reported while the others keep running", async () => {
    if (!layout.runner.survivesModuleCrash) {
      console.log("# skipped here: this host runs modules in its own process (" + layout.runner.kind + "), where a crash ends it");
      return;
    }
    await page.locator('section[data-gauge="Kv_TestFixture"] input[type=text][data-token="503"]').fill("2");
    await page.locator('section[data-gauge="Kv_TestFixture"] input[type=text][data-token="503"]').press("Enter");
    await until("the fault in the page", async () => /Kv_TestFixture.*faulted.*bad memory access/.test(await page.locator("#problems").textContent()));
    const pd = gauge("Kv_PitotDial");
    const before = await region(box(pd));
    await page.locator('section[data-gauge="Kv_PitotDial"] input[type=range][data-token="61"]').fill("300");
    await until("the other gauges to go on", async () => (await region(box(pd))).hash !== before.hash);
    // The fixed file, written again, brings the gauge back (the values stay: 503 back to 0 first).
    await fetch(url + "api/set", { method: "POST", body: JSON.stringify({ token: 503, value: "0" }) });
    const fixture = path.join(work, "Kv_TestFixture.gau");
    replaceFile(fixture, fs.readFileSync(fixture));
    const t = Date.now();
    await until("the gauge back", async () => !(await (await fetch(url + "api/layout")).json()).gauges.some(g => !g.running), 5000);
    assert.ok(Date.now() - t < 3000, "reload took " + (Date.now() - t) + " ms");
    await until("the page to drop the fault", async () => !/Kv_TestFixture/.test(await page.locator("#problems").textContent()));
  });

  await check("replacing a module file on disk shows the new module", async () => {
    replaceFile(path.join(work, "Kv_PitotDial.gau"), fs.readFileSync(path.join(gaugesDir, "Kv_BaroDial.gau")));
    await until("the new module in the page", async () => {
      const names = await page.locator("aside h2").allTextContents();
      return !names.includes("Kv_PitotDial") && names.filter(n => n === "Kv_BaroDial").length === 2;
    });
    assert.match(await page.locator("#notices").textContent(), /reloaded/);
  });

  await check("a second tab watches the same panel, and closing it leaves the first served", async () => {
    const second = await browser.newPage();
    await second.goto(url);
    await until("the picture in the second tab", () => second.evaluate(() => document.getElementById("panel").naturalWidth));
    await second.close();
    const f = (await (await fetch(url + "api/status")).json()).frame;
    await until("frames go on", async () => (await (await fetch(url + "api/status")).json()).frame > f);
  });

  await check("malformed requests get an HTTP error and the server keeps serving", async () => {
    const bad = [
      ["api/set", { method: "POST", body: "not json" }, 400],
      ["api/set", { method: "POST", body: JSON.stringify({ token: 61, value: "fast" }) }, 400],
      ["api/click", { method: "POST", body: JSON.stringify({ x: 99999, y: 1 }) }, 400],
      ["api/control", { method: "POST", body: JSON.stringify({ action: "explode" }) }, 400],
      ["api/seek", { method: "POST", body: JSON.stringify({ frame: 3 }) }, 400],
      ["api/status?log=-1", {}, 400],
      ["no/such/thing", {}, 404],
      ["api/set", { method: "POST", body: "x".repeat(200000) }, 413],
    ];
    for (const [p, init, status] of bad) {
      const r = await fetch(url + p, init);
      assert.equal(r.status, status, p + " " + (init.body || "").slice(0, 40));
      assert.ok((await r.json()).error, "an error message for " + p);
    }
    // A request line that is no HTTP at all.
    const net = await import("node:net");
    const u = new URL(url);
    const reply = await new Promise((resolve) => {
      const s = net.connect(Number(u.port), u.hostname, () => s.write("\x00\x01 garbage\r\n\r\n"));
      let got = "";
      s.on("data", d => { got += d; });
      s.on("close", () => resolve(got));
      s.setTimeout(5000, () => s.destroy());
    });
    assert.match(reply, /^HTTP\/1\.1 400/);
    assert.equal((await fetch(url + "api/layout")).status, 200);
  });
} finally {
  await browser.close();
  server.kill("SIGTERM");
  const code = await new Promise(r => server.on("exit", (c, s) => r(c ?? s)));
  if (code !== 0) failures.push("a clean stop on SIGTERM (exit " + code + ")");
  else console.log("ok - a clean stop on SIGTERM");
  fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length) {
  console.log(failures.length + " failed: " + failures.join("; "));
  process.exit(1);
}
