import { Download, Trash2 } from "lucide-react";
import { useState } from "react";
import { ConfirmDialog } from "../../frame/ConfirmDialog";
import { useT } from "../../i18n";
import { loadBatches, loadEvals, loadFavorites } from "../../store/store";
import { clearAllData, dataOverview, exportAllData, storageSizeMB } from "./dataManagement";
import { SettingsPageHeader, SettingsRow, SettingsSectionHeader } from "./SettingsLayout";

/** Figures of the stored data (read each time the section draws), the backup and the clearing. */
export function DataSettings({ navigate }: { navigate: (path: string) => unknown }) {
  const t = useT();
  const [confirming, setConfirming] = useState(false);
  const figures = dataOverview(loadEvals(), loadBatches(), loadFavorites());

  const confirmClear = () => {
    setConfirming(false);
    clearAllData(navigate);
  };

  return (
    <>
      <SettingsPageHeader title={t("settings.data.title")} description={t("settings.data.desc")} />

      <SettingsSectionHeader>{t("settings.data.overview")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.data.eval_data")}
        description={t("settings.data.eval_data_desc", {
          evals: figures.evals,
          batches: figures.batches,
          resumes: figures.resumes,
        })}
      />
      <SettingsRow title={t("settings.data.favorites")} description={t("settings.data.favorites_desc", { count: figures.favorites })} />
      <SettingsRow title={t("settings.data.storage")} description={t("settings.data.storage_desc", { sizeMB: storageSizeMB() })} />

      <SettingsSectionHeader>{t("settings.data.backup")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.data.export_title")}
        description={t("settings.data.export_desc")}
        control={
          <button type="button" className="set-btn-outline" onClick={() => void exportAllData()}>
            <Download aria-hidden />
            {t("common.export")}
          </button>
        }
      />

      <SettingsSectionHeader danger>{t("settings.data.danger_zone")}</SettingsSectionHeader>
      <SettingsRow
        danger
        title={t("settings.data.clear_title")}
        description={t("settings.data.clear_desc")}
        control={
          <button type="button" className="set-btn-danger" onClick={() => setConfirming(true)}>
            <Trash2 aria-hidden />
            {t("settings.data.clear_btn")}
          </button>
        }
      />

      {/* A click beside the box does nothing: only its two buttons close it. */}
      <ConfirmDialog
        stem="set-modal"
        open={confirming}
        backdropCloses={false}
        title={t("settings.data.confirm_clear_title")}
        body={t("settings.data.confirm_clear_body")}
        confirm={{ label: t("settings.data.confirm_clear_btn"), tone: "red", onClick: confirmClear }}
        cancelLabel={t("common.cancel")}
        onClose={() => setConfirming(false)}
      />
    </>
  );
}
