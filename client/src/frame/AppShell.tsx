import { Bookmark, CircleArrowUp, House, Settings, X } from "lucide-react";
import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { useT, type TranslationKey } from "../i18n";
import type { Eval } from "../store/records";
import { savedOrTold } from "../store/storageFull";
import { fireStoreUpdate, loadEvals, onStoreUpdate } from "../store/store";
import { textOf } from "../store/values";
import { getUpdaterState, installAndRelaunch, subscribeUpdater } from "../updater";
import { chipFace, chipTitle, chipTooltip, closeChip, isChipDimmed, visibleChips } from "./chips";
import { AppLink } from "./AppLink";
import { linkKeys } from "./keyActivation";
import { StorageFullNotice } from "./StorageFullNotice";
import { useSidebarTooltip } from "./useSidebarTooltip";
import { WelcomeOverlay } from "./WelcomeOverlay";

export const chipRefreshMs = 2_000;

function readChips(): Eval[] {
  return visibleChips(loadEvals());
}

/** The frame around every page: the sidebar at the left, the routed page in the main area. */
export function AppShell({ children }: { children: ReactNode }) {
  const t = useT();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [chips, setChips] = useState<Eval[]>(readChips);
  const { tooltip, show: showTooltip, hide: hideTooltip } = useSidebarTooltip();
  const [updaterStatus, setUpdaterStatus] = useState(() => getUpdaterState().status);

  useEffect(() => {
    const refresh = () => setChips(readChips());
    const interval = setInterval(refresh, chipRefreshMs);
    // Queued, so the rebuild runs after the dispatch and the write behind it have finished.
    const stopListening = onStoreUpdate(() => queueMicrotask(refresh));
    return () => {
      clearInterval(interval);
      stopListening();
    };
  }, []);

  useEffect(() => subscribeUpdater((state) => setUpdaterStatus(state.status)), []);

  const onCloseChip = (event: MouseEvent, ev: Eval) => {
    event.stopPropagation();
    const evalId = ev.id;
    // A close that cannot be stored leaves the chip where it is.
    const closed = savedOrTold({ key: "errors.storage.chip_close", vars: { name: chipTitle(ev) } }, () => closeChip(evalId));
    if (!closed) return;
    // The chip goes away under the pointer, so no leave event will come: its tooltip goes now.
    hideTooltip();
    fireStoreUpdate();
    const left = visibleChips(loadEvals(), closed);
    const onItsPage = pathname === `/evaluation/${evalId}`;
    if ((onItsPage || left.length === 0) && pathname !== "/") void navigate("/");
  };

  const entry = (path: string, label: TranslationKey, icon: ReactNode) => (
    <AppLink
      to={path}
      className={pathname === path ? "s-icon active" : "s-icon"}
      aria-label={t(label)}
      onMouseEnter={(event) => showTooltip(event.currentTarget, t(label))}
      onMouseLeave={hideTooltip}
    >
      {icon}
    </AppLink>
  );

  return (
    <div className="app-shell">
      <nav className="sidebar">
        {entry("/", "shell.home", <House />)}
        <div className="s-div" />
        <div className="s-chips-scroll">
          {chips.map((ev) => (
            <div
              key={ev.id}
              {...linkKeys(() => void navigate(`/evaluation/${ev.id}`))}
              data-eval-id={ev.id}
              // The face is one or two letters, which several evaluations may share.
              aria-label={chipTooltip(ev, t)}
              className={pathname === `/evaluation/${ev.id}` ? "s-chip active" : "s-chip"}
              style={{ background: textOf(ev.chipBg), color: textOf(ev.chipColor), opacity: isChipDimmed(ev) ? 0.55 : 1 }}
              onClick={() => void navigate(`/evaluation/${ev.id}`)}
              onMouseEnter={(event) => showTooltip(event.currentTarget, chipTooltip(ev, t))}
              onMouseLeave={hideTooltip}
            >
              {chipFace(ev, t)}
              <button
                type="button"
                className="chip-close"
                aria-label={t("shell.close_chip")}
                onClick={(event) => onCloseChip(event, ev)}
              >
                <X strokeWidth={3} />
              </button>
            </div>
          ))}
        </div>
        <div className="s-div" />
        {entry("/favorites", "shell.favorites", <Bookmark />)}
        {entry("/settings", "shell.settings", <Settings />)}
        {updaterStatus === "downloaded" && (
          <button
            type="button"
            className="s-icon s-icon-upgrade"
            aria-label={t("shell.upgrade")}
            onClick={() => void installAndRelaunch()}
            onMouseEnter={(event) => showTooltip(event.currentTarget, t("shell.upgrade"))}
            onMouseLeave={hideTooltip}
          >
            <CircleArrowUp />
            <span className="s-icon-dot" />
          </button>
        )}
      </nav>
      <main className="main">{children}</main>
      <WelcomeOverlay />
      <StorageFullNotice />
      {tooltip && (
        <div className="s-tooltip-float" role="tooltip" style={{ left: tooltip.x, top: tooltip.y }}>
          {tooltip.text}
        </div>
      )}
    </div>
  );
}
