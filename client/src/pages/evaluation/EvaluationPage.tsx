import { Briefcase, GripVertical, House, Play } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { compileRubric, launchBatch } from "../../batch/launch";
import { handleRerunRequest } from "../../batch/rerun";
import { ConfirmDialog, type ConfirmDialogProps } from "../../frame/ConfirmDialog";
import { TabStrip } from "../../frame/TabStrip";
import { TopBar } from "../../frame/TopBar";
import { useT } from "../../i18n";
import { invokeCommand, pickFolder, scanFolder } from "../../platform";
import { hasRunningBatch } from "../../store/queries";
import { isStorageFull, savedOrTold, saveOrTell, tellStorageFull, writeUnlessFull, type NotSaved } from "../../store/storageFull";
import { nonEmptyText, textOf } from "../../store/values";
import type { Batch, Eval, ResumeFile } from "../../store/records";
import {
  batchesOfEval,
  duplicateEval,
  getEval,
  hardDeleteEval,
  loadLaunchDraft,
  onStoreUpdate,
  saveLaunchDraft,
  softDeleteEval,
  updateEval,
} from "../../store/store";
import { track } from "../../telemetry";
import { BatchesPane } from "./BatchesPane";
import { confirmBatchDelete, deletedBatchesOf } from "./batchList";
import { ConfigPane } from "./ConfigPane";
import { rescanFolder, storeRescannedFiles, type FolderRescan, type LaunchListState } from "./folderRescan";
import {
  applyTypedName,
  defaultPrimary,
  defaultWeight,
  editedPref,
  formatIsoDate,
  formFromEval,
  isBlank,
  paletteByPrimary,
  pickResumeFolder,
  prefsAsShown,
  readWeight,
  saveEvalForm,
  settleWeight,
  type FormFields,
  type LinkedFolder,
  type PrefRow,
} from "./evalForm";
import { checkedByName, checksFromDraft, setVisibleChecks, toggleLaunchCheck } from "./launchChoice";
import { startRowDrag, type DragKind, type DragState } from "./rowDrag";
import { nextMarks, noMarks, type FieldMarks, type TextField } from "./unsavedFields";

type Tab = "settings" | "batches";
type Dialog = "archive" | "archive-blocked" | "delete" | "delete-blocked" | "batch-delete" | "launch";

const compileDelayMs = 1500;
const LaunchModal = lazy(() => import("./LaunchModal"));
const pathExists = (filePath: string) => invokeCommand("check_file_exists", { filePath });

/** Compiles the stored evaluation 1,500 ms after the last change of what the rubric is made of. */
function useBackgroundCompile(evalId: string, jd: string, prefs: unknown, redlines: unknown) {
  useEffect(() => {
    if (!evalId || isBlank(jd)) return;
    const timer = setTimeout(() => {
      compileRubric(evalId, invokeCommand).catch((error: unknown) => console.warn("[rubric] background compile failed:", error));
    }, compileDelayMs);
    return () => clearTimeout(timer);
  }, [evalId, jd, prefs, redlines]);
}

