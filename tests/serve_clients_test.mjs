// serve_clients_test.mjs GAUGEHOST GAUGES_DIR PANEL: the live server stays reachable whatever
// clients on 127.0.0.1 do. Each case opens its hostile connections, then fetches the page a
// few times over some seconds while they stay open; every fetch must be answered. Then the
// server's own limits: a connection that sends nothing, one that sends a head a byte at a
// time, and one whose body promises more than it sends are each closed by the server within
// its request deadline (10 s) plus a margin, and a body too large is refused at once.
//
// Prints each case with how long the slowest page fetch took; exits 1 on the first case that
// fails, 77 (skipped) where node cannot open sockets.
import { spawn } from "node:child_process";
import net from "node:net";

const [gaugehost, gaugesDir, panel] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const RequestSeconds = 10;

const server = spawn(gaugehost, ["serve", panel, "--gauges", gaugesDir, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
let out = "";
server.stdout.on("data", (d) => (out += d));
server.stderr.on("data", (d) => (out += d));
let port;
for (let i = 0; i < 200 && !port; ++i, await sleep(50)) port = Number((/http:\/\/127\.0\.0\.1:(\d+)\//.exec(out) || [])[1]);
if (!port) {
  console.log("FAIL the server printed no URL:\n" + out);
  process.exit(1);
}

let failed = 0;
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failed++;
}

// The page, with a deadline of our own: a fetch that hangs is a failure, not a hung test.
async function fetchPage() {
  const started = Date.now();
  try {
    const res = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(5000) });
    const text = await res.text();
    return { ok: res.status === 200 && text.includes("<title>gaugehost serve</title>"), ms: Date.now() - started };
  } catch (e) {
    return { ok: false, ms: Date.now() - started, error: String(e) };
  }
}

function connect() {
  return new Promise((resolve) => {
    const s = net.connect(port, "127.0.0.1");
    s.closedAt = 0;
    s.on("close", () => (s.closedAt = Date.now()));
    s.on("error", () => {});
    s.on("data", (d) => (s.answer = (s.answer || "") + d));
    s.on("connect", () => resolve(s));
    setTimeout(() => resolve(s), 2000);
  });
}

// Opens `count` connections that behave as `start` makes them, then fetches the page every
// half second for `seconds`; every fetch must be answered.
async function whileOpen(name, count, seconds, start) {
  const sockets = [];
  for (let i = 0; i < count; ++i) {
    const s = await connect();
    start(s, i);
    sockets.push(s);
  }
  let slowest = 0, answered = 0, tries = 0, error = "";
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(500)) {
    const r = await fetchPage();
    tries++;
    if (r.ok) answered++;
    else error = r.error || "not the page";
    slowest = Math.max(slowest, r.ms);
  }
  check(answered === tries, `${name}: the page answered ${answered} of ${tries} times, the slowest in ${slowest} ms${error ? " (" + error + ")" : ""}`);
  for (const s of sockets) {
    clearInterval(s.dripping);
    s.destroy();
  }
}

// Many connections that send nothing at all.
await whileOpen("300 idle connections", 300, 3, () => {});
// Connections sending a request head a byte a second, never finishing it.
const head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + "a".repeat(200);
await whileOpen("200 connections sending a byte a second", 200, 5, (s) => {
  let at = 0;
  s.dripping = setInterval(() => s.writable && s.write(head[at++ % head.length]), 1000);
});
// Bodies that promise more than they send.
await whileOpen("100 connections whose body promises more than it sends", 100, 3, (s) =>
  s.write("POST /api/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n{\"61\":"));
// Far more connections from one address than it may keep.
await whileOpen("1500 connections at once", 1500, 2, () => {});

// The server's deadline ends each of them by itself.
const idle = await connect();
const slow = await connect();
const lying = await connect();
let at = 0;
slow.dripping = setInterval(() => slow.writable && slow.write(head[at++ % head.length]), 500);
lying.write("POST /api/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{\"61\":");
const opened = Date.now();
for (const end = opened + (RequestSeconds + 5) * 1000; Date.now() < end && !(idle.closedAt && slow.closedAt && lying.closedAt); )
  await sleep(200);
clearInterval(slow.dripping);
for (const [name, s] of [["an idle connection", idle], ["a head sent a byte at a time", slow], ["a body cut short", lying]])
  check(s.closedAt > 0, `${name} is closed by the server${s.closedAt ? " after " + ((s.closedAt - opened) / 1000).toFixed(1) + " s" : ""}`);

// A body larger than any request of the page is refused before it is read.
const big = await connect();
big.write("POST /api/set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n");
for (let i = 0; i < 50 && !big.answer; ++i) await sleep(100);
check(/^HTTP\/1\.1 413/.test(big.answer || ""), "a body of 100 MB promised is answered 413 at once");
big.destroy();

const last = await fetchPage();
check(last.ok, "the page answers at the end");
server.kill("SIGTERM");
await new Promise((r) => server.on("exit", r));
console.log(failed ? `${failed} failed` : "all passed");
process.exit(failed ? 1 : 0);
