import { Archive, Check, Copy, FolderOpen, GripVertical, Lock, Plus, Trash2, X } from "lucide-react";
import { useEffect, useRef, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject } from "react";
import { useFocusHandOver } from "../../frame/useFocusHandOver";
import { useT } from "../../i18n";
import type { Eval, ResumeFile } from "../../store/records";
import { textOf } from "../../store/values";
import { isBlank, palettePrimaries, readinessKey, type PrefRow } from "./evalForm";
import { rowDragShift, type DragKind, type DragState } from "./rowDrag";
import { markIdOf, type FieldMarks, type TextField } from "./unsavedFields";

export interface ConfigPaneProps {
  evaluation: Eval;
  active: boolean;
  readOnly: boolean;
  archived: boolean;
  deleted: boolean;
  name: string;
  note: string;
  jd: string;
  prefs: PrefRow[];
  redlines: string[];
  colour: string;
  folderPath: string;
  files: ResumeFile[];
  folderLinked: boolean;
  liveBatchCount: number;
  /** The job description as last stored, which the missing-field mark also looks at. */
  storedJd: string;
  drag: DragState | null;
  /** The text fields that hold what the storage refused to take. */
  unsaved: FieldMarks;
  nameRef: RefObject<HTMLInputElement | null>;
  onName: (text: string) => void;
  onNote: (text: string) => void;
  onJd: (text: string) => void;
  /** A text field lost the focus: the form is stored. */
  onTextBlur: (field: TextField) => void;
  onPrefText: (index: number, text: string) => void;
  onPrefWeight: (index: number, typed: string) => void;
  onPrefWeightBlur: (index: number) => void;
  onAddPref: () => void;
  onDeletePref: (index: number) => void;
  onRedline: (index: number, text: string) => void;
  onAddRedline: () => void;
  onDeleteRedline: (index: number) => void;
  onGripDown: (event: ReactPointerEvent<HTMLElement>, kind: DragKind, index: number) => void;
  onColour: (primary: string) => void;
  onPickFolder: () => void;
  onToggleArchive: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}

/** A weight field's text: the stored number, or the text typed so far. */
function weightText(weight: unknown): string {
  return typeof weight === "number" || typeof weight === "string" ? String(weight) : "";
}

/** Class and shift of a row while a drag of its kind is in progress. */
function dragLook(drag: DragState | null, kind: DragKind, index: number, base: string): { className: string; style?: CSSProperties } {
  if (!drag || drag.kind !== kind) return { className: base };
  if (index === drag.fromIdx) return { className: `${base} drag-active drag-source` };
  const shift = rowDragShift(index, drag);
  return { className: `${base} drag-active`, style: shift ? { transform: `translateY(${shift}px)` } : undefined };
}

/**
 * What a field shows of a refused edit: a mark beside it that says it is not saved, and, on the
 * field, the description that names the mark, so that a screen reader says it with the field.
 */
function unsavedMark(unsaved: FieldMarks, field: TextField, text: string): { describedBy: { "aria-describedby"?: string }; mark: ReactNode } {
  if (!unsaved.has(field)) return { describedBy: {}, mark: null };
  const id = markIdOf(field);
  return {
    describedBy: { "aria-describedby": id },
    mark: (
      <span id={id} className="field-unsaved">
        {text}
      </span>
    ),
  };
}

/** Moves the focus to the text field of the row that an add button just appended. */
function useFocusOnAdd(prefCount: number, redlineCount: number) {
  const pending = useRef<".pref-input" | ".redline-input" | null>(null);
  useEffect(() => {
    if (!pending.current) return;
    const fields = document.querySelectorAll<HTMLInputElement>(pending.current);
    fields[fields.length - 1]?.focus();
    pending.current = null;
  }, [prefCount, redlineCount]);
  return (selector: ".pref-input" | ".redline-input") => {
    pending.current = selector;
  };
}

