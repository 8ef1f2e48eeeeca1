// The suite's fixtures: the built client served from loopback, storage seeded before the first
// load, and a stand-in of the service that records what the page posts to it.
import { test as base, expect, type Locator, type Page, type Request } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serveClient, type StaticServer } from "./staticServer";

const here = dirname(fileURLToPath(import.meta.url));
const clientDist = resolve(process.env.BRIVEL_CLIENT_DIST ?? join(here, "../../../client/dist"));
const artifactsDir = resolve(process.env.BRIVEL_ARTIFACTS ?? join(here, "../../../build/artifacts"));

export interface ServicePost {
  path: string;
  body: unknown;
}

interface Fixtures {
  /** Storage items present before the page first loads (values are stored as given). */
  storedItems: Record<string, unknown>;
  /** Every POST the page made to the service, in order. */
  servicePosts: ServicePost[];
}

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "Content-Type",
  "Access-Control-Allow-Methods": "POST",
};

function bodyOf(request: Request): unknown {
  try {
    return request.postDataJSON() as unknown;
  } catch {
    return request.postData();
  }
}

export const test = base.extend<Fixtures, { clientServer: StaticServer }>({
  clientServer: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const server = await serveClient(clientDist);
      await use(server);
      await server.close();
    },
    { scope: "worker" },
  ],
  baseURL: async ({ clientServer }, use) => use(clientServer.origin),
  storedItems: [{}, { option: true }],
  storageState: async ({ storedItems, clientServer }, use) => {
    const localStorage = Object.entries(storedItems).map(([name, value]) => ({
      name,
      value: typeof value === "string" ? value : JSON.stringify(value),
    }));
    await use({ cookies: [], origins: [{ origin: clientServer.origin, localStorage }] });
  },
  servicePosts: [
    async ({ context, clientServer }, use) => {
    const posts: ServicePost[] = [];
    // Anything not served by the client server stays off the network: the service paths are
    // answered here, the rest (the web-font service among it) is refused at once.
    await context.route(
      (url) => url.origin !== clientServer.origin,
      async (route) => {
        const request = route.request();
        const path = new URL(request.url()).pathname;
        if (path !== "/api/crash-reports" && path !== "/api/events") return route.abort("internetdisconnected");
        if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: corsHeaders });
        posts.push({ path, body: bodyOf(request) });
        return route.fulfill({ status: 200, headers: corsHeaders, contentType: "application/json", body: "{}" });
      },
    );
    await use(posts);
    },
    { auto: true },
  ],
});

export { expect };

/** The stored items of the page, parsed where they are JSON. */
export async function storedItem(page: Page, key: string): Promise<unknown> {
  const text = await page.evaluate((name) => window.localStorage.getItem(name), key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

export async function saveScreenshot(page: Page, name: string): Promise<void> {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), animations: "disabled" });
}

/** A first start is over: the welcome card was dismissed before. */
export const welcomeSeen = { brivel_onboarding_seen: "1" };

export type Box = { x: number; y: number; width: number; height: number };

/** The element's box in the page's pixels; it must have one. */
export async function boxOf(locator: Locator): Promise<Box> {
  const box = await locator.boundingBox();
  expect(box, "the element has a box").not.toBeNull();
  return box!;
}
