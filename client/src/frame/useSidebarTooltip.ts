import { useCallback, useEffect, useRef, useState } from "react";

export const tooltipDelayMs = 800;

export interface Tooltip {
  text: string;
  /** Window pixels: the left edge and the vertical centre of the label. */
  x: number;
  y: number;
}

/** A tooltip that shows 800 ms after the pointer entered an item, 10 px right of its box. */
export function useSidebarTooltip() {
  const [tooltip, setTooltip] = useState<Tooltip | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const show = useCallback(
    (item: HTMLElement, text: string) => {
      if (!text) return;
      // The box as it is when the pointer enters, not when the timer fires.
      const box = item.getBoundingClientRect();
      cancel();
      timer.current = setTimeout(() => {
        timer.current = null;
        setTooltip({ text, x: box.right + 10, y: box.top + box.height / 2 });
      }, tooltipDelayMs);
    },
    [cancel],
  );

  const hide = useCallback(() => {
    cancel();
    setTooltip(null);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);

  return { tooltip, show, hide };
}
