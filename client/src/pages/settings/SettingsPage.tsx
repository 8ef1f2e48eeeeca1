import { Database, Info, Palette, User } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ComponentType } from "react";
import { useNavigate } from "react-router";
import { TopBar } from "../../frame/TopBar";
import { useT, type TranslationKey } from "../../i18n";
import { AboutSettings } from "./AboutSettings";
import { AppearanceSettings } from "./AppearanceSettings";
import { DataSettings } from "./DataSettings";
import { ProfileSettings } from "./ProfileSettings";

export type SettingsItemKey = "profile" | "appearance" | "data" | "about";

interface SettingsNavGroup {
  label: TranslationKey;
  items: { key: SettingsItemKey; label: TranslationKey; icon: ComponentType<{ size?: number }> }[];
}

export const settingsNav: readonly SettingsNavGroup[] = [
  { label: "settings.nav_account", items: [{ key: "profile", label: "settings.nav_profile", icon: User }] },
  { label: "settings.nav_prefs", items: [{ key: "appearance", label: "settings.nav_appearance", icon: Palette }] },
  { label: "settings.nav_data", items: [{ key: "data", label: "settings.nav_data_mgmt", icon: Database }] },
  { label: "settings.nav_other", items: [{ key: "about", label: "settings.nav_about", icon: Info }] },
];

/**
 * The navigation column and the one section chosen in it. Only that section is mounted, so
 * switching drops a section's unsaved edits; every visit starts at the profile.
 */
export function SettingsPage() {
  const t = useT();
  const navigate = useNavigate();
  const [selected, setSelected] = useState<SettingsItemKey>("profile");
  const contentRef = useRef<HTMLDivElement>(null);

  // The sections share one scrolling area: each opens at its top, not where the last one was left.
  useLayoutEffect(() => {
    if (contentRef.current) contentRef.current.scrollTop = 0;
  }, [selected]);

  return (
    <>
      <TopBar title={t("settings.title")} />
      <div className="set-body">
        <nav className="set-nav">
          {settingsNav.map((group) => (
            <div key={group.label} className="set-nav-group">
              <div className="set-nav-group-label">{t(group.label)}</div>
              {group.items.map(({ key, label, icon: Icon }) => (
                <button
                  key={key}
                  type="button"
                  className={key === selected ? "set-nav-item active" : "set-nav-item"}
                  data-item={key}
                  aria-current={key === selected ? "page" : undefined}
                  onClick={() => setSelected(key)}
                >
                  <Icon size={15} />
                  {t(label)}
                </button>
              ))}
            </div>
          ))}
        </nav>
        <div className="set-content" ref={contentRef}>
          <div className="set-content-inner" data-section={selected}>
            {selected === "profile" && <ProfileSettings />}
            {selected === "appearance" && <AppearanceSettings />}
            {selected === "data" && <DataSettings navigate={navigate} />}
            {selected === "about" && <AboutSettings />}
          </div>
        </div>
      </div>
    </>
  );
}
