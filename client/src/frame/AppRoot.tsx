import { useEffect } from "react";
import { BrowserRouter } from "react-router";
import { LocaleProvider } from "../i18n";
import { loadBatches, loadPrefs } from "../store/store";
import { AppShell } from "./AppShell";
import { ErrorBoundary } from "./ErrorBoundary";
import { applyTextSize, isReloadKey, refusesUnload } from "./pageEffects";
import { AppRoutes } from "./routes";

/** The root view: the whole tree, and the three page-wide effects. */
export function AppRoot() {
  useEffect(() => {
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      if (!refusesUnload(loadBatches())) return;
      event.preventDefault();
      event.returnValue = "";
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isReloadKey(event)) return;
      event.preventDefault();
      window.location.reload();
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    window.addEventListener("keydown", onKeyDown);
    applyTextSize(loadPrefs().fontSize ?? 0);
    return () => {
      window.removeEventListener("beforeunload", onBeforeUnload);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  return (
    <ErrorBoundary>
      <LocaleProvider>
        <BrowserRouter>
          <AppShell>
            <AppRoutes />
          </AppShell>
        </BrowserRouter>
      </LocaleProvider>
    </ErrorBoundary>
  );
}
