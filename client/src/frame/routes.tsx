import { Suspense, useEffect } from "react";
import { Route, Routes, useLocation } from "react-router";
import { HomePage } from "../pages/home/HomePage";
import { lazyPage } from "./lazyPage";

// The pages other than the home page, which a start does not draw: loaded once the first frame is
// drawn, or at once when the start is at one of them.
const laterPagesModule = () => import("../pages/laterPages");
const evaluationPage = lazyPage(() => laterPagesModule().then((m) => m.EvaluationPage));
const batchPage = lazyPage(() => laterPagesModule().then((m) => m.BatchPage));
const favoritesPage = lazyPage(() => laterPagesModule().then((m) => m.FavoritesPage));
const settingsPage = lazyPage(() => laterPagesModule().then((m) => m.SettingsPage));
const laterPages = [evaluationPage, batchPage, favoritesPage, settingsPage];

/** Loads the pages that a start does not draw; once it has, they draw without suspending. */
export async function loadLaterPages(): Promise<void> {
  await Promise.all(laterPages.map((page) => page.preload()));
}

/** Loads the other pages after the frame that follows the first render. */
function usePagesLoadedAfterFirstFrame() {
  useEffect(() => {
    let timer: number | undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        timer = window.setTimeout(() => {
          // A module that cannot be loaded fails the page when it is shown.
          loadLaterPages().catch(() => undefined);
        }, 0);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, []);
}

/**
 * The five pages, matched on the path alone and exactly: the router would also take "/Settings"
 * or "/favorites/", where the sidebar, which compares the path exactly, marks no entry. There is
 * no catch-all: any other path shows the frame with an empty main area. Pages that have not
 * landed yet show an empty main area too, as does a page whose module is still loading.
 */
export function AppRoutes() {
  const { pathname } = useLocation();
  usePagesLoadedAfterFirstFrame();
  if (pathname !== "/" && pathname.endsWith("/")) return null;
  return (
    <Suspense fallback={null}>
      <Routes>
        <Route caseSensitive path="/" element={<HomePage />} />
        <Route caseSensitive path="/evaluation/:evalId" element={<evaluationPage.Page />} />
        <Route caseSensitive path="/batch/:batchId" element={<batchPage.Page />} />
        <Route caseSensitive path="/favorites" element={<favoritesPage.Page />} />
        <Route caseSensitive path="/settings" element={<settingsPage.Page />} />
      </Routes>
    </Suspense>
  );
}
