// The batch runner over large batches, with a command caller that answers at once. Every stored
// result rewrites the whole batch list, so a resume costs more the more results the batch holds;
// this prints that cost, the store writes and the bytes they wrote, and where the cost of one
// resume passes 5 ms. Loaded through the client's own Vite set-up by run.mjs.
import { makeT } from "../../client/src/i18n";
import { initStore, saveBatches, storageKeys } from "../../client/src/store/store";
import { resumeFiles, sampleBatch, sampleSnapshot, scoreAnswer } from "../../client/src/batch/fakes";
import { runBatch } from "../../client/src/batch/runner";

/** The web view's local storage per origin: 5 MiB, counted in UTF-16 code units once a text holds Chinese. */
const quotaCodeUnits = (5 * 1024 * 1024) / 2;
const targetMsPerResume = 5;
const smoothingWindow = 100;

/** Local storage in memory (only what the store calls) that notes every write of the batch list. */
function countingStorage(batchWrites: { at: number; length: number }[]): Storage {
  const items = new Map<string, string>();
  const storage = {
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      items.set(key, value);
      if (key === storageKeys.batches) batchWrites.push({ at: performance.now(), length: value.length });
    },
    removeItem: (key: string) => items.delete(key),
  };
  return storage as unknown as Storage;
}

const resumeText = "负责核心交易系统的设计与开发，主导性能优化与稳定性建设。".repeat(140);
const answer = scoreAnswer();
const invoke = (name: string): Promise<unknown> =>
  Promise.resolve(name === "extract_pdf_text" ? resumeText : structuredClone(answer));

interface Figures {
  count: number;
  totalMs: number;
  writes: number;
  bytes: number;
  finalLength: number;
  /** Milliseconds between consecutive result writes: the cost of one resume at that position. */
  perResume: number[];
}

async function measure(count: number): Promise<Figures> {
  const writes: { at: number; length: number }[] = [];
  (globalThis as { window?: unknown }).window = Object.assign(new EventTarget(), { localStorage: countingStorage(writes) });
  initStore();
  const record = sampleBatch(resumeFiles(count), { phase: "scoring" });
  saveBatches([record]);
  writes.length = 0;
  const started = performance.now();
  await runBatch(record.id, record.files, sampleSnapshot, { t: makeT("zh-CN"), invoke, track: () => {}, alert: () => {} });
  const totalMs = performance.now() - started;
  const times = [started, ...writes.map((w) => w.at)];
  return {
    count,
    totalMs,
    writes: writes.length,
    bytes: writes.reduce((sum, w) => sum + w.length * 2, 0),
    finalLength: writes.at(-1)?.length ?? 0,
    perResume: times.slice(1).map((at, i) => at - times[i]!),
  };
}

/** The first result at which one resume, averaged over a window around it, costs the target or more. */
function marginalCrossing(perResume: number[]): number | null {
  let sum = 0;
  for (let i = 0; i < perResume.length; i += 1) {
    sum += perResume[i]! - (i >= smoothingWindow ? perResume[i - smoothingWindow]! : 0);
    if (i + 1 >= smoothingWindow && sum / smoothingWindow >= targetMsPerResume) return i + 1 - smoothingWindow / 2;
  }
  return null;
}

/** The smallest batch whose resumes cost the target or more on average. */
function meanCrossing(perResume: number[]): number | null {
  let sum = 0;
  for (let i = 0; i < perResume.length; i += 1) {
    sum += perResume[i]!;
    if (sum / (i + 1) >= targetMsPerResume) return i + 1;
  }
  return null;
}

function mib(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

async function main(): Promise<void> {
  // A first, small run warms the engine up, so the figures below are not the compiler's.
  await measure(200);
  console.log("files  ms/resume  last 10% ms/resume  store writes  MiB written (UTF-16)  stored list (code units)");
  let largest: Figures | null = null;
  for (const count of [100, 1_000, 3_000]) {
    const f = await measure(count);
    const tail = f.perResume.slice(Math.floor(f.perResume.length * 0.9));
    const tailMs = tail.reduce((a, b) => a + b, 0) / tail.length;
    const overQuota = f.finalLength > quotaCodeUnits ? "  over the 5 MiB quota" : "";
    console.log(
      `${String(count).padStart(5)}  ${(f.totalMs / count).toFixed(3).padStart(9)}  ${tailMs.toFixed(3).padStart(18)}` +
        `  ${String(f.writes).padStart(12)}  ${mib(f.bytes).padStart(20)}  ${String(f.finalLength).padStart(24)}${overQuota}`,
    );
    largest = f;
  }
  const perCandidate = largest!.finalLength / largest!.count;
  console.log(`the batch list passes the quota at about ${Math.round(quotaCodeUnits / perCandidate)} results`);
  // Past 3,000 files only to find the crossings; the web view would refuse these writes.
  for (const count of [3_000, 6_000, 12_000]) {
    const f = count === largest!.count ? largest! : await measure(count);
    const marginal = marginalCrossing(f.perResume);
    const mean = meanCrossing(f.perResume);
    if (marginal !== null && mean !== null) {
      console.log(`one resume costs ${targetMsPerResume} ms or more from about result ${Math.round(marginal)} on`);
      console.log(`a batch of ${mean} files costs ${targetMsPerResume} ms per resume on average`);
      return;
    }
  }
  console.log(`resumes stay below ${targetMsPerResume} ms up to 12,000 results`);
}

await main();
