// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { domRootPerTest } from "../test/domRoot";
import { TabStrip, type TabItem } from "./TabStrip";

// jsdom lays nothing out: each tab reports a left edge and width taken from its label.
const boxes: Record<string, [left: number, width: number]> = { 配置: [32, 60], 批次: [96, 84], 结果: [184, 70] };

const dom = domRootPerTest();

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetLeft", "get").mockImplementation(function (this: HTMLElement) {
    return boxes[this.textContent ?? ""]?.[0] ?? 0;
  });
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
    return boxes[this.textContent ?? ""]?.[1] ?? 0;
  });
});

const items: TabItem[] = [
  { id: "config", label: "配置" },
  { id: "batches", label: "批次" },
];

function render(active: string, list = items, onChange = vi.fn()) {
  dom.render(<TabStrip items={list} active={active} onChange={onChange} />);
  return onChange;
}

const underline = () => dom.container.querySelector<HTMLElement>(".bv-tab-underline")!.style;

describe("TabStrip", () => {
  it("puts the underline under the active tab before paint and follows the active tab", () => {
    render("config");
    expect([underline().left, underline().width, underline().opacity]).toEqual(["32px", "60px", "1"]);
    render("batches");
    expect([underline().left, underline().width]).toEqual(["96px", "84px"]);
    expect(dom.container.querySelector(".bv-tab.active")?.textContent).toBe("批次");
  });

  it("measures again when the number of tabs changes, not when a label changes", () => {
    render("batches");
    const renamed = [items[0]!, { id: "batches", label: "结果" }];
    render("batches", renamed);
    expect([underline().left, underline().width]).toEqual(["96px", "84px"]);
    render("batches", [...renamed, { id: "results", label: "批次" }]);
    expect([underline().left, underline().width]).toEqual(["184px", "70px"]);
  });

  it("stays invisible without an active tab", () => {
    render("none");
    expect(underline().opacity).toBe("0");
  });

  it("reports every click, also on the active tab", () => {
    const onChange = render("config");
    const tabs = dom.container.querySelectorAll<HTMLButtonElement>(".bv-tab");
    act(() => tabs[0]!.click());
    act(() => tabs[1]!.click());
    expect(onChange.mock.calls).toEqual([["config"], ["batches"]]);
  });
});
