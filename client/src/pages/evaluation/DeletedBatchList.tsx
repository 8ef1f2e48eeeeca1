import { ChevronRight } from "lucide-react";
import { useState } from "react";
import type { TFunction } from "../../i18n";
import type { Batch } from "../../store/records";
import { BatchCardHeader, batchPath } from "./BatchCardHeader";

export interface DeletedBatchListProps {
  batches: Batch[];
  evalId: string;
  navigate: (path: string) => void;
  t: TFunction;
}

/** The evaluation's deleted batches, collapsed at first; they can be opened but not restored. */
export function DeletedBatchList({ batches, evalId, navigate, t }: DeletedBatchListProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="deleted-batches">
      <button type="button" className={open ? "section-header open" : "section-header"} onClick={() => setOpen(!open)}>
        <ChevronRight className="section-chevron" aria-hidden />
        <span>{t("eval.deleted_section", { count: batches.length })}</span>
      </button>
      {open &&
        batches.map((batch) => (
          <div key={batch.id} className="batch-item">
            <div className="batch-card deleted" data-batch-id={batch.id} onClick={() => navigate(batchPath(batch.id, evalId))}>
              <BatchCardHeader batch={batch} pill={["status-deleted", t("eval.deleted_pill")]} t={t} />
            </div>
          </div>
        ))}
    </div>
  );
}
