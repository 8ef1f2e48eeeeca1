import { Folder } from "lucide-react";
import { useT } from "../../i18n";
import { numberOrMissing, recordsOf, redLineText, textOf } from "../../store/values";
import type { BatchView } from "./batchView";

/** The configuration frozen into the batch at launch. */
export function SnapshotTab({ view }: { view: BatchView }) {
  const t = useT();
  const prefs = recordsOf(view.prefs);
  return (
    <div className="config-body">
      <section className="cs-section">
        <h3 className="cs-title">{t("batch.snap.jd")}</h3>
        <textarea className="cs-textarea" readOnly rows={7} value={view.jd} />
      </section>
      <section className="cs-section">
        <h3 className="cs-title">{t("batch.snap.hr_prefs")}</h3>
        <div className="pref-snapshot">
          {prefs.length === 0 ? (
            <div className="redline-snap-empty">{t("batch.snap.no_prefs")}</div>
          ) : (
            prefs.map((pref, index) => (
              <div key={index} className="pref-snap-row">
                <span className="pref-snap-text">{textOf(pref.text)}</span>
                <span className="pref-snap-weight">{t("batch.snap.weight", { weight: numberOrMissing(pref.weight) })}</span>
              </div>
            ))
          )}
        </div>
      </section>
      <section className="cs-section">
        <h3 className="cs-title">{t("batch.snap.redlines")}</h3>
        <div className="redline-snapshot">
          {view.redlines.length === 0 ? (
            <div className="redline-snap-empty">{t("batch.snap.no_redlines")}</div>
          ) : (
            view.redlines.map((line, index) => (
              <div key={index} className="redline-snap-row">
                {redLineText(line)}
              </div>
            ))
          )}
        </div>
      </section>
      <section className="cs-section">
        <h3 className="cs-title">{t("batch.snap.folder")}</h3>
        <div className="folder-snap">
          <Folder aria-hidden />
          <div>
            <div className="folder-snap-path">{view.folder || t("batch.snap.no_folder")}</div>
            <div className="folder-snap-meta">{t("batch.snap.pdf_count", { count: view.fileCount })}</div>
          </div>
        </div>
      </section>
    </div>
  );
}
