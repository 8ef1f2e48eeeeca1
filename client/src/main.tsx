// Start-up, in this order. No step waits for background work that an earlier one started.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./frame/AppRoot";
import { initStore } from "./store/store";
import { installErrorHooks, initTracker } from "./telemetry";
import { listenMenuCheck, startAutoCheck } from "./updater";
import "./styles/index.css";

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
    </StrictMode>,
  );
}
