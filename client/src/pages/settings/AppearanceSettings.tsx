import { useRef, useState, type CSSProperties } from "react";
import { applyTextSize, appliedTextScale, textSizeScale } from "../../frame/pageEffects";
import { useFocusHandOver } from "../../frame/useFocusHandOver";
import { useLocale, useT } from "../../i18n";
import type { LocaleCode } from "../../store/records";
import { savedOrTold } from "../../store/storageFull";
import { loadPrefs } from "../../store/store";
import { SettingsPageHeader, SettingsRow, SettingsSectionHeader, useToast } from "./SettingsLayout";
import { saveTextSize, sizeLabel, textSizeLevel, textSizeLevels } from "./settingsRecords";

const savedToastMs = 2500;

/** Each language is named in its own script, whatever the interface language. */
const languageOptions: readonly [LocaleCode, string][] = [
  ["zh-CN", "中文（简体）"],
  ["zh-TW", "中文（繁體）"],
  ["en", "English"],
];

/** Text size (saved with its own button) and the interface language (applied at once). */
export function AppearanceSettings() {
  const t = useT();
  const [locale, setLocale] = useLocale();
  const [saved, setSaved] = useState(() => textSizeLevel(loadPrefs().fontSize).level);
  const [chosen, setChosen] = useState(saved);
  // The preview lies inside the zoomed main area, so its own zoom is divided by the area's.
  const [mainZoom, setMainZoom] = useState(appliedTextScale);
  const [toast, showToast] = useToast();
  // Saving or cancelling takes the two buttons away: the focus goes back to the slider.
  const sliderRef = useRef<HTMLInputElement>(null);
  const sliderFocus = useFocusHandOver(sliderRef);

  const cancel = () => {
    sliderFocus.start();
    setChosen(saved);
  };

  // A size the storage refuses is not applied: the slider keeps the choice and its Save button.
  const save = () => {
    const written = savedOrTold({ key: "errors.storage.text_size" }, () => saveTextSize(chosen));
    if (!written) return;
    sliderFocus.start();
    setSaved(written.fontSize);
    applyTextSize(written.fontSize);
    setMainZoom(appliedTextScale());
    showToast(t("settings.appearance.save_success"), savedToastMs);
  };

  const fill = { "--fill": `${textSizeLevel(chosen).fill}%` } as CSSProperties;

  return (
    <>
      <SettingsPageHeader title={t("settings.appearance.title")} description={t("settings.appearance.desc")} />

      <SettingsSectionHeader>{t("settings.appearance.font_size")}</SettingsSectionHeader>
      <p className="set-font-desc">{t("settings.appearance.font_desc")}</p>
      <div className="set-font-card">
        <div className="set-font-slider-row">
          <span className="set-font-a sm">A</span>
          <div className="set-font-track-wrap">
            <input
              ref={sliderRef}
              className="set-font-range"
              type="range"
              min={0}
              max={textSizeLevels.length - 1}
              step={1}
              value={chosen}
              style={fill}
              aria-label={t("settings.appearance.font_size")}
              onChange={(event) => setChosen(Number(event.target.value))}
            />
            <div className="set-font-dots">
              {textSizeLevels.map(({ level }) => (
                <span key={level} className={level <= chosen ? "set-font-dot filled" : "set-font-dot"} />
              ))}
            </div>
            <div className="set-font-default-mark">{t("settings.appearance.default")}</div>
          </div>
          <span className="set-font-a lg">A</span>
        </div>
        <div className="set-font-pt">{sizeLabel(chosen)}</div>

        <div className="set-font-preview-area">
          <div className="set-fp-card" style={{ zoom: textSizeScale(chosen) / mainZoom }}>
            <div className="set-fp-header">
              <span className="set-fp-chip">iOS</span>
              <span className="set-fp-title">{t("settings.appearance.preview_title")}</span>
              <span className="set-fp-status">● {t("settings.appearance.preview_status")}</span>
            </div>
            <p className="set-fp-jd">{t("settings.appearance.preview_jd")}</p>
            <div className="set-fp-meta">
              {t("settings.appearance.preview_note")} · {t("settings.appearance.preview_resumes")} ·{" "}
              {t("settings.appearance.preview_batches")}
            </div>
            <div className="set-fp-dims">
              <span className="set-fp-dim">{t("settings.appearance.preview_dim1")} 25%</span>
              <span className="set-fp-dim">{t("settings.appearance.preview_dim2")} 20%</span>
              <span className="set-fp-dim">{t("settings.appearance.preview_dim3")} 15%</span>
            </div>
          </div>
        </div>

        {chosen !== saved && (
          <div className="set-font-save-row">
            <button type="button" className="set-btn-text" onClick={cancel}>
              {t("common.cancel")}
            </button>
            <button type="button" className="set-btn-primary" onClick={save}>
              {t("common.save")}
            </button>
          </div>
        )}
      </div>

      <SettingsSectionHeader>{t("settings.appearance.language")}</SettingsSectionHeader>
      <SettingsRow
        title={t("settings.appearance.lang_title")}
        description={t("settings.appearance.lang_desc")}
        control={
          <select
            className="set-input"
            style={{ width: 200 }}
            value={locale}
            aria-label={t("settings.appearance.lang_title")}
            onChange={(event) => setLocale(event.target.value as LocaleCode)}
          >
            {languageOptions.map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        }
      />
      {toast}
    </>
  );
}
