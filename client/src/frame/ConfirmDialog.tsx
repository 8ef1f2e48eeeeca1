import { useRef } from "react";
import { useBackdropClose } from "./useBackdropClose";
import { useFocusTrap } from "./useFocusTrap";

/**
 * Where a confirmation dialog stands decides its class names: the shared one of the evaluation
 * page ("modal") or the own one of the batch page, the favourites page or the settings page.
 */
export type ConfirmDialogStem = "modal" | "bd-modal" | "fav-modal" | "set-modal";

export interface ConfirmDialogProps {
  title: string;
  body: string;
  /** Without it the dialog has one button, the cancel one, labelled as given. */
  confirm?: { label: string; tone: "blue" | "red"; onClick: () => void };
  cancelLabel: string;
  onClose: () => void;
  /** The shared dialog's class names unless told. */
  stem?: ConfirmDialogStem;
  /** Given, the dialog stays in the page and `show` brings it in; otherwise it is shown while mounted. */
  open?: boolean;
  /** Whether a click beside the box (pressed and released there) closes the dialog (it does unless told). */
  backdropCloses?: boolean;
}

/** The shared dialog marks the tone by a modifier class; the pages' own dialogs name it in theirs. */
function confirmClass(stem: ConfirmDialogStem, tone: "blue" | "red"): string {
  return stem === "modal" ? `modal-confirm ${tone}` : `${stem}-confirm-${tone}`;
}

/** A confirmation: a title, a line of text, a cancel button and usually a confirm button. */
export function ConfirmDialog({
  title,
  body,
  confirm,
  cancelLabel,
  onClose,
  stem = "modal",
  open,
  backdropCloses = true,
}: ConfirmDialogProps) {
  const shown = open ?? true;
  const backdrop = useBackdropClose(onClose, backdropCloses);
  const boxRef = useRef<HTMLDivElement>(null);
  useFocusTrap(boxRef, shown);
  return (
    <div className={shown ? `${stem}-overlay show` : `${stem}-overlay`} {...backdrop}>
      <div className={`${stem}-box`} ref={boxRef} tabIndex={-1} role="dialog" aria-modal="true" aria-label={title} aria-hidden={open === undefined ? undefined : !open}>
        <h3 className={`${stem}-title`}>{title}</h3>
        <p className={`${stem}-body`}>{body}</p>
        <div className={`${stem}-actions`}>
          <button type="button" className={confirm ? `${stem}-cancel` : confirmClass(stem, "blue")} onClick={onClose}>
            {cancelLabel}
          </button>
          {confirm && (
            <button type="button" className={confirmClass(stem, confirm.tone)} onClick={confirm.onClick}>
              {confirm.label}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
