import { beforeEach, describe, expect, it, vi } from "vitest";

const platform = vi.hoisted(() => ({ getAppVersion: vi.fn<() => Promise<string>>(), openUrl: vi.fn() }));
vi.mock("../platform", () => platform);

async function loadServices() {
  vi.resetModules();
  return import("./shellServices");
}

beforeEach(() => {
  platform.getAppVersion.mockReset();
  platform.openUrl.mockReset();
});

describe("getAppVersion", () => {
  it("asks the shell once and keeps its answer", async () => {
    platform.getAppVersion.mockResolvedValueOnce("0.1.2").mockResolvedValue("9.9.9");
    const { getAppVersion } = await loadServices();
    expect(await getAppVersion()).toBe("0.1.2");
    expect(await getAppVersion()).toBe("0.1.2");
    expect(platform.getAppVersion).toHaveBeenCalledTimes(1);
  });

  it("keeps 0.1.0 when the service is missing or fails", async () => {
    platform.getAppVersion.mockRejectedValue(new Error("unsupported_in_browser:app|version"));
    const { getAppVersion } = await loadServices();
    expect(await getAppVersion()).toBe("0.1.0");
    expect(await getAppVersion()).toBe("0.1.0");
    expect(platform.getAppVersion).toHaveBeenCalledTimes(1);
  });
});

describe("openUrl", () => {
  it("passes the application on and lets a refusal through", async () => {
    platform.openUrl.mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("opener|open_url: refused"));
    const { openUrl } = await loadServices();
    await openUrl("mailto:a@b.example", "Mail");
    expect(platform.openUrl).toHaveBeenCalledWith("mailto:a@b.example", "Mail");
    await expect(openUrl("https://brivel.example")).rejects.toThrow("refused");
  });
});
