// flightgear_test.mjs GAUGEHOST GAUGES_DIR SOURCE_DIR [SCREENSHOT]: the real flight simulator feeds the
// panel. Debian's FlightGear flies kv-twin (tests/flightgear/Aircraft) with the map's protocol
// sent twice: to `gaugehost serve`, and to this test, which keeps every line by its time. The
// gauges' texts and needles are read back from the server and checked against the line they
// show; a click on the radio stack must change FlightGear's standby frequency and the gauge
// must then show what FlightGear reports; the BARO knob must set its altimeter to standard.
// Exit 77 (skipped, saying why) where FlightGear cannot run here.
import { spawn, execFileSync } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const [gaugehost, gaugesDir, source, screenshot] = process.argv.slice(2);
const map = path.join(source, "docs/flightgear/kv-gauges-map.json");
const panel = path.join(source, "docs/panel.json");

function skip(why) {
  console.log("skipped: " + why);
  process.exit(77);
}
const fgfs = ["/usr/games/fgfs", "/usr/bin/fgfs"].find((p) => fs.existsSync(p));
if (!fgfs) {
  const free = Number(execFileSync("df", ["--output=avail", "-B1G", "/"]).toString().split("\n")[1]);
  skip(free < 6
    ? `FlightGear is not installed: this disk has ${free} GB free, and FlightGear needs 6 (scripts/setup-deps.sh installs it where there is room)`
    : "FlightGear is not installed (scripts/setup-deps.sh installs it: flightgear, xvfb, dbus-daemon)");
}
for (const tool of ["xvfb-run", "dbus-run-session"])
  try { execFileSync("sh", ["-c", "command -v " + tool]); } catch { skip(tool + " is not installed (scripts/setup-deps.sh)"); }

const work = fs.mkdtempSync(path.join(os.tmpdir(), "gaugehost-flightgear-"));
fs.mkdirSync(path.join(work, "Protocol"));
execFileSync(gaugehost, ["protocol", "--map", map, "-o", path.join(work, "Protocol/kv-gauges.xml")]);
const chunks = [...fs.readFileSync(path.join(work, "Protocol/kv-gauges.xml"), "utf8").matchAll(/<node>([^<]+)<\/node>/g)].map((m) => m[1]);

const children = [];
let failures = 0;
function fail(what) { console.log("not ok - " + what); failures++; }
function ok(what) { console.log("ok - " + what); }
function cleanUp() {
  for (const c of children) try { process.kill(-c.pid, "SIGKILL"); } catch {}
  fs.rmSync(work, { recursive: true, force: true });
}
process.on("exit", cleanUp);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, seconds, probe) {
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(250)) {
    const v = await probe().catch(() => null);
    if (v) return v;
  }
  throw new Error("timed out waiting for " + what);
}

// Free ports: two for the lines, one for the property server.
async function freePort(kind) {
  if (kind === "udp") {
    const s = dgram.createSocket("udp4");
    await new Promise((r) => s.bind(0, "127.0.0.1", r));
    const p = s.address().port;
    s.close();
    return p;
  }
  const s = net.createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const p = s.address().port;
  await new Promise((r) => s.close(r));
  return p;
}
const [feedPort, capturePort, propsPort] = [await freePort("udp"), await freePort("udp"), await freePort("tcp")];

// Every line FlightGear sends the test, by its time.
const lines = new Map();
const capture = dgram.createSocket("udp4");
capture.on("message", (m) => {
  const fields = m.toString().replace(/\n$/, "").split("\t");
  if (fields.length !== chunks.length) return;
  const line = {};
  chunks.forEach((c, i) => (line[c] = fields[i]));
  lines.set(Number(fields[0]), line);
});
await new Promise((r) => capture.bind(capturePort, "127.0.0.1", r));

const fgCommand = [path.join(source, "tests/flightgear/fgfs.sh"), work,
  `--generic=socket,out,10,127.0.0.1,${feedPort},udp,kv-gauges`,
  `--generic=socket,out,10,127.0.0.1,${capturePort},udp,kv-gauges`,
  `--telnet=${propsPort}`];
console.log("# FlightGear: " + fgCommand.join(" "));
const fg = spawn(fgCommand[0], fgCommand.slice(1), { detached: true, stdio: ["ignore", "ignore", "pipe"] });
children.push(fg);
let fgErrors = "";
fg.stderr.on("data", (d) => (fgErrors = (fgErrors + d).slice(-4000)));

