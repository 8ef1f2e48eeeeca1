import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LocaleProvider, useT } from "./i18n";
import { initStore } from "./store/store";
import { installErrorHooks } from "./telemetry/crashReporter";
import { initTracker } from "./telemetry/tracker";

// Until the frame lands the page shows a placeholder.
function Placeholder() {
  const t = useT();
  return <main style={{ padding: 24, fontFamily: "sans-serif" }}>{t("onboarding.welcome.title")}</main>;
}

initStore();
installErrorHooks();
initTracker();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <LocaleProvider>
        <Placeholder />
      </LocaleProvider>
    </StrictMode>,
  );
}
