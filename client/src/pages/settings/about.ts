// The About section's logic: the update row for each updater state, and the two links.
import { FEEDBACK_EMAIL, WEB_DOMAIN } from "../../config";
import type { TranslationKey, TranslationVars } from "../../i18n";
import type { UpdaterState } from "../../updater";

export interface UpdaterRow {
  description: TranslationKey;
  vars?: TranslationVars;
  /** The check button, or the install button once an update is downloaded. */
  action: "check" | "install";
  label: TranslationKey;
  icon: "refresh" | "check-mark" | "alert" | "download";
  /** Disabled, with the icon turning. */
  busy: boolean;
}

const checkRow: UpdaterRow = {
  description: "settings.about.check_updates_desc",
  action: "check",
  label: "settings.about.check_updates_btn",
  icon: "refresh",
  busy: false,
};

/** The row's description and button; `appVersion` is null until the shell has told it. */
export function updaterRow(state: UpdaterState, appVersion: string | null): UpdaterRow {
  const { update, progress } = state;
  switch (state.status) {
    case "checking":
      return { ...checkRow, description: "settings.about.updater_checking", label: "settings.about.checking", busy: true };
    case "up-to-date":
      return { ...checkRow, description: "settings.about.updater_up_to_date", vars: { version: appVersion ?? "—" }, icon: "check-mark" };
    case "available":
      return update ? { ...checkRow, description: "settings.about.updater_available", vars: { version: update.version } } : checkRow;
    case "downloading": {
      const total = progress?.total ?? 0;
      if (!(total > 0)) return { ...checkRow, description: "settings.about.updater_downloading", busy: true };
      const pct = Math.min(100, Math.round(((progress?.downloaded ?? 0) / total) * 100));
      return { ...checkRow, description: "settings.about.updater_downloading_pct", vars: { pct }, busy: true };
    }
    case "downloaded":
      return {
        ...(update
          ? { description: "settings.about.updater_downloaded_v", vars: { version: update.version } }
          : { description: "settings.about.updater_downloaded" }),
        action: "install",
        label: "updater.downloaded.action",
        icon: "download",
        busy: false,
      };
    case "error":
      return { ...checkRow, description: "settings.about.updater_error", vars: { msg: state.error ?? "" }, icon: "alert" };
    default:
      return checkRow;
  }
}

/** The feedback mail, its subject in the current language. */
export function feedbackMailUrl(subject: string, address: string = FEEDBACK_EMAIL): string {
  return `mailto:${address}?subject=${encodeURIComponent(subject)}`;
}

/** The maker's web site: the domain itself, which the URL opener's scope allows. */
export const websiteUrl = `https://${WEB_DOMAIN}`;
