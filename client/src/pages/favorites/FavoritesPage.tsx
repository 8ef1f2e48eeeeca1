import { Star, StarOff } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { AppLink } from "../../frame/AppLink";
import { ConfirmDialog } from "../../frame/ConfirmDialog";
import { buttonKeys } from "../../frame/keyActivation";
import { TopBar } from "../../frame/TopBar";
import { useT } from "../../i18n";
import type { Favorite } from "../../store/records";
import { saveOrTell } from "../../store/storageFull";
import { loadFavorites, onStoreUpdate, saveFavorites } from "../../store/store";
import { missingMark, textOf } from "../../store/values";
import { track } from "../../telemetry";
import { useResizableDrawer } from "../batch/useResizableDrawer";
import { FavDrawer } from "./FavDrawer";
import { charsCell, sizeCell, totalText, withoutFavorite } from "./favoritesView";

/** Favourites are also saved from the result drawer, so the page looks again at this pace. */
export const favoritesRefreshMs = 2_000;

/** A cell's tooltip: the whole value, which a narrow column may cut; none for a missing one. */
function valueTip(text: string): string | undefined {
  return text === missingMark ? undefined : text;
}

/** The route "/favorites": every saved candidate, in the order of saving. */
export function FavoritesPage() {
  const t = useT();
  const [favorites, setFavorites] = useState<Favorite[]>(loadFavorites);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [pending, setPending] = useState<{ id: string; name: string } | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const { drawerRef, width: drawerWidth, dragging, onHandleMouseDown, takeResizeEnded } = useResizableDrawer({
    open: drawerOpen,
    areaRef: contentRef,
    freezeFrames: false,
  });

  useEffect(() => {
    const refresh = () => setFavorites(loadFavorites());
    refresh();
    const interval = setInterval(refresh, favoritesRefreshMs);
    const stopListening = onStoreUpdate(() => queueMicrotask(refresh));
    return () => {
      clearInterval(interval);
      stopListening();
    };
  }, []);

  const selected = favorites.find((f) => f.id === selectedId) ?? null;

  const closeDrawer = () => {
    setSelectedId(null);
    setDrawerOpen(false);
  };

  const openRow = (id: string) => {
    setSelectedId(id);
    setDrawerOpen(true);
    track("candidate_view", { source: "favorites" });
  };

  /** A link or button inside a row does only its own action. */
  const only = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  const notTheRow = (event: MouseEvent) => event.stopPropagation();

  const confirmRemoval = () => {
    if (!pending) return;
    // Read afresh, so that a favourite saved meanwhile stays.
    const list = withoutFavorite(loadFavorites(), pending.id);
    setPending(null);
    if (!saveOrTell({ key: "errors.storage.favorite", vars: { name: pending.name } }, () => saveFavorites(list))) return;
    setFavorites(list);
    track("candidate_unfavorite");
    if (selectedId === pending.id) closeDrawer();
  };

  const onContentClick = (event: MouseEvent<HTMLDivElement>) => {
    if (takeResizeEnded()) return;
    const target = event.target as Element;
    if (drawerOpen && !drawerRef.current?.contains(target) && !target.closest(".fav-row")) closeDrawer();
  };

  const drawerClass = ["fav-drawer", drawerOpen && "open", dragging && "resizing"].filter(Boolean).join(" ");

  return (
    <>
      <TopBar title={t("fav.title")} />
      <div className="fav-content" ref={contentRef} onClick={onContentClick}>
        {favorites.length === 0 ? (
          <div className="fav-empty">
            <Star aria-hidden size={48} />
            <div className="fav-empty-title">{t("fav.empty_title")}</div>
            <div className="fav-empty-sub">{t("fav.empty_desc")}</div>
          </div>
        ) : (
          <div className="fav-list-area">
            <div className="fav-table-hdr">
              <span className="fav-col-name">{t("fav.col_candidate")}</span>
              <span className="fav-col-size">{t("fav.col_size")}</span>
              <span className="fav-col-chars">{t("fav.col_chars")}</span>
              <span className="fav-col-eval">{t("fav.col_source")}</span>
              <span className="fav-col-batch">{t("fav.col_batch")}</span>
              <span className="fav-col-score">{t("fav.col_score")}</span>
              <span className="fav-col-action" />
            </div>
            {favorites.map((favorite, index) => {
              const name = textOf(favorite.candidateName);
              const evalName = textOf(favorite.evalName);
              const batchId = textOf(favorite.batchId);
              const size = sizeCell(favorite);
              const chars = charsCell(favorite);
              const total = totalText(favorite);
              return (
                <div
                  key={`${textOf(favorite.id)}-${index}`}
                  className={favorite.id === selectedId ? "fav-row selected" : "fav-row"}
                  {...buttonKeys(() => openRow(favorite.id))}
                  onClick={() => openRow(favorite.id)}
                >
                  <span className="fav-col-name" title={name}>
                    {name}
                  </span>
                  <span className="fav-col-size" title={valueTip(size)}>
                    {size}
                  </span>
                  <span className="fav-col-chars" title={valueTip(chars)}>
                    {chars}
                  </span>
                  <span className="fav-col-eval">
                    <AppLink to={`/evaluation/${textOf(favorite.evalId)}`} title={evalName} onClick={notTheRow}>
                      {evalName || t("common.unnamed_eval")}
                    </AppLink>
                  </span>
                  <span className="fav-col-batch">
                    <AppLink to={`/batch/${batchId}`} title={batchId} onClick={notTheRow}>
                      {batchId}
                    </AppLink>
                  </span>
                  <span className="fav-col-score" title={valueTip(total)}>
                    {total}
                  </span>
                  <span className="fav-col-action">
                    <button
                      type="button"
                      className="fav-unfav-btn"
                      title={t("fav.remove_fav")}
                      aria-label={t("fav.remove_fav")}
                      onClick={only(() => setPending({ id: favorite.id, name }))}
                    >
                      <StarOff aria-hidden />
                    </button>
                  </span>
                </div>
              );
            })}
          </div>
        )}
        <div className={drawerClass} ref={drawerRef} style={drawerWidth === null ? undefined : { width: drawerWidth }}>
          <div className={dragging ? "fav-drawer-resize-handle dragging" : "fav-drawer-resize-handle"} onMouseDown={onHandleMouseDown} />
          {selected && (
            <FavDrawer
              favorite={selected}
              t={t}
              close={closeDrawer}
              askRemoval={(id, name) => setPending({ id, name })}
            />
          )}
        </div>
      </div>
      {pending && (
        <ConfirmDialog
          stem="fav-modal"
          title={t("fav.confirm_remove_title")}
          body={t("fav.confirm_remove_body", { name: pending.name })}
          confirm={{ label: t("fav.confirm_remove_btn"), tone: "red", onClick: confirmRemoval }}
          cancelLabel={t("common.cancel")}
          onClose={() => setPending(null)}
        />
      )}
    </>
  );
}