export function EvaluationPage() {
  const t = useT();
  const navigate = useNavigate();
  const { evalId = "" } = useParams();
  const [searchParams, setSearchParams] = useSearchParams();

  const [evaluation, setEvaluation] = useState<Eval | null>(null);
  const [name, setName] = useState("");
  const [note, setNote] = useState("");
  const [jd, setJd] = useState("");
  const [prefs, setPrefs] = useState<PrefRow[]>([]);
  const [redlines, setRedlines] = useState<string[]>([]);
  const [colour, setColour] = useState(defaultPrimary);
  const [folderPath, setFolderPath] = useState("");
  const [files, setFiles] = useState<ResumeFile[]>([]);
  const [folderLinked, setFolderLinked] = useState(false);
  const [batches, setBatches] = useState<Batch[]>([]);
  const [tab, setTab] = useState<Tab>("settings");
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [checks, setChecks] = useState<boolean[]>([]);
  const [search, setSearch] = useState("");
  const [launching, setLaunchingState] = useState(false);
  const [launchList, setLaunchList] = useState<LaunchListState>({ kind: "scanning" });
  const [batchToDelete, setBatchToDelete] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState<FieldMarks>(noMarks);

  const nameRef = useRef<HTMLInputElement>(null);
  const nameFocusDone = useRef(false);
  const launchingRef = useRef(false);
  const rerunActedOn = useRef(new Set<string>());
  // Counts the launch dialog's reads of the folder: only the latest one's answer is taken up.
  const rescanSeq = useRef(0);

  // Callbacks that outlive a render (store events, the launch, drops) read the form from here.
  const form: FormFields = { name, note, jd, prefs, redlines };
  const latest = useRef({ form, files, checks, unsaved, evalId, folderPath, dialog });
  useLayoutEffect(() => {
    latest.current = { form, files, checks, unsaved, evalId, folderPath, dialog };
  });

  const deleted = evaluation?.deleted === true;
  const archived = evaluation?.status === "archived";
  const readOnly = deleted || archived;
  const liveBatches = useMemo(() => batches.filter((b) => b.deleted !== true), [batches]);
  const running = hasRunningBatch(evalId, liveBatches);
  const ready = !isBlank(jd) && folderLinked && !readOnly;
  const resumeTotal = liveBatches.reduce((sum, b) => sum + (typeof b.resumeCount === "number" ? b.resumeCount : 0), 0);
  const deletedBatches = useMemo(() => deletedBatchesOf(evalId), [evalId, batches]); // eslint-disable-line react-hooks/exhaustive-deps

  const refreshBatches = useCallback(() => setBatches(batchesOfEval(evalId)), [evalId]);
  const storeForm = useCallback((patch: Partial<FormFields> = {}) => saveEvalForm(evalId, latest.current.form, patch), [evalId]);
  // The evaluation as the store holds it, which is what a refused edit leaves. The title, the
  // breadcrumb and the dialogs show this name, never a typed one that the storage refused.
  const storedName = (id = evalId) => nonEmptyText(getEval(id)?.name) ?? t("common.unnamed_eval");
  const displayName = storedName();
  const editRefused = (): NotSaved => ({ key: "errors.storage.eval_edit", vars: { name: storedName() } });
  // After a save or a change of the form: a field whose text the store holds again loses its mark.
  const settleMarks = (next: FormFields) => setUnsaved(nextMarks(latest.current.unsaved, next, getEval(evalId), t).marks);
  // An edit that a click stores (a row added, removed or moved) and the storage refuses stays in
  // the form, so nothing is lost; the user is told.
  const save = (patch: Partial<FormFields> = {}) => {
    if (saveOrTell(editRefused(), () => storeForm(patch))) settleMarks({ ...latest.current.form, ...patch });
  };
  /**
   * Stores what a text field holds, as it is typed or when it loses the focus. When the storage
   * refuses it, the text stays in the field, which is marked as not saved; the first refusal of a
   * field is told beside the page, leaving the focus in the field, and the next ones are not,
   * until the field is saved or typed back to what is stored. Any other failure goes on as the
   * error it is.
   */
  const saveTyped = (field: TextField, next: FormFields, write: () => void) => {
    if (writeUnlessFull(write)) {
      settleMarks(next);
      return;
    }
    const { marks, newlyRefused } = nextMarks(latest.current.unsaved, next, getEval(evalId), t, field);
    setUnsaved(marks);
    if (newlyRefused) tellStorageFull({ ...editRefused(), marked: true });
  };
  /** A text typed into a field that is stored when it loses the focus: only a mark may change. */
  const typed = (patch: Partial<FormFields>) => settleMarks({ ...latest.current.form, ...patch });

  // Loading, on opening and whenever the route names another evaluation: adjusted during the
  // render, so the form never shows one evaluation's fields under another's id.
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  if (loadedFor !== evalId) {
    setLoadedFor(evalId);
    const record = getEval(evalId);
    setEvaluation(record);
    setUnsaved(noMarks);
    if (record) {
      const loaded = formFromEval(record);
      setName(loaded.name);
      setNote(loaded.note);
      setJd(loaded.jd);
      setPrefs(loaded.prefs);
      setRedlines(loaded.redlines);
      if (record.chipBg) setColour(loaded.colour);
      setFolderPath(loaded.folderPath);
      setFiles(loaded.files);
      setFolderLinked(loaded.folderLinked);
      setBatches(batchesOfEval(evalId));
    }
  }

  useEffect(() => {
    if (!evaluation || nameFocusDone.current || evaluation.name) return;
    if (nameRef.current) {
      nameFocusDone.current = true;
      nameRef.current.focus();
    }
  }, [evaluation]);

  useEffect(() => onStoreUpdate(refreshBatches), [refreshBatches]);

  useBackgroundCompile(evalId, jd, prefs, redlines);

  // A rerun asked for by the batch page through this page's address.
  const rerunBatchId = searchParams.get("rerunBatch");
  useEffect(() => {
    void handleRerunRequest(
      {
        evaluation,
        rerunBatchId,
        files: latest.current.files,
        actedOn: rerunActedOn.current,
        removeRerunParam: () =>
          setSearchParams(
            (params) => {
              params.delete("rerunBatch");
              return params;
            },
            { replace: true },
          ),
        showBatchesTab: () => setTab("batches"),
        navigate: (path) => void navigate(path),
      },
      { t },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- acted on when these change, as the request asks
  }, [evaluation, evaluation?.status, evaluation?.deleted, rerunBatchId, files.length]);

  // The launch draft follows the dialog's checks and search while it offers the folder's fresh
  // list; until then the draft keeps what the last visit left. A draft the storage refuses is
  // skipped: it only spares the user some clicks.
  useEffect(() => {
    if (dialog !== "launch" || launchList.kind !== "ready") return;
    saveLaunchDraft(evalId, { checkedByName: checkedByName(files, checks), search });
  }, [dialog, launchList, evalId, files, checks, search]);

  if (!evaluation) {
    return (
      <>
        <TopBar breadcrumbs={[{ icon: <House />, label: t("common.home"), to: "/" }, { label: t("common.loading") }]} />
        <div className="eval-loading">{t("common.loading")}</div>
      </>
    );
  }

  const updatePrefs = (next: PrefRow[], store: boolean) => {
    setPrefs(next);
    if (store) save({ prefs: next });
    else typed({ prefs: next });
  };
  const updateRedlines = (next: string[], store: boolean) => {
    setRedlines(next);
    if (store) save({ redlines: next });
    else typed({ redlines: next });
  };

  const onGripDown = (event: ReactPointerEvent<HTMLElement>, kind: DragKind, index: number) => {
    const content =
      kind === "pref" ? { text: prefs[index]?.text ?? "", weight: readWeight(String(prefs[index]?.weight ?? "")) } : { text: textOf(redlines[index]) };
    const common = { index, content, readOnly, onDragChange: setDrag };
    if (kind === "pref") startRowDrag(event, { ...common, kind, list: prefs, onDrop: (next) => updatePrefs(next, true) });
    else startRowDrag(event, { ...common, kind, list: redlines, onDrop: (next) => updateRedlines(next, true) });
  };

  const linkFolder = async () => {
    if (readOnly) return;
    const showLinked = (linked: LinkedFolder) => {
      setFolderPath(linked.folderPath);
      setFiles(linked.files);
      setFolderLinked(true);
    };
    try {
      await pickResumeFolder(evalId, t, { pickFolder, scanFolder, showLinked });
    } catch (error) {
      if (!isStorageFull(error)) throw error;
      tellStorageFull(editRefused());
    }
  };

  const pickColour = (primary: string) => {
    const face = paletteByPrimary.get(primary);
    if (readOnly || !face) return;
    if (!saveOrTell(editRefused(), () => updateEval(evalId, { chipBg: face.bg, chipColor: face.color }))) return;
    setColour(primary);
    setEvaluation({ ...evaluation, chipBg: face.bg, chipColor: face.color });
  };

  /**
   * The answer of the launch dialog's read of the folder. One that a newer read has overtaken is
   * dropped. The fresh list is stored even when the dialog was closed meanwhile, and the page
   * shows it while it still shows that evaluation and folder; only the dialog that asked takes up
   * the list, with the choice rebuilt from the draft, so a late answer reopens or changes nothing
   * else. A list the storage refuses is still offered, since it is what the folder holds now.
   */
  const takeRescan = (seq: number, forEval: string, folder: string, found: FolderRescan) => {
    if (seq !== rescanSeq.current) return;
    const current = latest.current;
    const shown = current.evalId === forEval && current.folderPath === folder;
    const asked = shown && current.dialog === "launch";
    if (found.kind !== "files") {
      if (asked) setLaunchList(found);
      return;
    }
    saveOrTell({ key: "errors.storage.eval_files", vars: { name: storedName(forEval) } }, () => storeRescannedFiles(forEval, folder, found.files));
    if (!shown) return;
    setFiles(found.files);
    if (!asked) return;
    setChecks(checksFromDraft(found.files, loadLaunchDraft(forEval)).checks);
    setLaunchList({ kind: "ready" });
  };

  // The dialog reads the linked folder afresh each time it opens and offers what it finds; until
  // the answer comes it says that it is reading, and has no list that could be launched.
  const openLaunchDialog = () => {
    if (files.length === 0) return;
    const seq = ++rescanSeq.current;
    setSearch(checksFromDraft(files, loadLaunchDraft(evalId)).search);
    setLaunchList({ kind: "scanning" });
    setDialog("launch");
    void rescanFolder(folderPath, { scanFolder, pathExists }).then((found) => takeRescan(seq, evalId, folderPath, found));
  };

  const setLaunching = (on: boolean) => {
    launchingRef.current = on;
    setLaunchingState(on);
  };

  const launch = () => {
    const current = latest.current;
    void launchBatch(
      {
        evalId,
        files: current.files,
        checkedByName: checkedByName(current.files, current.checks),
        name: current.form.name,
        jd: current.form.jd,
        prefs: prefsAsShown(current.form.prefs),
        redlines: current.form.redlines,
        folderPath,
        isLaunching: () => launchingRef.current,
        setLaunching,
        closeLaunchDialog: () => setDialog(null),
        showBatchesTab: () => setTab("batches"),
        saveEvalForm: () => storeForm(),
        refreshBatches,
      },
      { t },
    );
  };

  const toggleArchive = () => {
    if (archived) {
      if (!saveOrTell(editRefused(), () => updateEval(evalId, { status: "active" }))) return;
      setEvaluation({ ...evaluation, status: "active" });
    } else setDialog(running ? "archive-blocked" : "archive");
  };

  const confirmArchive = () => {
    setDialog(null);
    if (!saveOrTell(editRefused(), () => updateEval(evalId, { status: "archived" }))) return;
    setEvaluation({ ...evaluation, status: "archived" });
    track("eval_archive");
  };

  const duplicateCurrentEval = () => {
    if (saveOrTell({ key: "errors.storage.eval_copy", vars: { name: storedName() } }, () => duplicateEval(evalId))) track("eval_duplicate");
  };

  // A deletion the storage refuses leaves the evaluation, and the user, where they are.
  const confirmEvalDelete = () => {
    const hadBatches = liveBatches.length > 0;
    setDialog(null);
    const deleted = saveOrTell({ key: "errors.storage.eval_delete", vars: { name: storedName() } }, () => {
      if (hadBatches) softDeleteEval(evalId);
      else hardDeleteEval(evalId);
    });
    if (!deleted) return;
    track("eval_delete", { had_batches: hadBatches });
    void navigate("/");
  };

  const closeDialog = () => {
    if (dialog === "batch-delete") setBatchToDelete(null);
    setDialog(null);
  };

  // The last batch of a deleted evaluation takes it along: the page then leaves, as a deletion
  // of the evaluation does.
  const confirmBatchDeletion = () => {
    const batchId = batchToDelete ?? "";
    const outcome = savedOrTold({ key: "errors.storage.batch_delete", vars: { batchId } }, () => confirmBatchDelete(batchToDelete, evalId));
    closeDialog();
    if (outcome?.evalRemoved) void navigate("/");
    else if (outcome) setBatches(outcome.live);
  };

  const cancel = t("common.cancel");
  const confirmDialogs: Partial<Record<Dialog, Omit<ConfirmDialogProps, "onClose">>> = {
    archive: {
      title: t("eval.modal.archive_title", { name: displayName }),
      body: t("eval.modal.archive_body"),
      cancelLabel: cancel,
      confirm: { label: t("eval.modal.confirm_archive"), tone: "blue", onClick: confirmArchive },
    },
    "archive-blocked": { title: t("eval.modal.cannot_archive_title"), body: t("eval.modal.cannot_archive_body"), cancelLabel: t("common.gotIt") },
    delete: {
      title: t("eval.modal.delete_title", { name: displayName }),
      body: t("eval.modal.delete_body"),
      cancelLabel: cancel,
      confirm: { label: t("eval.modal.confirm_delete"), tone: "red", onClick: confirmEvalDelete },
    },
    "delete-blocked": { title: t("eval.modal.cannot_delete_title"), body: t("eval.modal.cannot_delete_body"), cancelLabel: t("common.gotIt") },
    "batch-delete": {
      title: t("eval.modal.delete_batch_title", { batchId: batchToDelete ?? "" }),
      body: t("eval.modal.delete_batch_body"),
      cancelLabel: cancel,
      confirm: { label: t("eval.modal.confirm_delete"), tone: "red", onClick: confirmBatchDeletion },
    },
  };
  const confirmDialog = dialog ? confirmDialogs[dialog] : undefined;

  const startTooltip = archived ? t("eval.disabled_archived") : ready ? undefined : t("eval.disabled_no_config");
  const statusClass = deleted ? "deleted" : archived ? "archived" : "active";
  const statusText = t(deleted ? "shell.deleted" : archived ? "shell.archived" : "home.status_active");

  return (
    <div className="eval-page">
      <div id="pdf-tip" className="pdf-name-tip" />
      <TopBar
        breadcrumbs={[
          { icon: <House />, label: t("common.home"), to: "/" },
          { icon: <Briefcase />, label: t("eval.breadcrumb", { name: displayName, evalId }) },
        ]}
        actions={
          !deleted && (
            <button type="button" className="btn-primary" disabled={!ready} title={startTooltip} onClick={openLaunchDialog}>
              <Play />
              {t("eval.start_eval")}
            </button>
          )
        }
      />
      <TabStrip
        items={[
          { id: "settings", label: t("eval.tab_config") },
          { id: "batches", label: t("eval.tab_batches") },
        ]}
        active={tab}
        onChange={(id) => setTab(id as Tab)}
      />
      <div className="eval-info-bar">
        <span className="eval-color-dot" style={{ background: colour }} />
        <span className="eval-title">{displayName}</span>
        <span className="id-badge">{evalId}</span>
        <span className={`eval-status-badge ${statusClass}`}>{statusText}</span>
        <span className="eval-meta">
          <span className="eval-meta-item">{t("common.n_resumes", { count: resumeTotal })}</span>
          <span className="eval-meta-item">{t("common.n_batches", { count: liveBatches.length })}</span>
          <span className="eval-meta-item">{formatIsoDate(evaluation.createdAt)}</span>
        </span>
      </div>

      <BatchesPane
        active={tab === "batches"}
        evalId={evalId}
        batches={liveBatches}
        deletedBatches={deletedBatches}
        running={running}
        navigate={(path) => void navigate(path)}
        onDeleteBatch={(batchId) => {
          setBatchToDelete(batchId);
          setDialog("batch-delete");
        }}
      />
      <ConfigPane
        evaluation={evaluation}
        active={tab === "settings"}
        readOnly={readOnly}
        archived={archived}
        deleted={deleted}
        name={name}
        note={note}
        jd={jd}
        prefs={prefs}
        redlines={redlines}
        colour={colour}
        folderPath={folderPath}
        files={files}
        folderLinked={folderLinked}
        liveBatchCount={liveBatches.length}
        storedJd={textOf(getEval(evalId)?.jd)}
        drag={drag}
        nameRef={nameRef}
        unsaved={unsaved}
        onName={(text) => {
          setName(text);
          saveTyped("name", { ...form, name: text }, () => applyTypedName(evalId, text, t));
        }}
        onNote={(text) => {
          setNote(text);
          typed({ note: text });
        }}
        onJd={(text) => {
          setJd(text);
          typed({ jd: text });
        }}
        onTextBlur={(field) => !readOnly && saveTyped(field, form, () => storeForm())}
        onPrefText={(i, text) => updatePrefs(prefs.map((p, k) => (k === i ? editedPref(p, { text }) : p)), false)}
        onPrefWeight={(i, weight) => updatePrefs(prefs.map((p, k) => (k === i ? editedPref(p, { weight }) : p)), false)}
        onPrefWeightBlur={(i) => {
          const next = prefs.map((p, k) => (k === i ? settleWeight(p) : p));
          setPrefs(next);
          saveTyped(`weight.${i}`, { ...form, prefs: next }, () => storeForm({ prefs: next }));
        }}
        onAddPref={() => updatePrefs([...prefs, { text: "", weight: defaultWeight }], true)}
        onDeletePref={(i) => updatePrefs(prefs.filter((_, k) => k !== i), true)}
        onRedline={(i, text) => updateRedlines(redlines.map((line, k) => (k === i ? text : line)), false)}
        onAddRedline={() => updateRedlines([...redlines, ""], true)}
        onDeleteRedline={(i) => updateRedlines(redlines.filter((_, k) => k !== i), true)}
        onGripDown={onGripDown}
        onColour={pickColour}
        onPickFolder={() => void linkFolder()}
        onToggleArchive={toggleArchive}
        onDuplicate={duplicateCurrentEval}
        onDelete={() => setDialog(running ? "delete-blocked" : "delete")}
      />

      {confirmDialog && <ConfirmDialog {...confirmDialog} onClose={closeDialog} />}
      {dialog === "launch" && (
        <Suspense fallback={null}>
          <LaunchModal
          folderPath={folderPath}
          list={launchList}
          files={files}
          checks={checks}
          search={search}
          launching={launching}
          onSearch={setSearch}
          onToggle={(i) => setChecks((current) => toggleLaunchCheck(current, i))}
          onSetVisible={(visible, value) => setChecks((current) => setVisibleChecks(current, visible, value))}
          onClose={() => setDialog(null)}
          onLaunch={launch}
          />
        </Suspense>
      )}

      {drag && (
        <div
          className={`drag-ghost drag-ghost-${drag.kind}`}
          style={{ left: drag.ghostLeft, top: drag.ghostTop, width: drag.rowWidth, height: drag.rowHeight - 6 }}
        >
          <GripVertical className="drag-ghost-handle" aria-hidden />
          <span className="drag-ghost-text">{drag.ghostContent.text || t("eval.launch.empty")}</span>
          {drag.kind === "pref" && (
            <span className="drag-ghost-weight">
              {t("common.weight")} {drag.ghostContent.weight}
            </span>
          )}
        </div>
      )}
    </div>
  );
}
