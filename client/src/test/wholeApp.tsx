// The whole application (frame, routes and language) in a view test's root, and the steps the
// screen tests take on it: a route opened, a click on an element that must be there, texts read.
import { act } from "react";
import { MemoryRouter } from "react-router";
import { AppShell } from "../frame/AppShell";
import { AppRoutes, loadLaterPages } from "../frame/routes";
import { LocaleProvider } from "../i18n";
import type { DomRoot } from "./domRoot";

export interface WholeApp {
  /**
   * Draws the application afresh at this route, with its pages loaded as they are once a start has
   * drawn its first frame, and lets its first effects run.
   */
  visit: (path: string) => Promise<void>;
  /** Clicks an element that must be there: a step that finds nothing to click fails the test. */
  click: (selector: string, index?: number) => Promise<void>;
  texts: (selector: string) => string[];
  /** Lets the page work (a lazily loaded dialog, a command's answer) until the element shows, within a bound. */
  untilShown: (selector: string) => Promise<void>;
}

export function wholeApp(dom: DomRoot): WholeApp {
  return {
    visit: async (path) => {
      await loadLaterPages();
      dom.render(null);
      dom.render(
        <LocaleProvider>
          <MemoryRouter initialEntries={[path]}>
            <AppShell>
              <AppRoutes />
            </AppShell>
          </MemoryRouter>
        </LocaleProvider>,
      );
      await act(async () => {
        await Promise.resolve();
      });
    },
    click: async (selector, index = 0) => {
      const target = dom.container.querySelectorAll<HTMLElement>(selector)[index];
      if (!target) throw new Error(`nothing to click at ${selector} #${index}`);
      await act(async () => {
        target.click();
        await Promise.resolve();
      });
    },
    texts: (selector) => [...dom.container.querySelectorAll(selector)].map((element) => element.textContent ?? ""),
    untilShown: async (selector) => {
      for (let waited = 0; !dom.container.querySelector(selector); waited += 10) {
        if (waited > 60_000) throw new Error(`${selector} did not show`);
        await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
      }
    },
  };
}
