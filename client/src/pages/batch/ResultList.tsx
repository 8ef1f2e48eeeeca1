import { ChevronDown, ChevronRight, CircleX, TriangleAlert } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { buttonKeys } from "../../frame/keyActivation";
import { useT } from "../../i18n";
import type { Candidate } from "../../store/records";
import { missingMark, nonEmptyText, numberOrMissing, textOf } from "../../store/values";
import { candidateKey, podiumClass, type CandidateGroups, type GroupKey } from "./results";

export type SectionFlags = Record<GroupKey, boolean>;

/** A row is opened by a click, or by Enter or Space while it has the focus. */
export type OpenedBy = "pointer" | "keyboard";

export interface ResultListProps {
  aborted: boolean;
  empty: boolean;
  groups: CandidateGroups;
  collapsed: SectionFlags;
  selectedName: string | null;
  onToggleSection: (key: GroupKey) => void;
  onSelect: (candidate: Candidate, by: OpenedBy) => void;
}

function Subs({ hard, soft }: { hard: string; soft: string }) {
  const t = useT();
  return (
    <div className="c-subs">
      <span className="c-sub">{`${t("common.hard")} ${hard}`}</span>
      <span className="c-sub">{`${t("common.soft")} ${soft}`}</span>
    </div>
  );
}

function rowClass(base: string, selected: boolean): string {
  return selected ? `${base} selected` : base;
}

interface RowProps {
  candidate: Candidate;
  selected: boolean;
  onSelect: (by: OpenedBy) => void;
}

/** What every row carries: its key, to be found again, and its keys and click. */
function rowHandlers({ candidate, onSelect }: RowProps) {
  return { "data-candidate-key": candidateKey(candidate), ...buttonKeys(() => onSelect("keyboard")), onClick: () => onSelect("pointer") };
}

/** The row of the candidate with this key, as the list shows it now; none while it is hidden. */
export function candidateRowIn(container: Element | null, key: string | null): HTMLElement | null {
  if (!container || key === null) return null;
  return [...container.querySelectorAll<HTMLElement>(".candidate-row")].find((row) => row.dataset.candidateKey === key) ?? null;
}

function CandidateRow(props: RowProps & { rank: number }) {
  const { candidate, rank, selected } = props;
  const t = useT();
  const failed = candidate.status === "error";
  return (
    <div className={rowClass(failed ? "candidate-row row-error" : "candidate-row", selected)} {...rowHandlers(props)}>
      <span className={`c-rank-num ${podiumClass(rank)}`.trim()}>{failed ? "!" : rank}</span>
      <div className="c-info">
        <div className="c-name-row">
          <span className="c-fullname">{textOf(candidate.name)}</span>
          {failed && <span className="c-error-badge">{t("batch.card.failed")}</span>}
        </div>
      </div>
      <div className="c-score-block">
        <span className="c-score-total">{failed ? missingMark : numberOrMissing(candidate.total)}</span>
        <Subs
          hard={failed ? missingMark : numberOrMissing(candidate.hardTotal)}
          soft={failed ? missingMark : numberOrMissing(candidate.softTotal)}
        />
      </div>
      <ChevronRight className="c-arrow" aria-hidden />
    </div>
  );
}

function RedlineRow(props: RowProps) {
  const { candidate, selected } = props;
  const t = useT();
  const reason = nonEmptyText((candidate as { redLineReason?: unknown }).redLineReason);
  return (
    <div className={rowClass("candidate-row row-redline", selected)} {...rowHandlers(props)}>
      <span className="c-rank-rl">
        <CircleX aria-hidden />
      </span>
      <div className="c-info">
        <div className="c-name-row">
          <span className="c-fullname">{textOf(candidate.name)}</span>
          <span className="c-redline-badge">{t("batch.card.redline")}</span>
        </div>
        {reason && <div className="c-redline-reason">{reason}</div>}
      </div>
      <div className="c-score-block">
        <span className="c-score-total">{missingMark}</span>
        <Subs hard={numberOrMissing(candidate.hardTotal)} soft={numberOrMissing(candidate.softTotal)} />
      </div>
      <ChevronRight className="c-arrow" aria-hidden />
    </div>
  );
}

const sectionTitles = {
  normal: "batch.results.normal",
  redline: "batch.results.redline",
  error: "batch.results.failed",
} as const;

const headerClasses: Record<GroupKey, string> = {
  normal: "accordion-header acc-header-first",
  redline: "accordion-header acc-header-rl",
  error: "accordion-header acc-header-error",
};

/**
 * The section headers stick below the aborted batch's banner, which sticks at the top: the list
 * carries the banner's height (it wraps on a narrow window) for the headers' sticking place.
 */
function useBannerHeight(aborted: boolean) {
  const listRef = useRef<HTMLDivElement>(null);
  const bannerRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const list = listRef.current;
    const banner = bannerRef.current;
    if (!list || !banner) return;
    const place = () => list.style.setProperty("--aborted-banner-height", `${banner.offsetHeight}px`);
    place();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(place);
    observer.observe(banner);
    return () => {
      observer.disconnect();
      list.style.removeProperty("--aborted-banner-height");
    };
  }, [aborted]);
  return { listRef, bannerRef };
}

/** The ranked, grouped candidates of a finished batch. */
export function ResultList({ aborted, empty, groups, collapsed, selectedName, onToggleSection, onSelect }: ResultListProps) {
  const t = useT();
  const { listRef, bannerRef } = useBannerHeight(aborted);
  // The normal section always shows, also when empty; the other two only with candidates.
  const keys = (["normal", "redline", "error"] as const).filter((key) => key === "normal" || groups[key].length > 0);
  return (
    <div className="candidate-list" ref={listRef}>
      {aborted && (
        <div className="aborted-banner" ref={bannerRef}>
          <TriangleAlert aria-hidden />
          <span>{t("batch.results.aborted_banner")}</span>
        </div>
      )}
      {empty ? (
        <div className="candidate-empty">{t(aborted ? "batch.results.no_results_aborted" : "batch.results.no_results")}</div>
      ) : (
        keys.map((key) => (
          <section key={key} className={collapsed[key] ? "accordion-section collapsed" : "accordion-section"} data-group={key}>
            <button type="button" className={headerClasses[key]} aria-expanded={!collapsed[key]} onClick={() => onToggleSection(key)}>
              <ChevronDown className="acc-chevron" aria-hidden />
              {key !== "normal" && <TriangleAlert className="acc-icon" aria-hidden />}
              <span className="acc-title">{t(sectionTitles[key])}</span>
              <span className={key === "redline" ? "acc-count acc-count-rl" : "acc-count"}>
                {t("batch.results.n_people", { count: groups[key].length })}
              </span>
            </button>
            {!collapsed[key] && (
              <div className="accordion-body">
                {groups[key].map((candidate, index) =>
                  key === "redline" ? (
                    <RedlineRow
                      key={`${candidate.fileName}-${index}`}
                      candidate={candidate}
                      selected={candidate.name === selectedName}
                      onSelect={(by) => onSelect(candidate, by)}
                    />
                  ) : (
                    <CandidateRow
                      key={`${candidate.fileName}-${index}`}
                      candidate={candidate}
                      rank={index + 1}
                      selected={candidate.name === selectedName}
                      onSelect={(by) => onSelect(candidate, by)}
                    />
                  ),
                )}
              </div>
            )}
          </section>
        ))
      )}
    </div>
  );
}