const server = spawn(gaugehost, ["serve", panel, "--gauges", gaugesDir, "--port", "0",
  "--feed", `udp://127.0.0.1:${feedPort}`, "--map", map, "--props", `tcp://127.0.0.1:${propsPort}`],
  { detached: true, stdio: ["ignore", "pipe", "pipe"] });
children.push(server);
let serverOut = "", serverErr = "";
server.stdout.on("data", (d) => (serverOut += d));
server.stderr.on("data", (d) => (serverErr += d));
const url = await until("the server's URL", 30, async () => (/(http:\/\/[^ ]+\/) /.exec(serverOut) || [])[1]);
const api = async (p, body) => {
  const r = await fetch(url + p, body ? { method: "POST", body: JSON.stringify(body) } : {});
  if (!r.ok) throw new Error(p + ": HTTP " + r.status + " " + (await r.text()));
  return r.json();
};

// The property server, for reading FlightGear's own values and setting its controls.
async function property(command) {
  return new Promise((resolve, reject) => {
    const s = net.connect(propsPort, "127.0.0.1", () => s.write(command + "\r\n"));
    let got = "";
    s.on("data", (d) => {
      got += d;
      const m = /= '([^']*)'/.exec(got);
      if (m || command.startsWith("set")) { s.end("quit\r\n"); resolve(m ? m[1] : got); }
    });
    s.on("error", reject);
    setTimeout(() => { s.destroy(); reject(new Error("no answer to " + command)); }, 3000);
  });
}

