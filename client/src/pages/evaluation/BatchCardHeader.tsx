import { Clock } from "lucide-react";
import type { TFunction } from "../../i18n";
import type { Batch } from "../../store/records";
import { textOf } from "../../store/values";
import { batchTimeTooltip } from "./batchList";

export function batchPath(batchId: string, evalId: string): string {
  return `/batch/${batchId}?evalId=${encodeURIComponent(evalId)}`;
}

/** The id, date and start time that every card's header shows. */
export function BatchCardHeader({ batch, pill, t }: { batch: Batch; pill: [string, string]; t: TFunction }) {
  const tooltip = batchTimeTooltip(batch, t);
  return (
    <div className="batch-card-header">
      <span className="id-badge">{textOf(batch.id)}</span>
      <span className="batch-date">{textOf(batch.dateStr)}</span>
      <span className={`status-pill ${pill[0]}`}>{pill[1]}</span>
      <span className="batch-time" title={tooltip || undefined}>
        <Clock aria-hidden />
        {textOf(batch.timeStr)}
      </span>
      <span className="spacer" />
    </div>
  );
}
