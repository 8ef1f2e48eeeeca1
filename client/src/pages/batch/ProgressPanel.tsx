import { LoaderCircle, Pause } from "lucide-react";
import { useT } from "../../i18n";

export interface ProgressPanelProps {
  paused: boolean;
  preparing: boolean;
  progress: number;
  total: number;
  percent: number;
  onPause: () => void;
  onResume: () => void;
  onAbort: () => void;
}

/** What the results tab shows while the batch is active: progress and the controls. */
export function ProgressPanel({ paused, preparing, progress, total, percent, onPause, onResume, onAbort }: ProgressPanelProps) {
  const t = useT();
  const title = paused ? t("batch.running.paused") : preparing ? t("batch.running.init") : t("batch.running.scoring");
  const hint = paused
    ? t("batch.running.paused_hint")
    : preparing
      ? t("batch.running.extracting_hint")
      : t("batch.running.wait_hint");
  return (
    <div className="running-state">
      {paused ? (
        <span className="paused-icon">
          <Pause aria-hidden />
        </span>
      ) : (
        <LoaderCircle className="running-spinner" aria-hidden />
      )}
      <div className="running-title">{title}</div>
      <div className="running-prog-wrap">
        <div className="running-prog-bar">
          <div className={paused ? "running-prog-fill" : "running-prog-fill animating"} style={{ width: `${percent.toFixed(1)}%` }} />
        </div>
        <div className="running-prog-label">
          {preparing ? t("batch.running.progress_extracting") : t("batch.running.progress", { progress, total })}
        </div>
      </div>
      <div className="running-sub">{hint}</div>
      <div className="state-btns">
        {paused ? (
          <button type="button" className="state-btn primary" onClick={onResume}>
            {t("batch.running.resume")}
          </button>
        ) : (
          <button type="button" className="state-btn" onClick={onPause}>
            {t("batch.running.pause")}
          </button>
        )}
        <button type="button" className="state-btn danger" onClick={onAbort}>
          {t("batch.running.abort")}
        </button>
      </div>
    </div>
  );
}
