import { FileText, Plus, Search } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { TopBar } from "../../frame/TopBar";
import { useBackdropClose } from "../../frame/useBackdropClose";
import { useFocusTrap } from "../../frame/useFocusTrap";
import { useT } from "../../i18n";
import { savedOrTold, saveOrTell } from "../../store/storageFull";
import { createEval, getEval, hardDeleteEval, loadBatches, loadEvals, softDeleteEval } from "../../store/store";
import { nonEmptyText } from "../../store/values";
import { track } from "../../telemetry";
import { HomeSection } from "./HomeSection";
import { canDeleteEval, homeSections, homeEvalView } from "./homeModel";

function readSections() {
  return homeSections(loadEvals(), loadBatches());
}

function HomeDialog({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  const backdrop = useBackdropClose(onClose);
  const boxRef = useRef<HTMLDivElement>(null);
  useFocusTrap(boxRef);
  return (
    <div className="hp-modal-overlay" {...backdrop}>
      <div className="hp-modal-box" ref={boxRef} tabIndex={-1} role="dialog" aria-modal="true">
        {children}
      </div>
    </div>
  );
}

/** Every evaluation, by section. Read when the page opens and after each deletion only. */
export function HomePage() {
  const t = useT();
  const navigate = useNavigate();
  const [sections, setSections] = useState(readSections);
  const [deleteId, setDeleteId] = useState<string | null>(null);
  const [cannotDelete, setCannotDelete] = useState(false);

  // An evaluation the storage cannot take is not created: the user is told, and stays here.
  const create = () => {
    const ev = savedOrTold({ key: "errors.storage.eval_create" }, createEval);
    if (!ev) return;
    track("eval_create");
    void navigate(`/evaluation/${ev.id}`);
  };

  const askDelete = (evalId: string) => {
    if (canDeleteEval(evalId, loadBatches()).ok) setDeleteId(evalId);
    else setCannotDelete(true);
  };

  const confirmDelete = () => {
    const ev = deleteId === null ? null : getEval(deleteId);
    if (ev) {
      const hadBatches = homeEvalView(ev, loadBatches()).displayStatus !== "draft";
      const name = nonEmptyText(ev.name) ?? t("common.unnamed_eval");
      const deleted = saveOrTell({ key: "errors.storage.eval_delete", vars: { name } }, () => {
        if (hadBatches) softDeleteEval(ev.id);
        else hardDeleteEval(ev.id);
      });
      if (deleted) track("eval_delete", { had_batches: hadBatches });
    }
    setDeleteId(null);
    setSections(readSections());
  };

  const pending = deleteId === null ? null : getEval(deleteId);
  const anyLive = sections.draft.length + sections.active.length + sections.archived.length > 0;
  const newButton = (
    <button type="button" className="btn-primary" onClick={create}>
      <Plus />
      {t("home.new_eval")}
    </button>
  );

  return (
    <>
      <TopBar title={t("home.title")} actions={newButton} />
      <div className="search-wrap">
        <div className="search-box">
          <Search aria-hidden />
          <span className="search-ph">{t("home.search_placeholder")}</span>
        </div>
      </div>
      <div className="eval-list">
        {!anyLive && (
          <div className="eval-empty">
            <FileText aria-hidden />
            <h3>{t("home.empty_title")}</h3>
            <p>{t("home.empty_desc")}</p>
            {newButton}
          </div>
        )}
        {(["draft", "active", "archived", "deleted"] as const).map((id) => (
          <HomeSection
            key={id}
            id={id}
            items={sections[id]}
            onRowClick={(view) => void navigate(`/evaluation/${view.id}`)}
            onDelete={id === "deleted" ? undefined : askDelete}
            isDeleted={id === "deleted"}
          />
        ))}
      </div>

      {cannotDelete && (
        <HomeDialog onClose={() => setCannotDelete(false)}>
          <h3>{t("home.cannot_delete_title")}</h3>
          <p>{t("home.cannot_delete_body")}</p>
          <footer>
            <button type="button" className="btn-primary" onClick={() => setCannotDelete(false)}>
              {t("common.gotIt")}
            </button>
          </footer>
        </HomeDialog>
      )}
      {!cannotDelete && deleteId !== null && (
        <HomeDialog onClose={() => setDeleteId(null)}>
          <h3>{t("home.confirm_delete_title")}</h3>
          <p>{t("home.confirm_delete_body", { name: nonEmptyText(pending?.name) ?? t("common.unnamed_eval") })}</p>
          <footer>
            <button type="button" className="btn-cancel" onClick={() => setDeleteId(null)}>
              {t("common.cancel")}
            </button>
            <button type="button" className="btn-del" onClick={confirmDelete}>
              {t("common.delete")}
            </button>
          </footer>
        </HomeDialog>
      )}
    </>
  );
}
