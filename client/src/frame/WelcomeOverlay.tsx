import { Layers, ShieldCheck, Sparkles, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import { useT, type TranslationKey } from "../i18n";
import { track } from "../telemetry";
import { firstControlIn, useFocusHandOver } from "./useFocusHandOver";
import { useFocusTrap } from "./useFocusTrap";

/** "1" once the welcome card was dismissed. */
export const onboardingSeenKey = "brivel_onboarding_seen";

const features: readonly [LucideIcon, TranslationKey, TranslationKey][] = [
  [Sparkles, "onboarding.welcome.feat1.title", "onboarding.welcome.feat1.desc"],
  [Layers, "onboarding.welcome.feat2.title", "onboarding.welcome.feat2.desc"],
  [ShieldCheck, "onboarding.welcome.feat3.title", "onboarding.welcome.feat3.desc"],
];

/**
 * What the page behind offers first (on the home page, where a first start lands, its New
 * Evaluation button): the card leads into that page, so its button hands the focus on there.
 */
const firstControlOfPage = () => firstControlIn(document.querySelector(".main"));

function seenBefore(): boolean {
  try {
    return window.localStorage.getItem(onboardingSeenKey) !== null;
  } catch {
    return false;
  }
}

/** The first start's welcome card. Its button is the only way out, on purpose. */
export function WelcomeOverlay() {
  const t = useT();
  const [shown, setShown] = useState(() => !seenBefore());
  const cardRef = useRef<HTMLDivElement>(null);
  // The page behind is covered: the keyboard must not reach it either.
  useFocusTrap(cardRef, shown);
  // The trap gives the focus back to what held it before the card took it; at a first start that
  // is nothing, and the button's focus would fall to the body as the card goes.
  const handOver = useFocusHandOver(firstControlOfPage);
  if (!shown) return null;

  // The card covers the whole window, so nothing may keep it there: a storage that refuses the
  // flag (full) only means the card shows again at the next start.
  const dismiss = () => {
    try {
      window.localStorage.setItem(onboardingSeenKey, "1");
    } catch {
      // Shown again next time.
    }
    try {
      track("onboarding_completed");
    } catch {
      // A usage event never stands in the way.
    }
    handOver.start();
    setShown(false);
  };

  return (
    <div className="onb-overlay">
      <div className="onb-card" ref={cardRef} tabIndex={-1} role="dialog" aria-modal="true" aria-labelledby="onb-title">
        <div className="onb-logo">澜</div>
        <h2 className="onb-title" id="onb-title">
          {t("onboarding.welcome.title")}
        </h2>
        <p className="onb-lede">{t("onboarding.welcome.lede")}</p>
        <div className="onb-features">
          {features.map(([Icon, title, desc]) => (
            <div className="onb-feat" key={title}>
              <Icon className="onb-feat-icon" aria-hidden />
              <div className="onb-feat-title">{t(title)}</div>
              <div className="onb-feat-desc">{t(desc)}</div>
            </div>
          ))}
        </div>
        <button type="button" className="onb-cta" onClick={dismiss}>
          {t("onboarding.welcome.cta")}
        </button>
      </div>
    </div>
  );
}
