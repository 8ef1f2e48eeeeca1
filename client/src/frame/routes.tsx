import { Route, Routes, useLocation } from "react-router";
import { BatchPage } from "../pages/batch/BatchPage";
import { FavoritesPage } from "../pages/favorites/FavoritesPage";
import { EvaluationPage } from "../pages/evaluation/EvaluationPage";
import { HomePage } from "../pages/home/HomePage";
import { SettingsPage } from "../pages/settings/SettingsPage";

/**
 * The five pages, matched on the path alone and exactly: the router would also take "/Settings"
 * or "/favorites/", where the sidebar, which compares the path exactly, marks no entry. There is
 * no catch-all: any other path shows the frame with an empty main area. Pages that have not
 * landed yet show an empty main area too.
 */
export function AppRoutes() {
  const { pathname } = useLocation();
  if (pathname !== "/" && pathname.endsWith("/")) return null;
  return (
    <Routes>
      <Route caseSensitive path="/" element={<HomePage />} />
      <Route caseSensitive path="/evaluation/:evalId" element={<EvaluationPage />} />
      <Route caseSensitive path="/batch/:batchId" element={<BatchPage />} />
      <Route caseSensitive path="/favorites" element={<FavoritesPage />} />
      <Route caseSensitive path="/settings" element={<SettingsPage />} />
    </Routes>
  );
}
