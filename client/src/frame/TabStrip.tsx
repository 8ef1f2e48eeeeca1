import { useLayoutEffect, useRef, useState } from "react";

export interface TabItem {
  id: string;
  label: string;
}

export interface TabStripProps {
  items: TabItem[];
  active: string;
  onChange: (id: string) => void;
}

interface Underline {
  left: number;
  width: number;
  ready: boolean;
}

/**
 * The tab row with one underline that slides to the active tab. It is measured before paint, so
 * it never shows at a wrong place; only a change of the active tab or of the number of tabs
 * measures it again. The first measure puts it in place without the slide: from its unmeasured
 * place at the row's left edge it would sweep across the row, visible, on every first show.
 */
export function TabStrip({ items, active, onChange }: TabStripProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const lineRef = useRef<HTMLSpanElement>(null);
  const measured = useRef(false);
  const [underline, setUnderline] = useState<Underline>({ left: 0, width: 0, ready: false });

  useLayoutEffect(() => {
    const row = rowRef.current;
    const tab = row?.querySelector<HTMLElement>(".bv-tab.active");
    if (!row || !tab) return;
    // Offsets rather than client boxes: they stay in the row's own pixels when the main area is
    // zoomed for a larger text size.
    const next = { left: tab.offsetLeft, width: tab.offsetWidth, ready: true };
    const line = lineRef.current;
    if (line && !measured.current) {
      // The first place is taken with the slide off; reading the place makes the browser settle
      // the style before the slide is on again, so there is no change of place left to animate.
      line.style.transition = "none";
      line.style.left = `${next.left}px`;
      line.style.width = `${next.width}px`;
      void line.offsetLeft;
      line.style.transition = "";
    }
    measured.current = true;
    setUnderline(next);
  }, [active, items.length]);

  return (
    <div className="bv-tabs" ref={rowRef} role="tablist">
      {items.map((item) => (
        <button
          key={item.id}
          type="button"
          role="tab"
          aria-selected={item.id === active}
          className={item.id === active ? "bv-tab active" : "bv-tab"}
          onClick={() => onChange(item.id)}
        >
          {item.label}
        </button>
      ))}
      <span
        ref={lineRef}
        className="bv-tab-underline"
        style={{ left: underline.left, width: underline.width, opacity: underline.ready ? 1 : 0 }}
      />
    </div>
  );
}
