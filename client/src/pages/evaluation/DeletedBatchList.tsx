import { ChevronRight } from "lucide-react";
import { useState } from "react";
import { AppLink } from "../../frame/AppLink";
import type { TFunction } from "../../i18n";
import type { Batch } from "../../store/records";
import { BatchCardHeader, batchPath } from "./BatchCardHeader";

export interface DeletedBatchListProps {
  batches: Batch[];
  evalId: string;
  t: TFunction;
}

/** The evaluation's deleted batches, collapsed at first; they can be opened but not restored. */
export function DeletedBatchList({ batches, evalId, t }: DeletedBatchListProps) {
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
            <AppLink className="batch-card deleted" to={batchPath(batch.id, evalId)} data-batch-id={batch.id}>
              <BatchCardHeader batch={batch} pill={["status-deleted", t("eval.deleted_pill")]} t={t} />
            </AppLink>
          </div>
        ))}
    </div>
  );
}
