import { useEffect, useRef, useState } from "react";
import { useT } from "../i18n";
import { onStorageFull, type NotSaved } from "../store/storageFull";
import { useBackdropClose } from "./useBackdropClose";
import { useFocusTrap } from "./useFocusTrap";

const waysOut = ["errors.storage.way_backup", "errors.storage.way_delete_eval", "errors.storage.way_clear"] as const;

function sameNotice(a: NotSaved, b: NotSaved): boolean {
  return a.key === b.key && JSON.stringify(a.vars ?? {}) === JSON.stringify(b.vars ?? {});
}

interface Told {
  notSaved: NotSaved[];
  /** Something was told that the screen does not mark where it happened. */
  modal: boolean;
}

const nothingTold: Told = { notSaved: [], modal: false };

/**
 * Tells what a full storage kept from being saved, and the ways to make room, in the current
 * language; what is told while it is open joins the list once, and its button closes it.
 *
 * What only a field's own mark shows (a refused edit of a field being typed in) is told beside
 * the page, in a region that screen readers announce, and the focus stays in the field, so that
 * no key the user goes on typing is lost. Anything else is told in a dialog above every page and
 * dialog, which takes the focus and keeps it until it is closed; an open notice becomes that
 * dialog as soon as such a thing joins it.
 */
export function StorageFullNotice() {
  const t = useT();
  const [told, setTold] = useState<Told>(nothingTold);
  useEffect(
    () =>
      onStorageFull((what) =>
        setTold((open) => ({
          notSaved: open.notSaved.some((other) => sameNotice(other, what)) ? open.notSaved : [...open.notSaved, what],
          modal: open.modal || what.marked !== true,
        })),
      ),
    [],
  );
  const shown = told.notSaved.length > 0;
  const close = () => setTold(nothingTold);
  const backdrop = useBackdropClose(close);
  const boxRef = useRef<HTMLDivElement>(null);
  useFocusTrap(boxRef, shown && told.modal);

  const content = (
    <>
      <h3 className="modal-title" id="storage-notice-title">
        {t("errors.storage.title")}
      </h3>
      <ul className="storage-notice-lost">
        {told.notSaved.map((what) => (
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
    </>
  );
  return (
    <>
      {/* Always there, so that what appears in it is announced. */}
      <div className="storage-notice-aside-region" aria-live="polite">
        {shown && !told.modal && (
          <section className="modal-box storage-notice storage-notice-aside" aria-labelledby="storage-notice-title">
            {content}
          </section>
        )}
      </div>
      {shown && told.modal && (
        <div className="modal-overlay show storage-notice-overlay" {...backdrop}>
          <div className="modal-box storage-notice" ref={boxRef} tabIndex={-1} role="alertdialog" aria-modal="true" aria-labelledby="storage-notice-title">
            {content}
          </div>
        </div>
      )}
    </>
  );
}
