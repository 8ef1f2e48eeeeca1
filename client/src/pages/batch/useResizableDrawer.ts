// The frame of a side drawer that the user widens by dragging its left edge: the width, the
// ratio to its area that a window resize keeps, and the flag that keeps the click ending a drag
// from closing the drawer. The batch page's result drawer and the favourites drawer share it.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { zoomSpace } from "../../frame/zoomSpace";
import { clampDrawerWidth } from "./drawerContent";

export interface DrawerFrameOptions {
  open: boolean;
  /** The positioning box the drawer lies over; its width bounds the drawer's. */
  areaRef: RefObject<HTMLElement | null>;
  /**
   * Makes the frames inside the drawer ignore the pointer during a drag, so that the mouse moves
   * keep reaching the page when the pointer crosses an embedded document.
   */
  freezeFrames: boolean;
}

export interface DrawerFrame {
  drawerRef: RefObject<HTMLDivElement | null>;
  /** The dragged width; null until the first drag, when the style sheet's width applies. */
  width: number | null;
  dragging: boolean;
  onHandleMouseDown: (event: ReactMouseEvent) => void;
  /** True once after a drag ended: the click that follows it is not an outside click. */
  takeResizeEnded: () => boolean;
}

function setFramesPointer(drawer: HTMLElement | null, value: string): void {
  drawer?.querySelectorAll<HTMLElement>("embed, iframe, object").forEach((frame) => {
    frame.style.pointerEvents = value;
  });
}

export function useResizableDrawer({ open, areaRef, freezeFrames }: DrawerFrameOptions): DrawerFrame {
  const drawerRef = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  const [dragging, setDragging] = useState(false);
  const ratio = useRef<number | null>(null);
  // The pointer's x in the zoomed area's CSS pixels, like the widths, so that the edge follows it.
  const dragStart = useRef<{ x: number; width: number; fromClient: (x: number) => number } | null>(null);
  const resizeEnded = useRef(false);
  const openRef = useRef(open);
  useEffect(() => {
    openRef.current = open;
  }, [open]);

  const onHandleMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      const drawer = drawerRef.current;
      if (!openRef.current || !drawer) return;
      event.preventDefault();
      const { fromClient } = zoomSpace();
      dragStart.current = { x: fromClient(event.clientX), width: drawer.offsetWidth, fromClient };
      if (freezeFrames) setFramesPointer(drawer, "none");
      document.body.style.cursor = "col-resize";
      document.body.style.userSelect = "none";
      setDragging(true);
    },
    [freezeFrames],
  );

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => {
      const start = dragStart.current;
      const areaWidth = areaRef.current?.clientWidth ?? 0;
      if (!start || areaWidth <= 0) return;
      const next = clampDrawerWidth(start.width + (start.x - start.fromClient(event.clientX)), areaWidth);
      setWidth(next);
      ratio.current = next / areaWidth;
    };
    const onUp = () => {
      dragStart.current = null;
      resizeEnded.current = true;
      if (freezeFrames) setFramesPointer(drawerRef.current, "");
      document.body.style.cursor = "";
      document.body.style.userSelect = "";
      setDragging(false);
    };
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, [dragging, areaRef, freezeFrames]);

  useEffect(() => {
    const onResize = () => {
      const areaWidth = areaRef.current?.clientWidth ?? 0;
      // A hidden area (the other tab is shown) has no width and keeps the drawer as it is.
      if (!openRef.current || ratio.current === null || areaWidth <= 0) return;
      const next = clampDrawerWidth(Math.round(areaWidth * ratio.current), areaWidth);
      setWidth(next);
      ratio.current = next / areaWidth;
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [areaRef]);

  const takeResizeEnded = useCallback(() => {
    const ended = resizeEnded.current;
    resizeEnded.current = false;
    return ended;
  }, []);

  return { drawerRef, width, dragging, onHandleMouseDown, takeResizeEnded };
}
