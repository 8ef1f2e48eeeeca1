// Layout blocks that every settings section is made of, and its success toast.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

export function SettingsPageHeader({ title, description }: { title: string; description?: string }) {
  return (
    <div className="set-page-header">
      <h2 className="set-page-title">{title}</h2>
      {description && <p className="set-page-desc">{description}</p>}
    </div>
  );
}

export function SettingsSectionHeader({ children, danger = false }: { children: ReactNode; danger?: boolean }) {
  return <h3 className={danger ? "set-section-header is-danger" : "set-section-header"}>{children}</h3>;
}

interface SettingsRowProps {
  title: string;
  description?: string;
  control?: ReactNode;
  danger?: boolean;
}

export function SettingsRow({ title, description, control, danger = false }: SettingsRowProps) {
  return (
    <div className={danger ? "set-row is-danger" : "set-row"}>
      <div className="set-row-info">
        <div className="set-row-title">{title}</div>
        {description && <div className="set-row-desc">{description}</div>}
      </div>
      {control && <div className="set-row-control">{control}</div>}
    </div>
  );
}

/** A success toast: `show(text, ms)` shows it for that long; showing again restarts the time. */
export function useToast(): [ReactNode, (text: string, durationMs: number) => void] {
  // The text stays while the toast fades out.
  const [text, setText] = useState("");
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const show = useCallback((message: string, durationMs: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setText(message);
    setVisible(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setVisible(false);
    }, durationMs);
  }, []);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const toast = (
    <div className={visible ? "set-toast set-toast-green show" : "set-toast set-toast-green"} role="status">
      {text}
    </div>
  );
  return [toast, show];
}
