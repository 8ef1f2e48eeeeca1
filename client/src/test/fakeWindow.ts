// A window with local storage and events for logic tests that run in Node, without a DOM.
import { vi } from "vitest";

export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}

export interface FakeWindow {
  window: EventTarget & { localStorage: MemoryStorage };
  storage: MemoryStorage;
  /** Names of the events dispatched so far, in order. */
  events: string[];
}

export function installFakeWindow(): FakeWindow {
  const storage = new MemoryStorage();
  const target = Object.assign(new EventTarget(), { localStorage: storage });
  const events: string[] = [];
  const dispatch = target.dispatchEvent.bind(target);
  target.dispatchEvent = (event: Event) => {
    events.push(event.type);
    return dispatch(event);
  };
  vi.stubGlobal("window", target);
  return { window: target, storage, events };
}
