import { Briefcase, Clock, Download, FileText, Flag, House, Layers, RotateCcw } from "lucide-react";
import { useCallback, useMemo, useRef, useState, type MouseEvent } from "react";
import { NavigationType, useNavigate, useNavigationType, useParams } from "react-router";
import { ConfirmDialog } from "../../frame/ConfirmDialog";
import { TabStrip } from "../../frame/TabStrip";
import { TopBar } from "../../frame/TopBar";
import { useFocusHandOver } from "../../frame/useFocusHandOver";
import { exportBatchXlsx } from "../../export";
import { useT } from "../../i18n";
import type { Candidate, ResumeFile } from "../../store/records";
import { saveOrTell } from "../../store/storageFull";
import { saveFavorites, loadFavorites } from "../../store/store";
import { numberOf, recordsOf, textOf } from "../../store/values";
import { track } from "../../telemetry";
import { abortBatch, pauseBatch, resumeBatch } from "./batchControls";
import { deriveBatchView, estimatedCompletion, isActive, isFinished, statusDisplay } from "./batchView";
import { favoriteFromCandidate, isFavoriteOf, toggleFavoriteIn } from "./favorite";
import { ProgressPanel } from "./ProgressPanel";
import { ResultDrawer } from "./ResultDrawer";
import { candidateRowIn, ResultList, type OpenedBy, type SectionFlags } from "./ResultList";
import { candidateKey, findCandidate, groupCandidates, groupOf, type GroupKey } from "./results";
import { SnapshotTab } from "./SnapshotTab";
import { useBatchRecord } from "./useBatchRecord";
import { useDrawerFocus } from "./useDrawerFocus";
import { useResizableDrawer } from "./useResizableDrawer";

type Tab = "config" | "results";

/** The tab that is shown: the page's own first control, below the frame's breadcrumbs. */
const shownTab = () => document.querySelector<HTMLElement>(".bv-tabs .bv-tab.active");

/** The route "/batch/:batchId". Each batch id gets a page of its own, with fresh page state. */
export function BatchPage() {
  const { batchId = "" } = useParams();
  return <BatchScreen key={batchId} batchId={batchId} />;
}

