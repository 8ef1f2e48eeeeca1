import { useState, type ChangeEvent } from "react";
import { useT } from "../../i18n";
import { saveOrTell } from "../../store/storageFull";
import { loadProfile } from "../../store/store";
import { SettingsPageHeader, SettingsRow, SettingsSectionHeader, useToast } from "./SettingsLayout";
import { profileFields, saveTrimmedProfile, type ProfileFields } from "./settingsRecords";

const savedToastMs = 3000;
const emailPlaceholder = "name@company.com";

/** The user's name, company and e-mail; edits are kept only while the section is shown. */
export function ProfileSettings() {
  const t = useT();
  const [fields, setFields] = useState<ProfileFields>(() => profileFields(loadProfile()));
  const [changed, setChanged] = useState(false);
  const [toast, showToast] = useToast();

  const edit = (field: keyof ProfileFields) => (event: ChangeEvent<HTMLInputElement>) => {
    setFields({ ...fields, [field]: event.target.value });
    setChanged(true);
  };

  // A profile the storage refuses stays changed, with no toast: the user is told instead.
  const save = () => {
    if (!saveOrTell({ key: "errors.storage.profile" }, () => saveTrimmedProfile(fields))) return;
    setChanged(false);
    showToast(t("common.saved"), savedToastMs);
  };

  const input = (field: keyof ProfileFields, placeholder: string, type = "text") => (
    <input
      className="set-input"
      type={type}
      style={{ width: 240 }}
      value={fields[field]}
      placeholder={placeholder}
      onChange={edit(field)}
    />
  );

  return (
    <>
      <SettingsPageHeader title={t("settings.profile.title")} description={t("settings.profile.desc")} />
      <SettingsSectionHeader>{t("settings.profile.basic")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.profile.name")}
        description={t("settings.profile.name_desc")}
        control={input("name", t("settings.profile.name_placeholder"))}
      />
      <SettingsRow
        title={t("settings.profile.company")}
        description={t("settings.profile.company_desc")}
        control={input("company", t("settings.profile.company_placeholder"))}
      />
      <SettingsRow
        title={t("settings.profile.email")}
        description={t("settings.profile.email_desc")}
        control={input("email", emailPlaceholder, "email")}
      />
      <div className="set-row-actions">
        <button type="button" className="set-btn-primary" disabled={!changed} onClick={save}>
          {t("common.save")}
        </button>
      </div>
      {toast}
    </>
  );
}
