// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { offerDownload, offeredFileLifeMs } from "./dataManagement";

// jsdom has no Blob addresses: each offer gets a made-up one, and the test sees what is let go.
const created: string[] = [];
const revoked: string[] = [];
const clicks: { href: string; download: string }[] = [];
const original = {
  create: Object.getOwnPropertyDescriptor(URL, "createObjectURL"),
  revoke: Object.getOwnPropertyDescriptor(URL, "revokeObjectURL"),
};
const recordClick = (event: MouseEvent) => {
  const link = event.target as HTMLAnchorElement;
  clicks.push({ href: link.getAttribute("href") ?? "", download: link.download });
  event.preventDefault(); // jsdom cannot follow a download
};

beforeEach(() => {
  vi.useFakeTimers();
  created.length = revoked.length = clicks.length = 0;
  URL.createObjectURL = () => {
    const url = `blob:brivel://localhost/${created.length + 1}`;
    created.push(url);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
  document.addEventListener("click", recordClick);
});

afterEach(() => {
  document.removeEventListener("click", recordClick);
  for (const [name, descriptor] of [
    ["createObjectURL", original.create],
    ["revokeObjectURL", original.revoke],
  ] as const) {
    if (descriptor) Object.defineProperty(URL, name, descriptor);
    else delete (URL as unknown as Record<string, unknown>)[name];
  }
  vi.useRealTimers();
});

describe("offerDownload", () => {
  it("clicks a download link of the file and leaves no link behind", () => {
    offerDownload("{}", "brivel-export-20261215.json");
    expect(clicks).toEqual([{ href: "blob:brivel://localhost/1", download: "brivel-export-20261215.json" }]);
    expect(document.querySelectorAll("a")).toHaveLength(0);
  });

  it("keeps the file's address valid long after the click, for a web view that reads it late", () => {
    offerDownload("{}", "a.json");
    vi.advanceTimersByTime(30_000);
    expect(revoked).toEqual([]);
    // A second offer meanwhile lets go of neither: the first download may not have started yet.
    offerDownload("[]", "b.json");
    vi.advanceTimersByTime(offeredFileLifeMs - 30_000 - 1);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(["blob:brivel://localhost/1"]);
    vi.advanceTimersByTime(30_000);
    expect(revoked).toEqual(["blob:brivel://localhost/1", "blob:brivel://localhost/2"]);
  });
});
