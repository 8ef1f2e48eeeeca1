// A React root in the jsdom document for the view tests: a fresh one for each test.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

export interface DomRoot {
  readonly container: HTMLDivElement;
  render(view: ReactNode): void;
}

/** Call at the top of a test file; the root is mounted before and removed after every test. */
export function domRootPerTest(): DomRoot {
  let container: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });
  return {
    get container() {
      return container;
    },
    render: (view) => act(() => root.render(view)),
  };
}
