// Start-up, in this order. No step waits for background work that an earlier one started.
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./frame/AppRoot";
import { loadLaterPages } from "./frame/routes";
import { initStore } from "./store/store";
import { installErrorHooks, initTracker } from "./telemetry";
import { listenMenuCheck, startAutoCheck } from "./updater";
import "./styles/index.css";

// Two marks of the page's own performance timeline, which the start-up benchmark reads: where the
// start-up sequence begins, and the start of the frame after the first one drawn with the first
// render (at "/" the home page).
performance.mark("brivel:start-up");

function FirstFrameMark() {
  useEffect(() => {
    requestAnimationFrame(() => requestAnimationFrame(() => performance.mark("brivel:first-render-drawn")));
  }, []);
  return null;
}

initStore();
startAutoCheck();
void listenMenuCheck();
installErrorHooks();
initTracker();

function render(root: HTMLElement) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
      <FirstFrameMark />
    </StrictMode>,
  );
}

// A start at "/" draws the home page at once and loads the other pages after its first frame; a
// start at another page (a reload there) loads them first, so that its first render draws the page
// and not an empty main area while its module loads. A module that cannot be loaded fails the page
// when it is drawn.
const root = document.getElementById("root");
if (root) {
  if (window.location.pathname === "/") render(root);
  else void loadLaterPages().catch(() => undefined).then(() => render(root));
}