function BatchScreen({ batchId }: { batchId: string }) {
  const t = useT();
  const navigate = useNavigate();
  const { batch, evaluation, favorites, setFavorites } = useBatchRecord(batchId);
  const [tab, setTab] = useState<Tab>("results");
  const [selectedName, setSelectedName] = useState<string | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [abortOpen, setAbortOpen] = useState(false);
  const [collapsed, setCollapsed] = useState<SectionFlags>({ normal: false, redline: false, error: false });
  const areaRef = useRef<HTMLDivElement>(null);
  // A confirmed abort takes the progress panel, and the abort button with it, away once the
  // stored record says "aborted": the rerun button that the finished batch offers takes the focus.
  const rerunRef = useRef<HTMLButtonElement>(null);
  const abortFocus = useFocusHandOver(rerunRef);
  // Opened from a control of another page (a batch card, its view-details link, a favourite's
  // batch link), this page took that control away with the page it stood on: the shown tab takes
  // the focus. It says where the keyboard now is and leads on into the results, and a stray Enter
  // on it changes nothing, where on a breadcrumb it would leave the page and on a pause button
  // pause the run. A load or a move through the history took no control away.
  const openedByLink = useNavigationType() === NavigationType.Push;
  useFocusHandOver(shownTab, { startedOnMount: openedByLink });
  const { drawerRef, width: drawerWidth, dragging, onHandleMouseDown, takeResizeEnded } = useResizableDrawer({
    open: drawerOpen,
    areaRef,
    freezeFrames: true,
  });
  // The row the drawer was opened from, by its key: the element itself may be drawn anew, or move,
  // when the list re-reads the store.
  const openedFrom = useRef<string | null>(null);
  const findOpenedFrom = useCallback(() => candidateRowIn(areaRef.current, openedFrom.current), []);
  const drawerFocus = useDrawerFocus({ drawerRef, open: drawerOpen, findRow: findOpenedFrom });
  // Derived from the copy, which is replaced only when the stored record really changed.
  const candidates = useMemo(() => recordsOf(batch?.candidates) as unknown as Candidate[], [batch]);
  const groups = useMemo(() => groupCandidates(candidates), [candidates]);

  if (!batch) {
    return (
      <>
        <TopBar
          breadcrumbs={[
            { icon: <House aria-hidden />, label: t("common.home"), to: "/" },
            { icon: <Layers aria-hidden />, label: t("common.loading") },
          ]}
        />
        <div className="batch-loading">{t("batch.loading")}</div>
      </>
    );
  }

  const view = deriveBatchView(batch, evaluation, t);
  const status = statusDisplay(view.status);
  const active = isActive(view.status);
  const finished = isFinished(view.status);
  const eta = estimatedCompletion(batch.phase, view, t);
  const evalId = textOf(batch.evalId);
  const selected = findCandidate(candidates, selectedName);

  const closeDrawer = () => {
    drawerFocus.giveBack();
    setSelectedName(null);
    setDrawerOpen(false);
  };

  // Opened by a click, the drawer leaves the focus on the clicked row, where the pointer put it.
  const selectCandidate = (candidate: Candidate, by: OpenedBy) => {
    openedFrom.current = candidateKey(candidate);
    if (by === "keyboard") drawerFocus.take();
    setSelectedName(candidate.name);
    setDrawerOpen(true);
    track("candidate_view", { source: "batch" });
  };

  const toggleSection = (key: GroupKey) => {
    const collapsing = !collapsed[key];
    setCollapsed({ ...collapsed, [key]: collapsing });
    if (collapsing && selected && groupOf(selected) === key) closeDrawer();
  };

  const toggleFavorite = () => {
    if (!selected) return;
    const create = () => favoriteFromCandidate(selected, batch, evaluation, view.folder);
    const { list, added } = toggleFavoriteIn(loadFavorites(), selected.name, batch.id, create);
    // A star the storage cannot keep stays as it was.
    if (!saveOrTell({ key: "errors.storage.favorite", vars: { name: textOf(selected.name) } }, () => saveFavorites(list))) return;
    setFavorites(list);
    track(added ? "candidate_favorite" : "candidate_unfavorite");
  };

  const confirmAbort = () => {
    abortFocus.start();
    abortBatch(batch.id, view.progress, typeof batch.total === "number" ? batch.total : 0);
    setAbortOpen(false);
    closeDrawer();
  };

  const onResultsClick = (event: MouseEvent<HTMLDivElement>) => {
    if (takeResizeEnded()) return;
    const target = event.target as Element;
    if (drawerOpen && !drawerRef.current?.contains(target) && !target.closest(".candidate-row")) closeDrawer();
  };

  const rerun = () => {
    if (evalId) void navigate(`/evaluation/${evalId}?rerunBatch=${encodeURIComponent(batch.id)}`);
  };

  // The workbook holds what the page shows at the click; the export reports its own failures.
  const exportWorkbook = () =>
    void exportBatchXlsx({
      batchId: batch.id,
      batch,
      groups,
      evalName: view.evalName,
      jd: view.jd,
      prefs: view.prefs,
      redlines: view.redlines,
      statusLabel: t(statusDisplay(view.status).label),
      t,
    });

  const drawerClass = ["result-drawer", drawerOpen && "open", dragging && "resizing"].filter(Boolean).join(" ");
  const [date, time, end] = [textOf(batch.dateStr), textOf(batch.timeStr), textOf(batch.endStr)];
  const startTime = date && time ? t("batch.start_time", { date, time }) : null;
  const endTime = end && !active ? t(view.status === "aborted" ? "batch.abort_time" : "batch.end_time", { date, time: end }) : null;

  return (
    <>
      <TopBar
        breadcrumbs={[
          { icon: <House aria-hidden />, label: t("common.home"), to: "/" },
          {
            icon: <Briefcase aria-hidden />,
            label: t("eval.breadcrumb", { name: view.evalName, evalId }),
            to: `/evaluation/${evalId}`,
          },
          { icon: <Layers aria-hidden />, label: t("batch.breadcrumb", { batchId: batch.id }) },
        ]}
      />
      <div className="batch-meta-bar">
        <span className="bd-id-badge">{batch.id}</span>
        <span className={`status-pill ${status.pill}`}>{t(status.label)}</span>
        <div className="batch-meta-items">
          {startTime && (
            <span className="batch-meta-item">
              <Clock aria-hidden />
              {startTime}
            </span>
          )}
          {endTime && (
            <span className="batch-meta-item">
              <Flag aria-hidden />
              {endTime}
            </span>
          )}
          {eta && (
            <span className="batch-meta-item eta">
              <Clock aria-hidden />
              {t("batch.est_completion", { eta })}
            </span>
          )}
          <span className="batch-meta-item">
            <FileText aria-hidden />
            {t("common.n_resumes", { count: numberOf(batch.resumeCount) || view.fileCount })}
          </span>
        </div>
      </div>
      <TabStrip
        items={[
          { id: "config", label: t("batch.tab_snapshot") },
          { id: "results", label: t("batch.tab_results") },
        ]}
        active={tab}
        onChange={(id) => setTab(id as Tab)}
      />
      <div className={tab === "config" ? "bd-tab-content active" : "bd-tab-content"}>
        <SnapshotTab view={view} />
      </div>
      <div className={tab === "results" ? "bd-tab-content active" : "bd-tab-content"}>
        <div className="results-area" ref={areaRef} onClick={onResultsClick}>
          {active && (
            <ProgressPanel
              paused={view.status === "paused"}
              preparing={batch.phase === "preparing"}
              progress={view.progress}
              total={view.total}
              percent={view.percent}
              onPause={() => pauseBatch(batch.id, view.progress)}
              onResume={() => resumeBatch(batch.id)}
              onAbort={() => setAbortOpen(true)}
            />
          )}
          {finished && (
            <ResultList
              aborted={view.status === "aborted"}
              empty={candidates.length === 0}
              groups={groups}
              collapsed={collapsed}
              selectedName={selectedName}
              onToggleSection={toggleSection}
              onSelect={selectCandidate}
            />
          )}
          {/* A panel beside the list, not a dialog; named by its candidate. */}
          <div
            className={drawerClass}
            ref={drawerRef}
            style={drawerWidth === null ? undefined : { width: drawerWidth }}
            tabIndex={-1}
            {...(finished && selected ? { role: "region", "aria-label": textOf(selected.name) } : {})}
          >
            <div className={dragging ? "drawer-resize-handle dragging" : "drawer-resize-handle"} onMouseDown={onHandleMouseDown} />
            {finished && selected && (
              <ResultDrawer
                candidate={selected}
                files={recordsOf(batch.files) as unknown as ResumeFile[]}
                isFavorite={isFavoriteOf(favorites, selected.name, batch.id)}
                toggleFavorite={toggleFavorite}
                close={closeDrawer}
              />
            )}
          </div>
        </div>
        {finished && (
          <div className="rerun-bar">
            <span className="rerun-note">
              {view.status === "aborted" ? t("batch.results.aborted_n", { progress: view.progress, total: view.total }) : ""}
            </span>
            {view.status === "aborted" && (
              <button type="button" className="btn-rerun" ref={rerunRef} onClick={rerun}>
                <RotateCcw aria-hidden />
                {t("batch.results.rerun")}
              </button>
            )}
            <button type="button" className="btn-export" onClick={exportWorkbook}>
              <Download aria-hidden />
              {t("batch.results.export")}
            </button>
          </div>
        )}
      </div>
      {abortOpen && (
        <ConfirmDialog
          stem="bd-modal"
          title={t("batch.modal.abort_title", { batchId: batch.id })}
          body={t("batch.modal.abort_body")}
          confirm={{ label: t("batch.modal.confirm_abort"), tone: "red", onClick: confirmAbort }}
          cancelLabel={t("common.cancel")}
          onClose={() => setAbortOpen(false)}
        />
      )}
    </>
  );
}