const rowClasses: Record<DragKind, { list: string; row: string; grip: string; input: ".pref-input" | ".redline-input"; remove: string; add: string }> = {
  pref: { list: "pref-list", row: "pref-row", grip: "drag-handle", input: ".pref-input", remove: "pref-delete", add: "add-pref-btn" },
  redline: { list: "redline-list", row: "redline-row", grip: "redline-drag", input: ".redline-input", remove: "redline-delete", add: "add-redline-btn" },
};

interface RowListProps {
  kind: DragKind;
  texts: string[];
  placeholder: string;
  addLabel: string;
  deleteLabel: string;
  readOnly: boolean;
  drag: DragState | null;
  unsaved: FieldMarks;
  notSavedText: string;
  /** What a row shows between its text field and its delete button. */
  extra?: (index: number) => ReactNode;
  focusNewRow: (selector: ".pref-input" | ".redline-input") => void;
  onText: (index: number, text: string) => void;
  onTextBlur: (field: TextField) => void;
  onDelete: (index: number) => void;
  onAdd: () => void;
  onGripDown: (event: ReactPointerEvent<HTMLElement>, kind: DragKind, index: number) => void;
}

/** The preference rows or the red-line rows: grip, text, delete, and the add button below. */
function RowList({ kind, texts, readOnly, drag, extra, ...props }: RowListProps) {
  const names = rowClasses[kind];
  return (
    <>
      <div className={names.list}>
        {texts.map((text, i) => {
          const field: TextField = `${kind}.${i}`;
          const unsaved = unsavedMark(props.unsaved, field, props.notSavedText);
          return (
            <div key={i} {...dragLook(drag, kind, i, names.row)}>
              <span className={names.grip} onPointerDown={(e) => props.onGripDown(e, kind, i)}>
                <GripVertical aria-hidden />
              </span>
              <input
                className={names.input.slice(1)}
                value={text}
                placeholder={props.placeholder}
                readOnly={readOnly}
                {...unsaved.describedBy}
                onChange={(e) => !readOnly && props.onText(i, e.target.value)}
                onBlur={() => props.onTextBlur(field)}
              />
              {unsaved.mark}
              {extra?.(i)}
              <button type="button" className={names.remove} aria-label={props.deleteLabel} onClick={() => !readOnly && props.onDelete(i)}>
                <X aria-hidden />
              </button>
            </div>
          );
        })}
      </div>
      {!readOnly && (
        <button
          type="button"
          className={names.add}
          onClick={() => {
            props.focusNewRow(names.input);
            props.onAdd();
          }}
        >
          <Plus aria-hidden />
          {props.addLabel}
        </button>
      )}
    </>
  );
}

