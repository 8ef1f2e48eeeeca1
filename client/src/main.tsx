// Start-up, in this order. No step waits for background work that an earlier one started.
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./frame/AppRoot";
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

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
      <FirstFrameMark />
    </StrictMode>,
  );
}