try {
  await until("FlightGear's first lines (it takes half a minute)", 180, async () => (await api("api/status")).feed.state === "live");
  ok("the feed is live from FlightGear");
  const layout = await api("api/layout");
  const gaugeAt = (name) => layout.gauges.find((g) => g.gauge === name);

  // The flight: a turn and the flaps out, as the recording flew.
  await property("set /autopilot/kv-twin/heading-deg 150");
  await property("set /controls/flight/flaps 0.5");

  // The gauges against the line they show, for a few seconds of flight.
  const near = (text, value, slack) => Math.abs(Number(text) - value) <= slack;
  const f32 = Math.fround;
  let samples = 0;
  const problems = new Set();
  const check = (what, good) => { if (!good) problems.add(what); };
  for (const end = Date.now() + 15000; Date.now() < end; await sleep(300)) {
    const now = await api("api/elements");
    const line = lines.get(now.feedTime);
    if (!line) continue;
    samples++;
    const el = (name) => now.gauges.find((g) => g.gauge === name).elements;
    const kt = Number(line["/velocities/airspeed-kt"]), ft = Number(line["/instrumentation/altimeter/indicated-altitude-ft"]);
    const heading = Number(line["/orientation/heading-deg"]), windDir = Number(line["/environment/wind-from-heading-deg"]);
    const windKt = Number(line["/environment/wind-speed-kt"]), oat = Number(line["/environment/temperature-degc"]);
    const flaps = Number(line["/surface-positions/flap-pos-norm"]), fuel = Number(line["/consumables/fuel/total-fuel-lbs"]);
    // An empty field is a property not there (yet): the gauge keeps what it showed.
    const egt = line["/engines/engine[0]/egt-degf"] === "" ? null : Number(line["/engines/engine[0]/egt-degf"]);
    const pitot = el("Kv_PitotDial"), baro = el("Kv_BaroDial"), strip = el("Kv_InfoStrip"), deck = el("Kv_EngineDeck");
    check("airspeed text", near(pitot[3].text, f32(kt), 0.5 + 1e-6));
    check("airspeed needle", Math.abs(pitot[4].value - Math.min(kt, 450)) < 1e-9);
    check("altitude text", near(baro[2].text, f32(ft), 0.5 + 1e-6));
    check("wind arrow (wind direction less heading)", Math.abs(strip[9].value - (windDir - heading)) < 1e-9);
    check("wind speed text", near(strip[7].text, f32(windKt), 0.5 + 1e-6));
    check("wind direction text", near(strip[8].text, f32(windDir), 0.5 + 1e-6));
    const oatShown = oat > -0.01 ? strip[16] : strip[17];
    check("outside air temperature text", oatShown.visible && near(oatShown.text, f32(oat), 0.05 + 1e-6));
    const tatShown = oat > -0.01 ? strip[14] : strip[15];
    check("total air temperature text", tatShown.visible && near(tatShown.text, f32(oat), 0.5 + 1e-4));
    check("trailing-edge flap bar", Math.abs(deck[32].value2 - Math.min(40, flaps * 40)) < 1e-3);
    check("total fuel text", near(deck[28].text, f32(Math.min(fuel, 50000)), 0.5 + 1e-3));
    if (egt !== null) {
      const egtC = f32(((egt + 459.67 - 459.7) - 32) * 0.5556);
      check("EGT text", near(deck[16].text, Math.min(999, Math.max(0, egtC)), 0.5 + 1e-3));
    }
    check("ITT text (no such property in kv-twin: the panel's own value)", deck[14].text === "720");
  }
  if (samples < 10) fail(`the gauges were compared with FlightGear's lines only ${samples} times`);
  else if (problems.size) fail("the gauges differ from FlightGear's line in: " + [...problems].join(", "));
  else ok(`airspeed, altitude, heading, wind, temperatures, flaps and fuel follow FlightGear (${samples} frames compared)`);

  // A cockpit display of the window on a tablet while FlightGear flies, where Chromium is here.
  if (screenshot && fs.existsSync("/usr/bin/chromium")) {
    try {
      const { chromium } = await import(path.join(source, "tests/e2e/node_modules/playwright-core/index.mjs"));
      const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
      const tablet = await browser.newPage({ viewport: { width: 1024, height: 768 }, hasTouch: true, isMobile: true });
      await tablet.goto(url + "window/0");
      await until("the display's picture and the feed's state", 20, async () =>
        tablet.evaluate(() => document.getElementById("view").dataset.version && /live/.test(document.getElementById("state").textContent)));
      await tablet.screenshot({ path: screenshot });
      await browser.close();
      ok("a cockpit display on a tablet shows the flight with the feed live: " + screenshot);
    } catch (e) {
      fail("the cockpit display: " + e.message);
    }
  }

  const status = await api("api/status");
  if (status.feed.missing.some((m) => m.startsWith("/engines/engine[0]/itt-degf")) && status.feed.refused === 0)
    ok("the fields kv-twin lacks are listed, and no line was refused");
  else fail("feed status: " + JSON.stringify(status.feed));

  // A click on COM1's standby digits after the point (upper half: up a channel).
  const stack = gaugeAt("Kv_TunerBank");
  const before = Number(await property("get /instrumentation/comm[0]/frequencies/standby-mhz"));
  await api("api/click", { x: stack.x + 80, y: stack.y + 58 });
  const wanted = Math.round((before + 0.025) * 1000) / 1000;
  const after = await until("FlightGear's standby frequency to change", 10, async () => {
    const v = Number(await property("get /instrumentation/comm[0]/frequencies/standby-mhz"));
    return v !== before ? v : null;
  });
  if (Math.abs(after - wanted) < 1e-6)
    ok(`a click on the radio stack tuned FlightGear's COM1 standby from ${before} to ${after}`);
  else fail(`COM1 standby went from ${before} to ${after}, not ${wanted}`);
  const shown = (Math.floor(after * 100 + 0.05) / 100).toFixed(2);
  await until("the radio stack to show what FlightGear reports", 10, async () =>
    (await api("api/elements")).gauges.find((g) => g.gauge === "Kv_TunerBank").elements[3].text === shown);
  ok(`the radio stack shows FlightGear's ${shown}`);

  // The BARO knob sets the altimeter to standard in FlightGear.
  await property("set /instrumentation/altimeter/setting-inhg 30.12");
  await until("the altimeter setting to arrive", 10, async () =>
    (await api("api/elements")).gauges.find((g) => g.gauge === "Kv_BaroDial").elements[4].text === "30.12");
  const baro = gaugeAt("Kv_BaroDial");
  await api("api/click", { x: baro.x + 20, y: baro.y + 130 });
  await until("FlightGear's altimeter at 29.92", 10, async () =>
    Math.abs(Number(await property("get /instrumentation/altimeter/setting-inhg")) - 29.92) < 1e-6);
  await until("the altimeter to show 29.92", 10, async () =>
    (await api("api/elements")).gauges.find((g) => g.gauge === "Kv_BaroDial").elements[4].text === "29.92");
  ok("the BARO knob set FlightGear's altimeter to 29.92, and the gauge shows it");
} catch (e) {
  fail(String(e.stack || e));
  console.log("# FlightGear said (last lines):\n# " + fgErrors.split("\n").slice(-15).join("\n# "));
  console.log("# gaugehost said:\n# " + serverErr.split("\n").slice(-15).join("\n# "));
}
capture.close();
console.log(failures ? failures + " failed" : "all passed");
process.exit(failures ? 1 : 0);
