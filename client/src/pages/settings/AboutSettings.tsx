import { AlertCircle, Check, Download, Globe, Mail, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { getAppVersion, openUrl } from "../../frame/shellServices";
import { useT } from "../../i18n";
import { checkForUpdates, getUpdaterState, installAndRelaunch, subscribeUpdater, type UpdaterState } from "../../updater";
import { feedbackMailUrl, updaterRow, websiteUrl, type UpdaterRow } from "./about";
import { SettingsPageHeader, SettingsRow, SettingsSectionHeader } from "./SettingsLayout";

const rowIcons: Record<UpdaterRow["icon"], typeof RefreshCw> = {
  refresh: RefreshCw,
  "check-mark": Check,
  alert: AlertCircle,
  download: Download,
};

const changelog = ["settings.about.v010_1", "settings.about.v010_2", "settings.about.v010_3", "settings.about.v010_4"] as const;

/** Version, the update row (following the updater while shown), changelog and the two links. */
export function AboutSettings() {
  const t = useT();
  const [version, setVersion] = useState<string | null>(null);
  const [updater, setUpdater] = useState<UpdaterState>(getUpdaterState);

  useEffect(() => {
    let shown = true;
    void getAppVersion().then((text) => {
      if (shown) setVersion(text);
    });
    // The updater hands its own state object to listeners; keep a copy.
    const unsubscribe = subscribeUpdater((state) => setUpdater({ ...state }));
    return () => {
      shown = false;
      unsubscribe();
    };
  }, []);

  const row = updaterRow(updater, version);
  const Icon = rowIcons[row.icon];
  const updateButton =
    row.action === "install" ? (
      <button type="button" className="set-btn-primary" onClick={() => void installAndRelaunch()}>
        <Icon aria-hidden />
        {t(row.label)}
      </button>
    ) : (
      <button
        type="button"
        className="set-btn-outline"
        disabled={row.busy}
        onClick={() => void checkForUpdates({ silent: false })}
      >
        <Icon aria-hidden className={row.busy ? "set-updater-spin" : undefined} />
        {t(row.label)}
      </button>
    );

  return (
    <>
      <SettingsPageHeader title={t("settings.about.title")} description={t("settings.about.desc")} />
      <div className="set-about-card">
        <div className="set-about-logo" aria-hidden>
          澜
        </div>
        <div>
          <div className="set-row-title">{t("settings.about.app_name")}</div>
          <div className="set-about-ver">
            {version === null ? t("settings.about.version") : t("settings.about.version_fmt", { version })}
          </div>
        </div>
      </div>

      <SettingsSectionHeader>{t("settings.about.updates")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.about.check_updates")}
        description={t(row.description, row.vars)}
        control={updateButton}
      />

      <SettingsSectionHeader>{t("settings.about.changelog")}</SettingsSectionHeader>
      <div className="set-changelog-block">
        <div className="set-changelog-ver">{t("settings.about.v010_header")}</div>
        <ul className="set-changelog-list">
          {changelog.map((key) => (
            <li key={key}>{t(key)}</li>
          ))}
        </ul>
      </div>

      <SettingsSectionHeader>{t("settings.about.feedback")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.about.send_feedback")}
        description={t("settings.about.send_feedback_desc")}
        control={
          // A refusal of the opener is left unhandled on purpose: it becomes a crash report.
          <button type="button" className="set-btn-outline" onClick={() => void openUrl(feedbackMailUrl(t("settings.about.email_subject")))}>
            <Mail aria-hidden />
            {t("settings.about.send_email")}
          </button>
        }
      />
      <SettingsRow
        title={t("settings.about.website")}
        description={t("settings.about.website_desc")}
        control={
          <button type="button" className="set-btn-outline" onClick={() => void openUrl(websiteUrl)}>
            <Globe aria-hidden />
            {t("settings.about.visit_website")}
          </button>
        }
      />
    </>
  );
}
