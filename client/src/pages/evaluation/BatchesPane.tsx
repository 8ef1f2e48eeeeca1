import { AlertTriangle, ArrowRight, Inbox, Trash2 } from "lucide-react";
import { AppLink } from "../../frame/AppLink";
import { linkKeys } from "../../frame/keyActivation";
import type { TFunction } from "../../i18n";
import { useT } from "../../i18n";
import type { Batch } from "../../store/records";
import { BatchCardHeader, batchPath } from "./BatchCardHeader";
import { topCandidates } from "../../store/queries";
import { nonEmptyText, numberOrMissing, textOf } from "../../store/values";
import { progressCounts, progressPercent } from "./batchList";
import { DeletedBatchList } from "./DeletedBatchList";

const pills: Record<string, [className: string, key: Parameters<TFunction>[0]]> = {
  running: ["status-running", "eval.scoring"],
  paused: ["status-paused", "batch.status.paused"],
  done: ["status-done", "eval.completed"],
};
const abortedPill: [string, Parameters<TFunction>[0]] = ["status-aborted", "eval.aborted"];

function ProgressBody({ batch, path, t, animating }: { batch: Batch; path: string; t: TFunction; animating: boolean }) {
  return (
    <>
      {animating && (
        <div className="batch-candidates">
          <span className="candidate-chip scoring-wait">{t("eval.scoring_wait")}</span>
        </div>
      )}
      <div className="batch-progress-bar">
        <div className={animating ? "batch-progress-fill animating" : "batch-progress-fill"} style={{ width: progressPercent(batch) }} />
      </div>
      <div className="batch-running-footer">
        <span className="batch-progress-label">{t("eval.progress", progressCounts(batch))}</span>
        <AppLink to={path} className="btn-view-batch" onClick={(event) => event.stopPropagation()}>
          {`${t("eval.view_detail")} / ${t("eval.abort")}`}
          <ArrowRight aria-hidden />
        </AppLink>
      </div>
    </>
  );
}

function BatchCardBody({ batch, path, t }: { batch: Batch; path: string; t: TFunction }) {
  if (batch.status === "running" || batch.status === "paused") {
    return <ProgressBody batch={batch} path={path} t={t} animating={batch.status === "running"} />;
  }
  if (batch.status === "done") {
    const count = Array.isArray(batch.candidates) ? batch.candidates.length : 0;
    return (
      <div className="batch-candidates">
        {topCandidates(batch.candidates).map((c, i) => (
          <span key={i} className="candidate-chip">
            <span className="c-name truncate-name">{textOf(c.name)}</span>
            <span className="c-sep">·</span>
            <span className="c-score">{numberOrMissing(c.total)}</span>
          </span>
        ))}
        {count > 3 && <span className="candidate-chip c-more">{t("eval.more_people", { n: count - 3 })}</span>}
      </div>
    );
  }
  const abortReason = nonEmptyText(batch.abortReason);
  const reason = abortReason ? ` · ${abortReason}` : "";
  return (
    <div className="batch-candidates">
      <span className="candidate-chip aborted-note">{t("eval.aborted_progress", progressCounts(batch)) + reason}</span>
    </div>
  );
}

export interface BatchesPaneProps {
  active: boolean;
  evalId: string;
  batches: Batch[];
  deletedBatches: Batch[];
  running: boolean;
  navigate: (path: string) => void;
  onDeleteBatch: (batchId: string) => void;
}

/**
 * The evaluation's live batches, each with its delete button, also when the evaluation is
 * deleted: deleting them is what frees a deleted evaluation's room.
 */
export function BatchesPane({ active, evalId, batches, deletedBatches, running, navigate, onDeleteBatch }: BatchesPaneProps) {
  const t = useT();
  const className = `tab-content${active ? " active" : ""}`;
  if (batches.length === 0) {
    return (
      <div className={className}>
        <div className="batch-empty">
          <Inbox className="batch-empty-icon" aria-hidden />
          <div className="batch-empty-title">{t("eval.no_batches_title")}</div>
          <div className="batch-empty-sub">{t("eval.no_batches_desc")}</div>
        </div>
      </div>
    );
  }
  return (
    <div className={className}>
      <div className="batch-list">
        {running && (
          <div className="batch-list-notice">
            <AlertTriangle aria-hidden />
            <span>{t("eval.scoring_warning")}</span>
          </div>
        )}
        {batches.map((batch) => {
          const pill = Object.hasOwn(pills, batch.status) ? pills[batch.status]! : abortedPill;
          const path = batchPath(batch.id, evalId);
          const open = () => navigate(path);
          return (
            <div key={batch.id} className="batch-item">
              <div
                className={batch.status === "running" ? "batch-card running" : "batch-card"}
                {...linkKeys(open)}
                data-batch-id={batch.id}
                onClick={open}
              >
                <BatchCardHeader batch={batch} pill={[pill[0], t(pill[1])]} t={t} />
                <BatchCardBody batch={batch} path={path} t={t} />
              </div>
              <button type="button" className="batch-delete-btn" aria-label={t("common.delete")} onClick={() => onDeleteBatch(batch.id)}>
                <Trash2 aria-hidden />
              </button>
            </div>
          );
        })}
        {deletedBatches.length > 0 && <DeletedBatchList batches={deletedBatches} evalId={evalId} t={t} />}
      </div>
    </div>
  );
}
