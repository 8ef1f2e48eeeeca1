import { useRef, type MouseEvent } from "react";

export interface BackdropHandlers {
  onMouseDown: (event: MouseEvent<HTMLElement>) => void;
  onMouseUp: (event: MouseEvent<HTMLElement>) => void;
  onClick: (event: MouseEvent<HTMLElement>) => void;
}

/**
 * The handlers of a dialog's backdrop that close the dialog only when the mouse button was both
 * pressed and released on the backdrop itself. The click alone cannot tell: pressed on the
 * backdrop and released over the box, or the other way round while selecting text, the click goes
 * to the backdrop as the nearest element that holds both places.
 */
export function useBackdropClose(onClose: () => void, enabled = true): BackdropHandlers {
  const pressedOnBackdrop = useRef(false);
  const releasedElsewhere = useRef(false);
  return {
    onMouseDown: (event) => {
      pressedOnBackdrop.current = event.target === event.currentTarget;
      releasedElsewhere.current = false;
    },
    onMouseUp: (event) => {
      releasedElsewhere.current = event.target !== event.currentTarget;
    },
    onClick: (event) => {
      const closes = pressedOnBackdrop.current && !releasedElsewhere.current && event.target === event.currentTarget;
      pressedOnBackdrop.current = false;
      if (enabled && closes) onClose();
    },
  };
}
