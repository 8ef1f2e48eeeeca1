import { FileText, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, type MouseEvent } from "react";
import { useBackdropClose } from "../../frame/useBackdropClose";
import { zoomSpace } from "../../frame/zoomSpace";
import { useFocusTrap } from "../../frame/useFocusTrap";
import { useT, type TFunction } from "../../i18n";
import type { ResumeFile } from "../../store/records";
import { textOf } from "../../store/values";
import { formatCharCount, formatFileSize } from "./batchList";
import type { LaunchListState } from "./folderRescan";
import { summarizeChoice } from "./launchChoice";
import { visibleIndices } from "./launchSearch";

const tipDelayMs = 800;
const tipOffsetPx = 32;

export interface LaunchModalProps {
  folderPath: string;
  /** The fresh read of the folder: under way, done (then `files` is its list), or why it gave none. */
  list: LaunchListState;
  files: ResumeFile[];
  checks: boolean[];
  search: string;
  launching: boolean;
  onSearch: (text: string) => void;
  onToggle: (index: number) => void;
  /** Select-all: the listed files take the value. */
  onSetVisible: (visible: readonly number[], value: boolean) => void;
  onClose: () => void;
  onLaunch: () => void;
}

/** One timer for every row: resting on a name shows it whole in the page's tip element. */
function useNameTip() {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hide = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    document.getElementById("pdf-tip")?.classList.remove("show");
  };
  const show = (event: MouseEvent<HTMLElement>, name: string) => {
    hide();
    const target = event.currentTarget;
    timer.current = setTimeout(() => {
      const tip = document.getElementById("pdf-tip");
      if (!tip) return;
      // The tip is placed inside the zoomed main area, so in its pixels.
      const box = zoomSpace().boxOf(target);
      tip.textContent = name;
      tip.style.left = `${box.left}px`;
      tip.style.top = `${box.top - tipOffsetPx}px`;
      tip.classList.add("show");
    }, tipDelayMs);
  };
  useEffect(() => hide, []);
  return { show, hide };
}

/** What the dialog says in place of the list while it has none to offer. */
function listStatus(list: Exclude<LaunchListState, { kind: "ready" }>, t: TFunction): string {
  switch (list.kind) {
    case "scanning":
      return t("eval.launch.scanning");
    case "empty":
      return t("eval.launch.folder_empty");
    case "missing":
      return t("eval.launch.folder_missing");
    case "unreadable":
      return t("eval.launch.folder_unreadable", { error: list.error });
  }
}

/** The launch dialog. It is loaded on first use: the pinyin converter it needs is large. */
export default function LaunchModal(props: LaunchModalProps) {
  const t = useT();
  const { list, files, checks, search, launching } = props;
  // Recomputed only when the list or the search changes; the pinyin of each name is memoised.
  const visible = useMemo(() => visibleIndices(files, search), [files, search]);
  const { chosen, chosenChars, visibleChecked, allVisibleChecked } = summarizeChoice(files, checks, visible);
  const selectAll = useRef<HTMLInputElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  useFocusTrap(boxRef, true, searchRef);
  const backdrop = useBackdropClose(props.onClose);
  const tip = useNameTip();

  // The select-all box is there only once the list is: its mixed state is set when it comes.
  useEffect(() => {
    if (selectAll.current) selectAll.current.indeterminate = visibleChecked > 0 && !allVisibleChecked;
  }, [visibleChecked, allVisibleChecked, list.kind]);

  const startLabel = launching
    ? t("eval.launch.starting")
    : chosen.length > 0
      ? t("eval.launch.start", { count: chosen.length })
      : t("eval.launch.select_first");

  return (
    <div className="modal-overlay show launch-overlay" {...backdrop}>
      <div className="launch-modal" ref={boxRef} tabIndex={-1} role="dialog" aria-modal="true" aria-label={t("eval.launch.title")}>
        <div className="launch-header">
          <div className="launch-header-text">
            <div className="launch-title">{t("eval.launch.title")}</div>
            <div className="launch-sub">{props.folderPath || t("eval.config.folder_title")}</div>
          </div>
          <button type="button" className="launch-close" aria-label={t("common.close")} onClick={props.onClose}>
            <X aria-hidden />
          </button>
        </div>

        <div className="launch-search">
          <div className="launch-search-wrap">
            <Search className="launch-search-icon" aria-hidden />
            <input
              ref={searchRef}
              className="launch-search-input"
              value={props.search}
              placeholder={t("eval.launch.search")}
              onChange={(event) => props.onSearch(event.target.value)}
            />
            {props.search !== "" && (
              <button type="button" className="launch-search-clear" aria-label={t("common.close")} onClick={() => props.onSearch("")}>
                <X aria-hidden />
              </button>
            )}
          </div>
        </div>

        {list.kind !== "ready" ? (
          <div className={`launch-status ${list.kind === "scanning" ? "scanning" : "problem"}`} role="status">
            {listStatus(list, t)}
          </div>
        ) : (
          <>
            <label className="launch-select-all">
              <input ref={selectAll} type="checkbox" checked={allVisibleChecked} onChange={(event) => props.onSetVisible(visible, event.target.checked)} />
              <span>{`${t("eval.launch.select_all")} / ${t("eval.launch.deselect_all")}`}</span>
              <span className="spacer" />
              <span className="launch-selected">{t("eval.launch.selected", { count: chosen.length, total: files.length })}</span>
            </label>

            <div className="pdf-list">
              {visible.map((i) => {
                const file = files[i]!;
                const name = textOf(file.name);
                return (
                  <div key={i} className="pdf-item" data-file={name} onClick={() => props.onToggle(i)}>
                    <input
                      type="checkbox"
                      checked={checks[i] === true}
                      onClick={(event) => event.stopPropagation()}
                      onChange={() => props.onToggle(i)}
                    />
                    <FileText className="pdf-item-icon" aria-hidden />
                    <span className="pdf-name" onMouseEnter={(event) => tip.show(event, name)} onMouseLeave={tip.hide}>
                      {name}
                    </span>
                    <span className="pdf-size">{formatFileSize(file.size)}</span>
                    <span className="pdf-chars">~{formatCharCount(file.charEstimate, t)}</span>
                  </div>
                );
              })}
            </div>

            <div className="launch-stats">
              <span>{t("eval.launch.selected_count", { count: chosen.length })}</span>
              <span className="sdot">·</span>
              <span>{t("eval.launch.est_chars", { chars: formatCharCount(chosenChars, t) })}</span>
            </div>
          </>
        )}

        <div className="launch-footer">
          <button type="button" className="btn-launch-cancel" onClick={props.onClose}>
            {t("common.cancel")}
          </button>
          {list.kind === "ready" && (
            <button type="button" className="btn-launch-go" disabled={chosen.length === 0 || launching} onClick={props.onLaunch}>
              {startLabel}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
