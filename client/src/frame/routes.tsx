import { Route, Routes } from "react-router";
import { BatchPage } from "../pages/batch/BatchPage";
import { FavoritesPage } from "../pages/favorites/FavoritesPage";
import { EvaluationPage } from "../pages/evaluation/EvaluationPage";
import { HomePage } from "../pages/home/HomePage";
import { SettingsPage } from "../pages/settings/SettingsPage";

/**
 * The five pages, matched on the path alone. There is no catch-all: any other path shows the
 * frame with an empty main area. Pages that have not landed yet show an empty main area too.
 */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<HomePage />} />
      <Route path="/evaluation/:evalId" element={<EvaluationPage />} />
      <Route path="/batch/:batchId" element={<BatchPage />} />
      <Route path="/favorites" element={<FavoritesPage />} />
      <Route path="/settings" element={<SettingsPage />} />
    </Routes>
  );
}
