// The Tab key as the window's web view reports it. WebKitGTK has no key value for the key symbol
// that X11 and GTK give Tab while Shift is held (ISO_Left_Tab), so its Shift+Tab comes with the
// key value "Unidentified"; only the physical key's code still says "Tab". The other keys the
// client's handlers look at (Enter, Space, Escape, the reload key's letter) come with the values
// a browser gives them, Shift held or not, so Tab is the one key that needs this.

/** Tab, with or without Shift, as a browser and as the web view of the window report it. */
export function isTabKey(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return event.key === "Tab" || (event.key === "Unidentified" && event.code === "Tab");
}
