import { Calendar, FileText, Layers, Pencil, Trash2, Users } from "lucide-react";
import type { MouseEvent } from "react";
import { linkKeys } from "../../frame/keyActivation";
import { useT, type TranslationKey } from "../../i18n";
import { nonEmptyText, numberOrMissing, textOf } from "../../store/values";
import type { DisplayStatus, HomeEvalView } from "./homeModel";

const statusPills: Record<DisplayStatus, [className: string, label: TranslationKey]> = {
  active: ["s-active", "home.status_active"],
  archived: ["s-archived", "home.status_archived"],
  draft: ["s-draft", "home.status_draft"],
};

export interface EvalRowProps {
  ev: HomeEvalView;
  onClick: () => void;
  onDelete?: (evalId: string) => void;
  isDeleted: boolean;
}

export function EvalRow({ ev, onClick, onDelete, isDeleted }: EvalRowProps) {
  const t = useT();
  const archived = ev.status === "archived";
  const [pillClass, pillLabel] = statusPills[ev.displayStatus];
  const opacity = isDeleted ? 0.45 : archived ? 0.72 : 1;
  const note = nonEmptyText(ev.note);
  const jdPreview = nonEmptyText(ev.jdPreview);

  const onDeleteClick = (event: MouseEvent) => {
    event.stopPropagation();
    onDelete?.(ev.id);
  };

  return (
    <div className="eval-row" {...linkKeys(onClick)} data-eval-id={ev.id} style={{ opacity }} onClick={onClick}>
      <div className="eval-chip" style={{ background: textOf(ev.chipBg), color: textOf(ev.chipColor) }}>
        {nonEmptyText(ev.chipLabel) ?? t("home.new_chip")}
      </div>
      <div className="eval-main">
        <div className="eval-title-row">
          <span className={archived ? "eval-name archived" : "eval-name"}>{nonEmptyText(ev.name) ?? t("common.unnamed_eval")}</span>
          <span className="eval-id">{textOf(ev.id)}</span>
          {isDeleted ? (
            <span className="status-pill">{t("home.deleted_pill")}</span>
          ) : (
            <span className={`status-pill ${pillClass}`}>{t(pillLabel)}</span>
          )}
        </div>
        {note && (
          <div className="eval-desc">
            <Pencil aria-hidden />
            <span className="eval-desc-text">{note}</span>
          </div>
        )}
        {jdPreview && (
          <div className="eval-desc">
            <FileText aria-hidden />
            <span className="eval-desc-text">{jdPreview}</span>
          </div>
        )}
        {ev.top3.length > 0 && (
          <div className="eval-top3">
            {ev.top3.map((candidate, rank) => (
              <span key={rank} className={`top3-item top3-rank-${rank}`}>
                <span className="top3-rank">#{rank + 1}</span>
                <span className="top3-name">{textOf(candidate.n)}</span>
                <span className="top3-score">{numberOrMissing(candidate.s)}</span>
              </span>
            ))}
          </div>
        )}
      </div>
      <div className="eval-stats">
        {ev.batchCount > 0 ? (
          <>
            <div className="stat-row">
              <span className="stat-cell" title={t("home.batch_count_tip")}>
                <Layers aria-hidden />
                {ev.batchCount}
                <span className="stat-unit">{t("home.batch_unit")}</span>
              </span>
              <span className="stat-cell" title={t("home.resume_count_tip")}>
                <Users aria-hidden />
                {ev.resumeCount}
                <span className="stat-unit">{t("home.resume_unit")}</span>
              </span>
            </div>
            {ev.latestBatchDate && (
              <div className="stat-date">
                <Calendar aria-hidden />
                {ev.latestBatchDate}
              </div>
            )}
          </>
        ) : (
          <span className="stat-empty">{t("home.no_batches")}</span>
        )}
      </div>
      {!isDeleted && (
        <div className="eval-actions">
          <button type="button" className="act-btn" aria-label={t("common.delete")} onClick={onDeleteClick}>
            <Trash2 />
          </button>
        </div>
      )}
    </div>
  );
}
