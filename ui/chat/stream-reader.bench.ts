// How fast the chat stream reader folds lines into the assistant message, beside the floor of a
// plain JSON.parse of each line's value: 10,000 text lines and 200 tool-argument deltas (10 calls,
// each started, streamed in 20 deltas, completed and answered). Also compares the cost of a line
// at the start of a long reply with one at its end. Run: npm run bench:stream --workspace ui
import { AssistantMessageAssembler, readChatStream } from "./stream-reader";

const TEXT_LINES = 10_000;
const CALLS = 10;
const DELTAS_PER_CALL = 20;
const RUNS = 15;
/** Each sample folds the reply this many times, so one sample is long enough to time. */
const REPEAT = 3;

function replyLines(): string[] {
  const lines: string[] = [];
  const gap = Math.floor(TEXT_LINES / CALLS);
  for (let i = 0; i < TEXT_LINES; i++) {
    lines.push(`0:${JSON.stringify(`parola ${i} `)}`);
    if ((i + 1) % gap !== 0) continue;
    const call = (i + 1) / gap;
    const id = `call-${call}`;
    const args = JSON.stringify({ query: "meteo ".repeat(12) + call, city: "Roma", days: [1, 2, 3], detail: true });
    const size = Math.ceil(args.length / DELTAS_PER_CALL);
    lines.push(`b:${JSON.stringify({ toolCallId: id, toolName: "webSearch" })}`);
    for (let d = 0; d < DELTAS_PER_CALL; d++) {
      lines.push(`c:${JSON.stringify({ toolCallId: id, argsTextDelta: args.slice(d * size, (d + 1) * size) })}`);
    }
    lines.push(`9:${JSON.stringify({ toolCallId: id, toolName: "webSearch", args: JSON.parse(args) as unknown })}`);
    lines.push(`a:${JSON.stringify({ toolCallId: id, result: { hits: call } })}`);
  }
  lines.push(`d:${JSON.stringify({ finishReason: "stop", usage: { promptTokens: 10, completionTokens: 20 } })}`);
  return lines;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

async function timedAsync(run: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

const lines = replyLines();
const deltas = lines.filter((l) => l.startsWith("c:")).length;
const body = new TextEncoder().encode(lines.join("\n") + "\n");
let sink = 0;

function floor(): void {
  for (let r = 0; r < REPEAT; r++) {
    for (const line of lines) sink += JSON.parse(line.slice(line.indexOf(":") + 1)) ? 1 : 0;
  }
}

function fold(): void {
  for (let r = 0; r < REPEAT; r++) {
    const assembler = new AssistantMessageAssembler([]);
    for (const line of lines) if (assembler.handleLine(line)) sink += 1;
  }
}

/** The whole reader: the body in 4 KiB chunks, cut into lines, decoded and folded. */
async function readBody(): Promise<void> {
  for (let r = 0; r < REPEAT; r++) await readBodyOnce();
}

async function readBodyOnce(): Promise<void> {
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      for (let at = 0; at < body.length; at += 4096) controller.enqueue(body.subarray(at, at + 4096));
      controller.close();
    },
  });
  const finish = await readChatStream(stream, [], () => void (sink += 1));
  sink += finish.message.content.length;
}

/** Milliseconds for 1,000 text lines folded at the start of a reply and after 9,000 others. */
function startAndEnd(): { start: number; end: number } {
  const text = lines.filter((l) => l.startsWith("0:"));
  const assembler = new AssistantMessageAssembler([]);
  const start = timed(() => text.slice(0, 1000).forEach((l) => assembler.handleLine(l)));
  text.slice(1000, 9000).forEach((l) => assembler.handleLine(l));
  const end = timed(() => text.slice(9000, 10000).forEach((l) => assembler.handleLine(l)));
  return { start, end };
}

for (let i = 0; i < 2; i++) {
  floor();
  fold();
  await readBody();
}
const floors: number[] = [];
const folds: number[] = [];
const reads: number[] = [];
const starts: number[] = [];
const ends: number[] = [];
for (let i = 0; i < RUNS; i++) {
  floors.push(timed(floor));
  folds.push(timed(fold));
  reads.push(await timedAsync(readBody));
  const { start, end } = startAndEnd();
  starts.push(start);
  ends.push(end);
}

const lineCount = lines.length * REPEAT;
const floorMs = median(floors);
const perSecond = (ms: number) => Math.round(lineCount / (ms / 1000)).toLocaleString("en-US");
const row = (what: string, ms: number) =>
  `${what.padEnd(44)} ${((ms / REPEAT).toFixed(1) + " ms").padStart(9)} ${perSecond(ms).padStart(11)} lines/s ${((ms / floorMs).toFixed(2) + "x").padStart(8)}`;
console.log(
  `chat stream reader: ${TEXT_LINES.toLocaleString("en-US")} text lines + ${deltas} argument deltas ` +
    `(${lines.length.toLocaleString("en-US")} lines; median of ${RUNS} samples)`,
);
console.log(`${"what".padEnd(44)} ${"per reply".padStart(9)} ${"rate".padStart(11)}         ${"vs floor".padStart(8)}`);
console.log(row("JSON.parse of each line's value (floor)", floorMs));
console.log(row("stream reader: lines folded", median(folds)));
console.log(row("stream reader: body chunks read and folded", median(reads)));
console.log(
  `1,000 text lines at the start / at the end of the reply: ` +
    `${median(starts).toFixed(2)} ms / ${median(ends).toFixed(2)} ms (${(median(ends) / median(starts)).toFixed(2)}x)`,
);
if (sink === -1) console.log(sink);
