import { Star, TriangleAlert, X } from "lucide-react";
import { useT } from "../../i18n";
import type { Candidate, CandidateDone, ResumeFile } from "../../store/records";
import { breakdownDimensions, weightPercent } from "./drawerContent";
import { RedlineCard, SubBars, TagRows } from "./drawerParts";
import { ResumeFilePanel } from "./ResumeFilePanel";

export interface ResultDrawerProps {
  candidate: Candidate;
  files: readonly ResumeFile[];
  isFavorite: boolean;
  toggleFavorite: () => void;
  close: () => void;
}

/** A candidate as an older or failed record may hold it: any field can be missing. */
type AnyCandidate = Partial<Omit<CandidateDone, "status">> & { name: string; status?: string; error?: string };

/** The size a candidate's record lacks is the batch file's of the same name. */
function fileSizeOf(c: AnyCandidate, files: readonly ResumeFile[]): number {
  if (c.fileSize) return c.fileSize;
  return files.find((f) => f.name === c.fileName)?.size ?? 0;
}

/** The content of the open result drawer: one candidate in full. */
export function ResultDrawer({ candidate, files, isFavorite, toggleFavorite, close }: ResultDrawerProps) {
  const t = useT();
  const c = candidate as AnyCandidate;
  const failed = c.status === "error";
  const redLine = c.redLineTriggered === true;
  const dimensions = Array.isArray(c.dimensions) ? c.dimensions : [];
  const pros = c.pros ?? [];
  const cons = c.cons ?? [];

  return (
    <>
      <div className="drawer-header">
        <div className="drawer-header-info">
          <div className="drawer-name">{c.name}</div>
          {failed ? (
            <div className="drawer-error-msg">
              <TriangleAlert aria-hidden />
              <span>{t("batch.card.score_error", { error: c.error || t("batch.card.score_unknown") })}</span>
            </div>
          ) : (
            <div className="drawer-score-row">
              {redLine ? (
                <span className="drawer-score redline">--</span>
              ) : (
                <>
                  <span className="drawer-score">{c.total ?? "--"}</span>
                  <span className="drawer-score-label">/ 100</span>
                </>
              )}
            </div>
          )}
        </div>
        <div className="drawer-actions-col">
          <button type="button" className="drawer-close" aria-label={t("common.close")} onClick={close}>
            <X aria-hidden />
          </button>
          {!failed && (
            <button
              type="button"
              className={isFavorite ? "drawer-fav-btn active" : "drawer-fav-btn"}
              aria-pressed={isFavorite}
              onClick={toggleFavorite}
            >
              <Star aria-hidden fill={isFavorite ? "currentColor" : "none"} />
            </button>
          )}
        </div>
      </div>
      <div className="drawer-body">
        {!failed && <SubBars prefix="drawer" hard={c.hardTotal} soft={c.softTotal} redLine={redLine} t={t} />}
        {!failed && dimensions.length > 0 && (
          <details className="drawer-dims">
            <summary>{t("batch.card.dim_detail", { count: dimensions.length })}</summary>
            <ul>
              {breakdownDimensions(dimensions).map((d, index) => (
                <li key={`${d.id}-${index}`} className="drawer-dim">
                  <div className="drawer-dim-head">
                    <span className="drawer-dim-score">{d.score}</span>
                    <span className="drawer-dim-name">{d.name_internal}</span>
                    <span className="drawer-dim-weight">{t("batch.card.weight_pct", { weight: weightPercent(d.weight) })}</span>
                  </div>
                  {d.reason && <div className="drawer-dim-reason">{d.reason}</div>}
                </li>
              ))}
            </ul>
          </details>
        )}
        {redLine && c.redLineReason && <RedlineCard className="redline-card" title={t("batch.drawer.redline_title")} reason={c.redLineReason} />}
        {c.summary && (
          <section>
            <h4 className="drawer-section-title">{t("batch.drawer.summary")}</h4>
            <p className="drawer-eval-text">{c.summary}</p>
          </section>
        )}
        <TagRows prefix="drawer" pros={pros} cons={cons} prosTitle={t("batch.drawer.pros")} consTitle={t("batch.drawer.cons")} />
        {c.filePath && (
          <ResumeFilePanel
            filePath={c.filePath}
            fileName={c.fileName || `${c.name}.pdf`}
            fileSize={fileSizeOf(c, files)}
            charCount={c.charCount}
          />
        )}
      </div>
    </>
  );
}
