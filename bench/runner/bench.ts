// The batch runner over large batches, with a command caller that answers at once. Every stored
// result rewrites the whole batch list, so a resume costs more the more results the batch holds;
// this prints that cost, the store writes and the bytes they wrote, and where the cost of one
// resume passes 5 ms. Loaded through the client's own Vite set-up by run.mjs.
import { makeT } from "../../client/src/i18n";
import type { Batch, RubricSnapshot } from "../../client/src/store/records";
import { initStore, saveBatches, storageKeys } from "../../client/src/store/store";
import { resumeFiles, scoreAnswer } from "../../client/src/batch/fakes";
import { runBatch } from "../../client/src/batch/runner";

/** The web view's local storage per origin: 5 MiB, counted in UTF-16 code units once a text holds Chinese. */
const quotaCodeUnits = (5 * 1024 * 1024) / 2;
const targetMsPerResume = 5;
const smoothingWindow = 100;

/** Local storage in memory that notes every write of the batch list. */
class CountingStorage implements Storage {
  private items = new Map<string, string>();
  /** For each write of the batch list: when it ended (ms) and its length in code units. */
  readonly batchWrites: { at: number; length: number }[] = [];
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
    if (key === storageKeys.batches) this.batchWrites.push({ at: performance.now(), length: value.length });
  }
}

const snapshot: RubricSnapshot = {
  snapshot_id: "B00001-rubric-v1",
  evaluation_id: "E00001",
  batch_id: "B00001",
  frozen_at: "2026-12-15T01:00:00.000Z",
  hash: "sha256:5f1c",
  content: { dimensions: { hard: [{ id: "hard.go", weight: 0.6 }], soft: [{ id: "soft.talk", weight: 0.4 }] } },
};

const resumeText = "负责核心交易系统的设计与开发，主导性能优化与稳定性建设。".repeat(140);
const answer = scoreAnswer();
const invoke = (name: string): Promise<unknown> =>
  Promise.resolve(name === "extract_pdf_text" ? resumeText : structuredClone(answer));

function batchRecord(count: number): Batch {
  const files = resumeFiles(count);
  return {
    id: "B00001",
    evalId: "E00001",
    evalName: "后端工程师",
    status: "running",
    dateStr: "2026-12-15",
    timeStr: "09:00",
    endStr: "",
    resumeCount: count,
    candidates: [],
    progress: 0,
    total: count,
    phase: "scoring",
    runsCount: 1,
    jdSnapshot: "负责核心交易系统",
    prefsSnapshot: [],
    redlinesSnapshot: [],
    folderSnapshot: "/resumes",
    fileNames: files.map((f) => f.name),
    files,
    rubricSnapshot: snapshot,
    rubricSnapshotHash: snapshot.hash,
  };
}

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
  const storage = new CountingStorage();
  (globalThis as { window?: unknown }).window = Object.assign(new EventTarget(), { localStorage: storage });
  initStore();
  const record = batchRecord(count);
  saveBatches([record]);
  storage.batchWrites.length = 0;
  const started = performance.now();
  await runBatch(record.id, record.files, snapshot, { t: makeT("zh-CN"), invoke, track: () => {}, alert: () => {} });
  const totalMs = performance.now() - started;
  const writes = storage.batchWrites;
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
  console.log("files  ms/resume  last 10% ms/resume  store writes  MiB written  stored list (code units)");
  let largest: Figures | null = null;
  for (const count of [100, 1_000, 3_000]) {
    const f = await measure(count);
    const tail = f.perResume.slice(Math.floor(f.perResume.length * 0.9));
    const tailMs = tail.reduce((a, b) => a + b, 0) / tail.length;
    const overQuota = f.finalLength > quotaCodeUnits ? "  over the 5 MiB quota" : "";
    console.log(
      `${String(count).padStart(5)}  ${(f.totalMs / count).toFixed(3).padStart(9)}  ${tailMs.toFixed(3).padStart(18)}` +
        `  ${String(f.writes).padStart(12)}  ${mib(f.bytes).padStart(11)}  ${String(f.finalLength).padStart(24)}${overQuota}`,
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
