// The batch page's view of the store: its own deep copy of the batch, the batch's evaluation and
// the favourites, refreshed on mount and once after every store event.
import { useEffect, useState } from "react";
import type { Batch, Eval, Favorite } from "../../store/records";
import { getBatch, getEval, loadFavorites, onStoreUpdate } from "../../store/store";

export interface BatchRecord {
  /** A copy, since the store hands out the cached record that the runner changes in place. */
  batch: Batch | null;
  /** The copy's JSON text: a new copy replaces the old one only when the text differs. */
  json: string;
  /** Once found it stays, also when a later lookup fails. */
  evaluation: Eval | null;
  favorites: Favorite[];
}

export function refreshRecord(previous: BatchRecord, batchId: string): BatchRecord {
  const favorites = loadFavorites();
  const stored = getBatch(batchId);
  // A batch that is not (or no longer) stored leaves the page as it is.
  if (!stored) return { ...previous, favorites };
  const json = JSON.stringify(stored);
  const batch = previous.batch && json === previous.json ? previous.batch : (JSON.parse(json) as Batch);
  const evaluation = getEval(stored.evalId) ?? previous.evaluation;
  return { batch, json, evaluation, favorites };
}

const empty: BatchRecord = { batch: null, json: "", evaluation: null, favorites: [] };

export function useBatchRecord(batchId: string) {
  const [record, setRecord] = useState<BatchRecord>(() => refreshRecord(empty, batchId));

  useEffect(() => {
    const refresh = () => setRecord((previous) => refreshRecord(previous, batchId));
    refresh();
    // One refresh per event, after the dispatch and the write behind it have finished.
    return onStoreUpdate(() => queueMicrotask(refresh));
  }, [batchId]);

  const setFavorites = (favorites: Favorite[]) => setRecord((previous) => ({ ...previous, favorites }));
  return { ...record, setFavorites };
}
