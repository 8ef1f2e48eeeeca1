// Pointer measures inside the main area, which a larger text size zooms (CSS zoom). A pointer
// event's client coordinates are window pixels in every engine, and a length set on an element
// inside the area (a fixed position, a width, a shift) is drawn zoomed. The engines disagree on
// element boxes: Chromium's getBoundingClientRect answers in window pixels, WebKit's in the
// element's own CSS pixels, that is window pixels divided by the zoom. A gesture takes one
// ZoomSpace when it starts and measures pointers and boxes in the area's CSS pixels through it,
// so that what it sets on elements lands where the pointer is.

export interface ZoomBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface ZoomSpace {
  /** A pointer's client coordinate (or a distance between two) in the area's CSS pixels. */
  fromClient: (value: number) => number;
  /** The border box of an element inside the area, in the area's CSS pixels. */
  boxOf: (element: Element) => ZoomBox;
}

/** Window pixels per CSS pixel of the area. */
function zoomOf(area: Element): number {
  const zoom = Number(getComputedStyle(area).zoom);
  return Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
}

/**
 * How many box units one CSS pixel of the area takes: the zoom where boxes come in window pixels,
 * 1 where they come in the element's own. The area's box and its layout width (in its own
 * pixels in every engine) tell which, whichever of the two the ratio is nearer.
 */
function boxUnit(area: HTMLElement, zoom: number): number {
  const layoutWidth = area.offsetWidth;
  if (zoom === 1 || layoutWidth <= 0) return 1;
  const ratio = area.getBoundingClientRect().width / layoutWidth;
  return Math.abs(ratio - zoom) < Math.abs(ratio - 1) ? zoom : 1;
}

/** The measures of the zoomed area (the main area unless another is given), read once. */
export function zoomSpace(area: HTMLElement | null = document.querySelector<HTMLElement>(".main")): ZoomSpace {
  const zoom = area ? zoomOf(area) : 1;
  const unit = area ? boxUnit(area, zoom) : 1;
  return {
    fromClient: (value) => value / zoom,
    boxOf: (element) => {
      const box = element.getBoundingClientRect();
      return { left: box.left / unit, top: box.top / unit, width: box.width / unit, height: box.height / unit };
    },
  };
}