export function ConfigPane({ nameRef, ...props }: ConfigPaneProps) {
  const t = useT();
  const { evaluation, readOnly, archived, deleted, drag } = props;
  const focusNewRow = useFocusOnAdd(props.prefs.length, props.redlines.length);
  // A folder linked from the empty pick area replaces that area with the change button, which
  // then takes the focus; a pick that ends on another evaluation's form hands nothing on.
  const changeFolderRef = useRef<HTMLButtonElement>(null);
  const folderFocus = useFocusHandOver(changeFolderRef);
  const cancelFolderFocus = folderFocus.cancel;
  useEffect(() => cancelFolderFocus, [evaluation.id, cancelFolderFocus]);
  const notSavedText = t("eval.config.not_saved");
  const marked = (field: TextField) => unsavedMark(props.unsaved, field, notSavedText);
  const rowListCommon = {
    readOnly,
    drag,
    unsaved: props.unsaved,
    notSavedText,
    deleteLabel: t("common.delete"),
    focusNewRow,
    onGripDown: props.onGripDown,
    onTextBlur: props.onTextBlur,
  };
  const nameMark = marked("name");
  const noteMark = marked("note");
  const jdMark = marked("jd");
  const guard = <A extends unknown[]>(action: (...args: A) => void) => (...args: A) => {
    if (!readOnly) action(...args);
  };

  const jdMissing = isBlank(props.jd) && !props.storedJd;
  const readiness = readinessKey(props.jd, props.folderLinked);
  const showArchiveButton = props.liveBatchCount > 0 || archived;
  const deleteButton = (
    <button type="button" className="btn-danger" onClick={props.onDelete}>
      <Trash2 aria-hidden />
      {t("eval.config.delete_eval")}
    </button>
  );

  return (
    <div className={`tab-content settings-body${props.active ? " active" : ""}${archived ? " is-archived" : ""}`}>
      {archived && !deleted && (
        <div className="archive-banner show">
          <Lock aria-hidden />
          <span>{t("eval.archived_banner")}</span>
        </div>
      )}
      {deleted && (
        <div className="deleted-banner show">
          <Trash2 aria-hidden />
          <span>{t("eval.deleted_banner")}</span>
        </div>
      )}

      <section className="s-section field-grid">
        <h3 className="s-section-title">{t("eval.config.basic")}</h3>
        <div className="field-row">
          <label className="field-label">{t("eval.config.eval_id")}</label>
          <input className="field-input readonly" value={evaluation.id} readOnly />
        </div>
        <div className="field-row">
          <label className="field-label" htmlFor="eval-name">
            {t("eval.config.eval_name")}
          </label>
          <div className="field-cell">
            <input
              id="eval-name"
              ref={nameRef}
              className="field-input"
              value={props.name}
              placeholder={t("eval.config.name_placeholder")}
              readOnly={readOnly}
              {...nameMark.describedBy}
              onChange={guard((e) => props.onName(e.target.value))}
              onBlur={() => props.onTextBlur("name")}
            />
            {nameMark.mark}
          </div>
        </div>
        <div className="field-row">
          <label className="field-label" htmlFor="eval-note">
            {t("eval.config.note")}
            <span className="field-optional">{t("eval.config.note_optional")}</span>
          </label>
          <div className="field-cell">
            <input
              id="eval-note"
              className="field-input"
              value={props.note}
              placeholder={t("eval.config.note_placeholder")}
              readOnly={readOnly}
              {...noteMark.describedBy}
              onChange={guard((e) => props.onNote(e.target.value))}
              onBlur={() => props.onTextBlur("note")}
            />
            {noteMark.mark}
          </div>
        </div>
        <div className="field-row">
          <span className="field-label">{t("eval.config.color")}</span>
          <div className="color-options">
            {palettePrimaries.map((primary) => (
              <button
                key={primary}
                type="button"
                aria-label={primary}
                className={primary === props.colour ? "color-swatch selected" : "color-swatch"}
                style={{ background: primary }}
                onClick={guard(() => props.onColour(primary))}
              >
                {primary === props.colour && <Check aria-hidden />}
              </button>
            ))}
          </div>
        </div>
      </section>

      <section className="s-section">
        <h3 className="s-section-title">{t("eval.config.jd_title")}</h3>
        <p className="s-section-hint">{t("eval.config.jd_hint")}</p>
        <textarea
          className={`field-textarea${jdMissing ? " req-missing" : ""}`}
          value={props.jd}
          placeholder={t("eval.config.jd_placeholder")}
          readOnly={readOnly}
          {...jdMark.describedBy}
          onChange={guard((e) => props.onJd(e.target.value))}
          onBlur={() => props.onTextBlur("jd")}
        />
        {jdMark.mark}
      </section>

      <section className="s-section pref-rules">
        <h3 className="s-section-title">{t("eval.config.hr_prefs")}</h3>
        <p className="s-section-hint">{t("eval.config.hr_prefs_hint")}</p>
        <RowList
          kind="pref"
          texts={props.prefs.map((pref) => pref.text)}
          placeholder={t("eval.config.hr_pref_placeholder")}
          addLabel={t("eval.config.add_pref")}
          onText={props.onPrefText}
          onDelete={props.onDeletePref}
          onAdd={props.onAddPref}
          extra={(i) => {
            const weightMark = marked(`weight.${i}`);
            return (
              <>
                <label className="weight-wrap">
                  <span className="weight-label">{t("common.weight")}</span>
                  <input
                    className="weight-input"
                    inputMode="numeric"
                    value={weightText(props.prefs[i]!.weight)}
                    readOnly={readOnly}
                    {...weightMark.describedBy}
                    onChange={guard((e) => props.onPrefWeight(i, e.target.value))}
                    onBlur={guard(() => props.onPrefWeightBlur(i))}
                  />
                </label>
                {weightMark.mark}
              </>
            );
          }}
          {...rowListCommon}
        />
      </section>

      <section className="s-section">
        <h3 className="s-section-title">{t("eval.config.redlines")}</h3>
        <p className="s-section-hint redline-desc">{t("eval.config.redlines_hint")}</p>
        <RowList
          kind="redline"
          texts={props.redlines.map(textOf)}
          placeholder={t("eval.config.redline_placeholder")}
          addLabel={t("eval.config.add_redline")}
          onText={props.onRedline}
          onDelete={props.onDeleteRedline}
          onAdd={props.onAddRedline}
          {...rowListCommon}
        />
      </section>

      <section className="s-section">
        <h3 className="s-section-title">{t("eval.config.folder_title")}</h3>
        <p className="s-section-hint">{t("eval.config.folder_hint")}</p>
        {props.folderLinked ? (
          <div className="folder-area">
            <div className="folder-info">
              <FolderOpen aria-hidden />
              <div>
                <div className="folder-path">{props.folderPath}</div>
                <div className="folder-meta">
                  <span className="folder-status">
                    <span className="status-dot" />
                    {t("eval.config.folder_valid")}
                  </span>
                  <span>{t("eval.config.folder_pdf_count", { count: props.files.length })}</span>
                </div>
              </div>
            </div>
            {!readOnly && (
              <button type="button" className="change-btn" ref={changeFolderRef} onClick={props.onPickFolder}>
                {t("eval.config.change_folder")}
              </button>
            )}
          </div>
        ) : (
          <button
            type="button"
            className="folder-unbound"
            onClick={guard(() => {
              folderFocus.start();
              props.onPickFolder();
            })}
          >
            <FolderOpen className="folder-unbound-icon" aria-hidden />
            <span className="folder-unbound-title">{t("eval.config.pick_folder")}</span>
            <span className="folder-unbound-sub">{t("eval.config.pick_folder_hint")}</span>
          </button>
        )}
      </section>

      {deleted && props.liveBatchCount === 0 && (
        // A deleted evaluation without live batches (one archived when it was deleted from the
        // home page, or one whose last batch ran when it was deleted) would hold the room of its
        // deleted batches for good: this is where it is removed, as one without batches is.
        <footer className="settings-footer">
          <span className="spacer" />
          {deleteButton}
        </footer>
      )}
      {!deleted && (
        <footer className="settings-footer">
          {showArchiveButton ? (
            <button type="button" className={archived ? "btn-archive unarchive" : "btn-archive"} onClick={props.onToggleArchive}>
              <Archive aria-hidden />
              {t(archived ? "eval.config.unarchive" : "eval.config.archive")}
            </button>
          ) : (
            <span className={readiness === "eval.config.ready" ? "readiness-line" : "readiness-line missing"}>{t(readiness)}</span>
          )}
          <span className="spacer" />
          <button type="button" className="btn-duplicate" onClick={props.onDuplicate}>
            <Copy aria-hidden />
            {t("eval.config.duplicate_eval")}
          </button>
          {deleteButton}
        </footer>
      )}
    </div>
  );
}
