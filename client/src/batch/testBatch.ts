// Shared set-up of the batch tests: a fake window with its store, fake timers at a fixed local
// time, and a stored running batch. Only tests import this file.
import { vi } from "vitest";
import { makeT } from "../i18n";
import type { Batch, ResumeFile } from "../store/records";
import { createBatch, getBatch, initStore, saveBatches } from "../store/store";
import { installFakeWindow, type FakeWindow } from "../test/fakeWindow";
import { FakeShell, sampleBatch } from "./fakes";
import type { RunnerDeps } from "./runner";
import { retireAllRuns } from "./runs";

export const zhT = makeT("zh-CN");

export interface BatchTest {
  fake: FakeWindow;
  shell: FakeShell;
  events: [string, unknown][];
  tell: ReturnType<typeof vi.fn>;
  deps: RunnerDeps;
}

/** Starts a test at 09:00 local time on 2026-12-15 with an empty store, as a page that has just loaded. */
export function startBatchTest(shell = new FakeShell()): BatchTest {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 15, 9, 0));
  const fake = installFakeWindow();
  retireAllRuns();
  initStore();
  const events: [string, unknown][] = [];
  const tell = vi.fn();
  const deps: RunnerDeps = {
    t: zhT,
    invoke: shell.invoke,
    track: (event, props) => events.push([event, props ?? null]),
    tell,
  };
  return { fake, shell, events, tell, deps };
}

export function storeBatch(files: ResumeFile[], fields: Partial<Batch> = {}): Batch {
  const record = sampleBatch(files, fields);
  saveBatches([record]);
  return record;
}

/** A running batch stored as a launch stores it: with the room kept for the end of its run. */
export function launchedBatch(files: ResumeFile[], fields: Partial<Batch> = {}): Batch {
  return createBatch((id) => sampleBatch(files, { ...fields, id }));
}

export function batch(id = "B00001"): Batch {
  const found = getBatch(id);
  if (!found) throw new Error(`no batch ${id}`);
  return found;
}

/** Lets every answered call run on until the workers wait again. */
export function settle(): Promise<void> {
  return vi.advanceTimersByTimeAsync(0).then(() => undefined);
}

/** Answers every waiting text extraction with a text of its own. */
export async function answerExtractions(shell: FakeShell): Promise<void> {
  for (const call of shell.waiting("extract_pdf_text")) call.answer(`简历文本 ${String(call.args.filePath)}`);
  await settle();
}

export function scoredName(call: { args: Record<string, unknown> }): string {
  return (call.args.request as { resume_filename: string }).resume_filename;
}
