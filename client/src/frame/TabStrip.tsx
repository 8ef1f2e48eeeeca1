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
 * measures it again.
 */
export function TabStrip({ items, active, onChange }: TabStripProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const [underline, setUnderline] = useState<Underline>({ left: 0, width: 0, ready: false });

  useLayoutEffect(() => {
    const row = rowRef.current;
    const tab = row?.querySelector<HTMLElement>(".bv-tab.active");
    if (!row || !tab) return;
    // Offsets rather than client boxes: they stay in the row's own pixels when the main area is
    // zoomed for a larger text size.
    setUnderline({ left: tab.offsetLeft, width: tab.offsetWidth, ready: true });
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
        className="bv-tab-underline"
        style={{ left: underline.left, width: underline.width, opacity: underline.ready ? 1 : 0 }}
      />
    </div>
  );
}
