import { useEffect, useRef, useState } from "react";
import { useT } from "../i18n";
import { onStorageFull, type NotSaved } from "../store/storageFull";
import { useBackdropClose } from "./useBackdropClose";
import { useFocusTrap } from "./useFocusTrap";

const waysOut = ["errors.storage.way_backup", "errors.storage.way_delete_eval", "errors.storage.way_clear"] as const;

function sameNotice(a: NotSaved, b: NotSaved): boolean {
  return a.key === b.key && JSON.stringify(a.vars ?? {}) === JSON.stringify(b.vars ?? {});
}

/**
 * Tells what a full storage kept from being saved, and the ways to make room, in the current
 * language. It lies above every page and dialog; what is told while it is open joins the list
 * (once: a field refused at every keystroke is named one time), and its button closes it.
 */
export function StorageFullNotice() {
  const t = useT();
  const [notSaved, setNotSaved] = useState<NotSaved[]>([]);
  useEffect(
    () => onStorageFull((what) => setNotSaved((told) => (told.some((other) => sameNotice(other, what)) ? told : [...told, what]))),
    [],
  );
  const shown = notSaved.length > 0;
  const close = () => setNotSaved([]);
  const backdrop = useBackdropClose(close);
  const boxRef = useRef<HTMLDivElement>(null);
  useFocusTrap(boxRef, shown);
  if (!shown) return null;
  return (
    <div className="modal-overlay show storage-notice-overlay" {...backdrop}>
      <div className="modal-box storage-notice" ref={boxRef} tabIndex={-1} role="alertdialog" aria-modal="true" aria-labelledby="storage-notice-title">
        <h3 className="modal-title" id="storage-notice-title">
          {t("errors.storage.title")}
        </h3>
        <ul className="storage-notice-lost">
          {notSaved.map((what) => (
            <li key={`${what.key}${JSON.stringify(what.vars ?? {})}`}>{t(what.key, what.vars)}</li>
          ))}
        </ul>
        <p className="storage-notice-ways-title">{t("errors.storage.ways_out")}</p>
        <ul className="storage-notice-ways">
          {waysOut.map((key) => (
            <li key={key}>{t(key)}</li>
          ))}
        </ul>
        <div className="modal-actions">
          <button type="button" className="modal-confirm blue" onClick={close}>
            {t("common.gotIt")}
          </button>
        </div>
      </div>
    </div>
  );
}
