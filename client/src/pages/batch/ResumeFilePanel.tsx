import { ExternalLink, FolderOpen, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { describeError } from "../../errors/describeError";
import { useT, type TFunction } from "../../i18n";
import { fileSrc, invokeCommand } from "../../platform";
import { track } from "../../telemetry";
import { formatPanelFileSize } from "./drawerContent";

export interface ResumeFilePanelProps {
  filePath: string;
  fileName: string;
  fileSize: number;
  charCount: number | undefined;
}

type PanelState = { status: "loading" } | { status: "missing" } | { status: "ready"; src: string };

/** A width change of the preview below this is noise (a scroll bar showing), not a new layout. */
const widthChangePx = 5;
/** The PDF view reloads once the width has settled this long. */
const reloadDelayMs = 300;

/**
 * Starts the command without waiting for it. Opening is the user's own request, so a failure is
 * told to the user rather than reported as a crash.
 */
function startCommand(name: "open_file" | "reveal_in_folder", filePath: string, t: TFunction): void {
  invokeCommand(name, { filePath }).catch((error: unknown) => {
    window.alert(describeError(error, t));
  });
}

/** The candidate's resume file: a preview of the PDF, its figures, and opening it outside. */
export function ResumeFilePanel({ filePath, fileName, fileSize, charCount }: ResumeFilePanelProps) {
  const t = useT();
  const [state, setState] = useState<PanelState>({ status: "loading" });
  const [reloadCount, setReloadCount] = useState(0);
  const previewRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // The previous file stays shown until the answer for this path arrives; a late answer for
    // an earlier path, or for a panel that went away, is dropped.
    let current = true;
    invokeCommand("check_file_exists", { filePath }).then(
      (exists) => current && setState(exists === true ? { status: "ready", src: fileSrc(filePath) } : { status: "missing" }),
      () => current && setState({ status: "missing" }),
    );
    return () => {
      current = false;
    };
  }, [filePath]);

  useEffect(() => {
    const box = previewRef.current;
    if (state.status !== "ready" || !box || typeof ResizeObserver === "undefined") return;
    // The PDF view lays itself out only when it loads, so a new width needs a new frame.
    let width = box.clientWidth;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      const next = box.clientWidth;
      if (Math.abs(next - width) <= widthChangePx) return;
      width = next;
      clearTimeout(timer);
      timer = setTimeout(() => setReloadCount((n) => n + 1), reloadDelayMs);
    });
    observer.observe(box);
    return () => {
      observer.disconnect();
      clearTimeout(timer);
    };
  }, [state.status]);

  const openFile = () => startCommand("open_file", filePath, t);
  const reveal = () => {
    startCommand("reveal_in_folder", filePath, t);
    track("resume_open");
  };

  return (
    <section className="drawer-pdf-section">
      <div className="pdf-section-header">
        <h4 className="drawer-section-title">{t("batch.drawer.resume_title")}</h4>
        <div className="pdf-header-btns">
          <button type="button" className="pdf-header-btn" onClick={openFile}>
            <ExternalLink aria-hidden />
            {t("batch.drawer.open_browser")}
          </button>
          <button type="button" className="pdf-header-btn" onClick={reveal}>
            <FolderOpen aria-hidden />
            {t("batch.drawer.open_folder")}
          </button>
        </div>
      </div>
      {state.status === "loading" && <div className="drawer-pdf-loading">{t("batch.drawer.loading")}</div>}
      {state.status === "missing" && (
        <div className="drawer-pdf-missing">
          <TriangleAlert aria-hidden />
          <span>{t("batch.drawer.file_missing")}</span>
        </div>
      )}
      {state.status === "ready" && (
        <>
          <div className="drawer-pdf-embed">
            <div className="pdf-iframe-wrap" ref={previewRef}>
              {/* The file is not ours: the frame may not navigate the page, open windows or submit
                  forms. The web view's PDF viewer needs its scripts in the file's own origin,
                  which is not the page's. */}
              <iframe key={reloadCount} className="pdf-iframe" src={state.src} title={fileName} sandbox="allow-scripts allow-same-origin" />
            </div>
            <div className="pdf-embed-footer">
              <span className="pdf-embed-name" title={fileName}>
                {fileName}
              </span>
              <button type="button" className="pdf-open-external" onClick={openFile}>
                {t("batch.drawer.open_system")}
              </button>
            </div>
          </div>
          <div className="pdf-info-card">
            <div className="pdf-info-item">
              <span className="pdf-info-label">{t("batch.drawer.file_size")}</span>
              <span className="pdf-info-value">{formatPanelFileSize(fileSize)}</span>
            </div>
            <div className="pdf-info-item">
              <span className="pdf-info-label">{t("batch.drawer.text_len")}</span>
              <span className="pdf-info-value">
                {charCount ? t("batch.drawer.text_chars", { count: charCount.toLocaleString() }) : "--"}
              </span>
            </div>
          </div>
        </>
      )}
    </section>
  );
}
