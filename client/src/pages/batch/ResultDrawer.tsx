import { Star, TriangleAlert, X } from "lucide-react";
import { useT } from "../../i18n";
import type { Candidate, CandidateDone, CandidateFailed, Dimension, ResumeFile } from "../../store/records";
import { nonEmptyText, numberOf, numberOrMissing, recordsOf, textOf, textsOf, type Stored } from "../../store/values";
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
type AnyCandidate = Stored<CandidateDone> & Stored<CandidateFailed>;

/** The size a candidate's record lacks is the batch file's of the same name. */
function fileSizeOf(c: AnyCandidate, files: readonly ResumeFile[]): number {
  const own = numberOf(c.fileSize);
  if (own) return own;
  return numberOf(files.find((f) => f.name === c.fileName)?.size) ?? 0;
}

/** The content of the open result drawer: one candidate in full. */
export function ResultDrawer({ candidate, files, isFavorite, toggleFavorite, close }: ResultDrawerProps) {
  const t = useT();
  const c = candidate as AnyCandidate;
  const name = textOf(c.name);
  const failed = c.status === "error";
  const redLine = c.redLineTriggered === true;
  const dimensions = recordsOf(c.dimensions) as Stored<Dimension>[];
  const redLineReason = nonEmptyText(c.redLineReason);
  const summary = nonEmptyText(c.summary);
  const filePath = nonEmptyText(c.filePath);

  return (
    <>
      <div className="drawer-header">
        <div className="drawer-header-info">
          <div className="drawer-name">{name}</div>
          {failed ? (
            <div className="drawer-error-msg">
              <TriangleAlert aria-hidden />
              <span>{t("batch.card.score_error", { error: nonEmptyText(c.error) ?? t("batch.card.score_unknown") })}</span>
            </div>
          ) : (
            <div className="drawer-score-row">
              {redLine ? (
                <span className="drawer-score redline">--</span>
              ) : (
                <>
                  <span className="drawer-score">{numberOrMissing(c.total)}</span>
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
            // One name in both states, as a toggle's should be: the pressed state tells the rest.
            <button
              type="button"
              className={isFavorite ? "drawer-fav-btn active" : "drawer-fav-btn"}
              title={t("shell.favorites")}
              aria-label={t("shell.favorites")}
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
                <li key={`${textOf(d.id)}-${index}`} className="drawer-dim">
                  <div className="drawer-dim-head">
                    <span className="drawer-dim-score">{numberOrMissing(d.score)}</span>
                    <span className="drawer-dim-name">{textOf(d.name_internal)}</span>
                    <span className="drawer-dim-weight">{t("batch.card.weight_pct", { weight: weightPercent(d.weight) })}</span>
                  </div>
                  {nonEmptyText(d.reason) && <div className="drawer-dim-reason">{textOf(d.reason)}</div>}
                </li>
              ))}
            </ul>
          </details>
        )}
        {redLine && redLineReason && <RedlineCard className="redline-card" title={t("batch.drawer.redline_title")} reason={redLineReason} />}
        {summary && (
          <section>
            <h4 className="drawer-section-title">{t("batch.drawer.summary")}</h4>
            <p className="drawer-eval-text">{summary}</p>
          </section>
        )}
        <TagRows prefix="drawer" pros={textsOf(c.pros)} cons={textsOf(c.cons)} prosTitle={t("batch.drawer.pros")} consTitle={t("batch.drawer.cons")} />
        {filePath && (
          <ResumeFilePanel
            filePath={filePath}
            fileName={nonEmptyText(c.fileName) ?? `${name}.pdf`}
            fileSize={fileSizeOf(c, files)}
            charCount={numberOf(c.charCount) ?? undefined}
          />
        )}
      </div>
    </>
  );
}
