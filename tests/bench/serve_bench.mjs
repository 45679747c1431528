// serve_bench.mjs GAUGEHOST GAUGES_DIR SOURCE_DIR [SECONDS] [VIEWERS]: the live server with a
// flight feed and cockpit displays, measured (a benchmark, not a test: it asserts nothing).
//
// The committed FlightGear recording is sent over UDP at FlightGear's 10 lines a second, its
// time made to run on, to `gaugehost serve docs/panel.json --feed`; VIEWERS (10) pages of
// Debian's Chromium show /window/0 as cockpit displays. It prints, as a table:
//   - the server's CPU with no viewer and with the viewers, and so per viewer;
//   - the time from a feed datagram's arrival at the server to the frame leaving it, and to
//     the browser's paint (p50, p95), from the moments the server stamps on each frame and
//     the page's own clock (one machine: one clock);
//   - the server's memory (resident set) at the start and the end of the run, and the most.
// SECONDS (60) is how long the viewers watch; SERVE_BENCH_SECONDS=3600 runs the hour.
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import path from "node:path";

const [gaugehost, gaugesDir, source, secondsArg, viewersArg] = process.argv.slice(2);
const seconds = Number(secondsArg || process.env.SERVE_BENCH_SECONDS || 60), viewers = Number(viewersArg || 10);
const chromiumPath = "/usr/bin/chromium";
if (!fs.existsSync(chromiumPath)) { console.log("serve bench: skipped: Chromium is not installed"); process.exit(0); }
const { chromium } = await import(path.join(source, "tests/e2e/node_modules/playwright-core/index.mjs"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const sock = dgram.createSocket("udp4");
await new Promise((r) => sock.bind(0, "127.0.0.1", r));
const feedPort = sock.address().port;
sock.close();
const server = spawn(gaugehost, ["serve", path.join(source, "docs/panel.json"), "--gauges", gaugesDir, "--port", "0",
  "--feed", `udp://127.0.0.1:${feedPort}`, "--map", path.join(source, "docs/flightgear/kv-gauges-map.json")],
  { stdio: ["ignore", "pipe", "pipe"] });
let out = "";
server.stdout.on("data", (d) => (out += d));
server.stderr.on("data", () => {});
let url;
for (let i = 0; i < 300 && !url; ++i, await sleep(100)) url = (/(http:\/\/[^ ]+\/) /.exec(out) || [])[1];
if (!url) throw new Error("the server printed no URL");

// The recording, sent on and on at 10 lines a second, its time running on.
const lines = fs.readFileSync(path.join(source, "tests/fixture/flight/climb-turn.txt"), "utf8").trim().split("\n");
const sender = dgram.createSocket("udp4");
let sent = 0;
const feed = setInterval(() => {
  const fields = lines[sent % lines.length].split("\t");
  fields[0] = (sent / 10).toFixed(2);
  sender.send(fields.join("\t") + "\n", feedPort, "127.0.0.1");
  sent++;
}, 100);

function usage() {
  const stat = fs.readFileSync(`/proc/${server.pid}/stat`, "utf8").split(") ")[1].split(" ");
  const ticks = Number(stat[11]) + Number(stat[12]);  // utime + stime
  const rss = Number(fs.readFileSync(`/proc/${server.pid}/statm`, "utf8").split(" ")[1]) * 4;  // KiB
  return { ticks, rss, at: Date.now() };
}
const cpu = (a, b) => ((b.ticks - a.ticks) / 100) / ((b.at - a.at) / 1000) * 100;  // % of a core

await sleep(3000);
const idle0 = usage();
await sleep(10000);
const idle1 = usage();

const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox", "--disable-gpu"] });
const pages = [];
for (let i = 0; i < viewers; ++i) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await page.goto(url + "window/0");
  pages.push(page);
}
await sleep(5000);  // warm-up
for (const p of pages) await p.evaluate(() => (window.frameTimes.length = 0));
const watch0 = usage();
let peak = watch0.rss;
const samples = [];  // the resident set at each tenth of the run, to show it flat or growing
for (const start = Date.now(), end = start + seconds * 1000; Date.now() < end; await sleep(1000)) {
  const u = usage();
  peak = Math.max(peak, u.rss);
  if (Date.now() - start >= (samples.length + 1) * seconds * 100) samples.push(u.rss);
}
const watch1 = usage();
const frames = [];
for (const p of pages) frames.push(...(await p.evaluate(() => window.frameTimes)));
await browser.close();
clearInterval(feed);
sender.close();
server.kill("SIGTERM");

const fed = frames.filter((f) => f.feedArrival > 0);
const pct = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const leaving = fed.map((f) => f.sent - f.feedArrival), painted = fed.map((f) => f.painted - f.feedArrival);
const idleCpu = cpu(idle0, idle1), watchCpu = cpu(watch0, watch1);
const row = (k, v) => console.log(`| ${k} | ${v} |`);
console.log(`\nserve bench: ${viewers} viewers of /window/0 for ${seconds} s, the feed at 10 lines a second, ${fed.length} frames painted`);
console.log("| measure | value |\n|---|---|");
row("server CPU, no viewer", idleCpu.toFixed(1) + " % of a core");
row(`server CPU, ${viewers} viewers`, watchCpu.toFixed(1) + " % of a core");
row("server CPU per viewer", ((watchCpu - idleCpu) / viewers).toFixed(2) + " % of a core");
row("feed arrival to frame leaving the server, p50 / p95", `${pct(leaving, 0.5).toFixed(1)} / ${pct(leaving, 0.95).toFixed(1)} ms`);
row("feed arrival to the browser's paint, p50 / p95", `${pct(painted, 0.5).toFixed(1)} / ${pct(painted, 0.95).toFixed(1)} ms`);
row("server memory, start / end / most", `${(watch0.rss / 1024).toFixed(1)} / ${(watch1.rss / 1024).toFixed(1)} / ${(peak / 1024).toFixed(1)} MiB`);
row("server memory at each tenth of the run", samples.map((k) => (k / 1024).toFixed(1)).join(", ") + " MiB");
