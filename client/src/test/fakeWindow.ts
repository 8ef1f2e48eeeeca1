// A window with local storage and events for logic tests that run in Node, without a DOM.
import { vi } from "vitest";

/**
 * The bytes a text takes of the web view's quota: one a character for a text of Latin-1
 * characters only, two a UTF-16 code unit for any other (WebKit keeps such a text as UTF-16).
 */
export function storedBytes(text: string): number {
  for (let i = 0; i < text.length; i += 1) if (text.charCodeAt(i) > 0xff) return text.length * 2;
  return text.length;
}

/**
 * Local storage in memory, with the web view's quota when one is set: a write that would take
 * the keys and texts beyond `quotaBytes` is refused with a QuotaExceededError, and the key keeps
 * its earlier text.
 */
export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  quotaBytes = Number.POSITIVE_INFINITY;

  usedBytes(): number {
    let sum = 0;
    for (const [key, text] of this.items) sum += storedBytes(key) + storedBytes(text);
    return sum;
  }

  /** From now on, writes may take this many more bytes than are stored. */
  leaveRoom(bytes: number): void {
    this.quotaBytes = this.usedBytes() + bytes;
  }

  /** Every key with its text, to compare what is stored before and after. */
  snapshot(): Record<string, string> {
    return Object.fromEntries(this.items);
  }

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
    const text = String(value);
    const old = this.items.get(key);
    const freed = old === undefined ? 0 : storedBytes(key) + storedBytes(old);
    if (this.usedBytes() - freed + storedBytes(key) + storedBytes(text) > this.quotaBytes) {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    }
    this.items.set(key, text);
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
