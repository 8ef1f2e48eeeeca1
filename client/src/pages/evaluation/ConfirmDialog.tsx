export interface ConfirmDialogProps {
  title: string;
  body: string;
  /** Without it the dialog has one button, the cancel one, labelled as given. */
  confirm?: { label: string; tone: "blue" | "red"; onClick: () => void };
  cancelLabel: string;
  onClose: () => void;
}

/** The page's confirmation dialog: a click outside the box closes it, one inside does not. */
export function ConfirmDialog({ title, body, confirm, cancelLabel, onClose }: ConfirmDialogProps) {
  return (
    <div className="modal-overlay show" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div className="modal-box" role="dialog" aria-modal="true" aria-label={title}>
        <h3 className="modal-title">{title}</h3>
        <p className="modal-body">{body}</p>
        <div className="modal-actions">
          <button type="button" className={confirm ? "modal-cancel" : "modal-confirm blue"} onClick={onClose}>
            {cancelLabel}
          </button>
          {confirm && (
            <button type="button" className={`modal-confirm ${confirm.tone}`} onClick={confirm.onClick}>
              {confirm.label}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
